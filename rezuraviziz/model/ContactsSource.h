#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One person of the address book, as the model uploads it: never a picture.
struct AddressBookContact {
    QString firstName;
    QString lastName;
    QStringList emails;
    QStringList phoneNumbers;   // the numbers labelled mobile
};

// The address book as the model sees it. The application installs the real one with
// MivoModelHooks::contactsSource; without one the model reads and sends no contacts.
class ContactsSource {
public:
    virtual ~ContactsSource() = default;

    // The user granted access. The model never asks for access itself.
    virtual bool isAuthorized() const = 0;
    // Reads every person; nothing when access is not granted. Called on the main thread.
    virtual std::optional<std::vector<AddressBookContact>> readContacts() = 0;
};
