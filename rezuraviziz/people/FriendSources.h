#pragma once

#include <QString>

#include <functional>

// What the find-friends screens share about their sources.

// Reading the address book: allowed runs when the person allows it (asked first when never asked; refused
// by default). When access was denied before, the alert of MivoOfferToAllowContacts comes instead. refused
// (optional) runs after a refusal to the prompt.
void MivoWithContactsPermission(std::function<void()> allowed, std::function<void()> refused = {});
// The contacts were refused before: the alert "Cannot Find Friends" says so and offers "Allow" beside "Ok";
// allowing keeps the new answer and runs allowed. "Ok" changes nothing.
void MivoOfferToAllowContacts(std::function<void()> allowed);
// True when the address book may be read now.
bool MivoContactsAuthorized();
