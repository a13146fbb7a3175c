#pragma once

#include "platform/services/AddressBook.h"
#include "platform/services/MailComposer.h"
#include "platform/services/TextMessageComposer.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct MivoContact;

// A contact as it leaves the contact picker: what the service's "inviteFriends" and "shareCineWithContacts"
// calls receive (names, e-mail addresses and mobile numbers only), and in the picking mode the picture, which
// stays on this computer.
struct ServerFriendData {
    QString state;   // "Sent" or empty
    QStringList emails;
    QStringList phoneNumbers;
    QString firstName;
    QString lastName;
    QImage image;

    static ServerFriendData fromContact(const MivoContact& contact, const QString& state = {}, bool withImage = false);
    // The fields the service takes: "state" (when set), "emails", "phoneNumbers", "firstName", "lastName".
    QJsonObject toJson() const;
    bool operator==(const ServerFriendData& other) const;
};
QJsonArray MivoServerFriendDataList(const std::vector<ServerFriendData>& list);

// The invitation addresses on the service's web host: "/addMe/<id>" and "/addMeOpen/<id>", the id
// percent-encoded.
QString MivoInvitationLink(const QString& userId);
QString MivoOpenInvitationLink(const QString& userId);
// "Add me on Kelmora - <name> - <invitation link>" for the signed-in user.
QString MivoInvitationTextMessage();
// The invitation mail to one address from the signed-in user; nullopt when the template cannot be read. The
// template's "_USER_NAME_VAR_" and "_USER_ID_VAR_" are filled HTML-escaped; an address containing
// "facebook" gets the plain-text body with the open invitation link instead.
std::optional<services::MailMessage> MivoInvitationMail(const QString& address);
QString MivoFillInvitationTemplate(const QString& htmlTemplate, const QString& userName, const QString& userId);

// The address book's people as the contact picker lists them: only the addresses this computer can send to
// (no e-mail addresses without a mail composer, no phone numbers without a text-message handler), people
// with neither left out; sorted by last name, numbered.
std::vector<MivoContact> MivoPickerContacts(const std::vector<services::ContactRecord>& records, bool canMail, bool canText);

// One mobile number of one person, as the invitation list shows it.
struct PhoneContact {
    QString firstName;
    QString lastName;    // capitalised
    QString phoneNumber;
    QStringList searchStrings;   // name, folded name, letters only, the number
    QImage image;
    int index = 0;
    QString name() const { return firstName + lastName; }
};
std::vector<PhoneContact> MivoPhoneContacts(const std::vector<services::ContactRecord>& records, bool canText);

// The search term of a typed text: every run of white space removed, lower case.
QString MivoContactSearchTerm(const QString& typed);
