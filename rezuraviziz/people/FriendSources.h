#pragma once

#include <QString>

#include <functional>

// What the find-friends screens share about their sources.

// Reading the address book: allowed runs when the person allows it (asked first when never asked; refused
// by default). When access was denied before, the alert "Cannot Find Friends" explains where to allow it
// and nothing else happens. refused (optional) runs after a refusal to the prompt.
void MivoWithContactsPermission(std::function<void()> allowed, std::function<void()> refused = {});
// True when the address book may be read now.
bool MivoContactsAuthorized();
