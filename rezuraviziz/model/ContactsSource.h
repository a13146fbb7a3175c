#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// One person of the address book, as the model uploads it: never a picture.
struct AddressBookContact {
    QString firstName;
    QString lastName;
    QStringList emails;
    QStringList phoneNumbers;   // the numbers labelled mobile
};

// A name as the address book's readers keep it: each word's first letter upper case and the rest lower case
// ("de LA cruz" gives "De La Cruz"); words are separated by white space, and one that does not begin with a
// letter ("1st") keeps its first character.
inline QString MivoCapitalizedName(const QString& name)
{
    QString result = name.toLower();
    bool startOfWord = true;
    for (QChar& c : result) {
        if (startOfWord && c.isLetter())
            c = c.toUpper();
        startOfWord = c.isSpace();
    }
    return result;
}

// The people the address book is read for: both names, and an e-mail address or a mobile number to reach them by.
inline bool MivoIsContactKept(const QString& firstName, const QString& lastName, const QStringList& emails,
                              const QStringList& mobileNumbers)
{
    return !firstName.isEmpty() && !lastName.isEmpty() && (!emails.isEmpty() || !mobileNumbers.isEmpty());
}

// The address book's order by last name (or by any other name key): a name that begins with a letter before one
// that does not, otherwise plain case-sensitive text order, canonically equivalent characters counting as equal.
inline bool MivoIsLastNameOrderedBefore(const QString& lastName, const QString& otherLastName)
{
    const bool letter = !lastName.isEmpty() && lastName.front().isLetter();
    const bool otherLetter = !otherLastName.isEmpty() && otherLastName.front().isLetter();
    if (letter != otherLetter)
        return letter;
    return QString::compare(lastName.normalized(QString::NormalizationForm_C),
                            otherLastName.normalized(QString::NormalizationForm_C), Qt::CaseSensitive)
           < 0;
}

// The address book as the model sees it. The application installs the real one with
// MivoModelHooks::contactsSource; without one the model reads and sends no contacts.
class ContactsSource {
public:
    using Contacts = std::optional<std::vector<AddressBookContact>>;

    virtual ~ContactsSource() = default;

    // The user granted access. The model never asks for access itself.
    virtual bool isAuthorized() const = 0;
    // Reads every person (the model keeps those MivoIsContactKept names, in MivoIsLastNameOrderedBefore order);
    // nothing when access is not granted. Called on the main thread.
    virtual std::optional<std::vector<AddressBookContact>> readContacts() = 0;
    // The same people, read and parsed off the main thread; completion runs on the main thread. Called on the main
    // thread. A source that holds its people in memory may answer at once.
    virtual void readContactsInBackground(std::function<void(Contacts)> completion) { completion(readContacts()); }
};
