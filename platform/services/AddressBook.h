#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace services {

// A labelled phone number; the label is "mobile", "home", "work", "main", "fax", "pager" or "other".
struct ContactPhone {
    QString label;
    QString number;
};

// One person of the address book.
struct ContactRecord {
    QString firstName;
    QString lastName;
    std::vector<ContactPhone> phones;
    QStringList emails;
    QByteArray pictureData;   // encoded image bytes (JPEG, PNG...), empty when none; kept on this computer only
};

enum class ContactsAuthorization { NotDetermined, Denied, Authorized };

// The person's address book. The app may read it only once the person allowed it: the first request asks
// with a prompt, the answer is kept, and anything but an explicit yes counts as no. Main thread only; the reading
// itself may go to a worker through withContactsInBackground().
class AddressBook {
public:
    virtual ~AddressBook() = default;

    virtual ContactsAuthorization authorizationStatus() const = 0;
    // Asks the person when the answer is not yet known; completion runs once on the main thread, never before
    // this returns, with whether reading is allowed.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
    // Every contact, or nullopt ("not authorised") while access is not granted or the book cannot be read.
    std::optional<std::vector<ContactRecord>> contacts() const { return contactsReader()(); }
    // Runs work on a background thread with what contacts() gives; the book is asked on the main thread first and
    // only the reading happens there. work touches no model or view: it hands its result on with
    // base::dispatchMain.
    void withContactsInBackground(std::function<void(std::optional<std::vector<ContactRecord>>)> work) const;
    // The person's answer given outside the first prompt (a screen that offers to allow reading after a no).
    virtual void setAccessGranted(bool granted) = 0;
    // Where the person finds the book's cards, for the messages that explain how to fill it.
    virtual QString location() const { return {}; }

    static AddressBook& shared();
    // nullptr restores the vCard book.
    static void setShared(std::shared_ptr<AddressBook> book);

protected:
    // Made on the main thread; the reading it returns may run on any thread.
    virtual std::function<std::optional<std::vector<ContactRecord>>()> contactsReader() const = 0;
};

// The address book kept as vCard files: "Contacts.vcf" or any *.vcf file in the folder "Contacts" of the
// app's Library. The access answer is kept in the Library as well.
class VCardAddressBook final : public AddressBook {
public:
    static constexpr qint64 maximumFileSize = 32 * 1024 * 1024;

    ContactsAuthorization authorizationStatus() const override;
    void requestAccess(std::function<void(bool granted)> completion) override;

    void setAccessGranted(bool granted) override;
    QString location() const override { return bookFilePath(); }

    static QString bookFilePath();
    static QString bookFolderPath();

protected:
    std::function<std::optional<std::vector<ContactRecord>>()> contactsReader() const override;
};

// Reads the cards of a vCard 2.1, 3.0 or 4.0 text. Only embedded pictures are taken; a picture given by
// address is never fetched.
std::vector<ContactRecord> parseVCards(const QByteArray& text);

// A book in memory, for tests: status and contacts as set; a request while not determined answers answer.
class FakeAddressBook final : public AddressBook {
public:
    ContactsAuthorization status = ContactsAuthorization::NotDetermined;
    bool answer = false;
    bool readable = true;
    std::vector<ContactRecord> records;
    int requests = 0;

    ContactsAuthorization authorizationStatus() const override { return status; }
    void requestAccess(std::function<void(bool granted)> completion) override;
    void setAccessGranted(bool granted) override
    {
        status = granted ? ContactsAuthorization::Authorized : ContactsAuthorization::Denied;
    }

protected:
    std::function<std::optional<std::vector<ContactRecord>>()> contactsReader() const override;
};

}
