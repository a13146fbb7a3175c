#include "rezuraviziz/people/FriendSources.h"

#include "platform/kit/AlertView.h"
#include "platform/services/AddressBook.h"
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
        kit::AlertView::make(MivoGetLocalizedText(236), MivoGetLocalizedText(237), {}, MivoGetLocalizedText(80))->show();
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
