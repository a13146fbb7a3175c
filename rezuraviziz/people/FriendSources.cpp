/*
 * Answers whether the address book may be read and runs the caller's action once access is
 * allowed. Authorized runs allowed at once. NotDetermined asks the system and runs allowed or
 * refused from its callback. Denied shows an alert instead, and refused never runs there.
 */
#include "rezuraviziz/people/FriendSources.h"

#include "platform/services/AddressBook.h"
#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"

bool MivoContactsAuthorized()
{
    return services::AddressBook::shared().authorizationStatus() == services::ContactsAuthorization::Authorized;
}

void MivoWithContactsPermission(std::function<void()> allowed, std::function<void()> refused)
{
    auto& book = services::AddressBook::shared();
    switch (book.authorizationStatus()) {
    case services::ContactsAuthorization::Denied:
        // If the person dismisses this alert without allowing access, neither callback runs.
        MivoOfferToAllowContacts(std::move(allowed));
        return;
    case services::ContactsAuthorization::NotDetermined:
        book.requestAccess([allowed = std::move(allowed), refused = std::move(refused)](bool granted) {
            if (granted) {
                if (allowed)
                    allowed();
            } else if (refused) {
                refused();
            }
        });
        return;
    case services::ContactsAuthorization::Authorized:
        if (allowed)
            allowed();
        return;
    }
}

void MivoOfferToAllowContacts(std::function<void()> allowed)
{
    // The computer has no settings of its own where the person could allow the app again: the alert offers it.
    services::presentPrompt({MivoGetLocalizedText(236), MivoGetLocalizedText(237), {MivoGetLocalizedText(80), QStringLiteral("Allow")}},
                            [allowed = std::move(allowed)](int button) {
                                // Index 1 is the second button, "Allow"; any other index ends with
                                // nothing done.
                                if (button != 1)
                                    return;
                                // Access is granted in the address book before allowed runs, so
                                // that the action can read contacts.
                                services::AddressBook::shared().setAccessGranted(true);
                                if (allowed)
                                    allowed();
                            });
}
