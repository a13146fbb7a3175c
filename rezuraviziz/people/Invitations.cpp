/*
 * Builds what invitations and the contact picker need. It makes server payloads from contacts,
 * invitation links and texts for the signed-in user, and the invitation mail filled from a bundled
 * HTML template. It also derives picker and phone lists from address-book records. The functions
 * are independent except for shared helpers: the links use percentEncoded and the service base
 * URL, the texts and mail build on the links, and the phone list keys its search on
 * MivoContactSearchTerm.
 */
#include "rezuraviziz/people/Invitations.h"

#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/foundationkit/MivoSharing.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/ContactsSource.h"
#include "rezuraviziz/model/FriendsCache.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// QUrl::toPercentEncoding keeps only unreserved characters (letters, digits, "-._~"). For example,
// "a b/c" becomes "a%20b%2Fc", so an id cannot add path segments to the link.
QString percentEncoded(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

}

ServerFriendData ServerFriendData::fromContact(const MivoContact& contact, const QString& state, bool withImage)
{
    ServerFriendData data;
    data.state = state;
    data.emails = contact.emails;
    data.phoneNumbers = contact.phoneNumbers;
    data.firstName = contact.firstName;
    data.lastName = contact.lastName;
    // Without withImage, the image stays a null QImage.
    if (withImage)
        data.image = contact.image;
    return data;
}

QJsonObject ServerFriendData::toJson() const
{
    QJsonObject object;
    // The state key appears only when set. The image is never serialized.
    if (!state.isEmpty())
        object.insert(QStringLiteral("state"), state);
    object.insert(QStringLiteral("emails"), QJsonArray::fromStringList(emails));
    object.insert(QStringLiteral("phoneNumbers"), QJsonArray::fromStringList(phoneNumbers));
    object.insert(QStringLiteral("firstName"), firstName);
    object.insert(QStringLiteral("lastName"), lastName);
    return object;
}

bool ServerFriendData::operator==(const ServerFriendData& other) const
{
    // The image takes part in equality even though toJson leaves it out, so two entries with the
    // same JSON can still differ.
    return state == other.state && emails == other.emails && phoneNumbers == other.phoneNumbers
           && firstName == other.firstName && lastName == other.lastName && image == other.image;
}

QJsonArray MivoServerFriendDataList(const std::vector<ServerFriendData>& list)
{
    QJsonArray array;
    for (const auto& data : list)
        array.append(data.toJson());
    return array;
}

QString MivoInvitationLink(const QString& userId)
{
    return MivoGetServiceBaseUrl() + QStringLiteral("/addMe/") + percentEncoded(userId);
}

QString MivoOpenInvitationLink(const QString& userId)
{
    return MivoGetServiceBaseUrl() + QStringLiteral("/addMeOpen/") + percentEncoded(userId);
}

QString MivoInvitationTextMessage()
{
    const auto user = MivoGetCurrentUser();
    const QString name = user ? user->name() : QString();
    const QString id = user ? user->objectId() : QString();
    return QStringLiteral("Add me on Kelmora - %1 - ").arg(name) + MivoInvitationLink(id);
}

QString MivoFillInvitationTemplate(const QString& htmlTemplate, const QString& userName, const QString& userId)
{
    QString filled = htmlTemplate;
    // Every occurrence is replaced. The name is HTML-escaped ("Ann & Bo" becomes "Ann &amp; Bo");
    // the id is percent-encoded first and then escaped.
    filled.replace(QStringLiteral("_USER_NAME_VAR_"), userName.toHtmlEscaped());
    filled.replace(QStringLiteral("_USER_ID_VAR_"), percentEncoded(userId).toHtmlEscaped());
    return filled;
}

std::optional<services::MailMessage> MivoInvitationMail(const QString& address)
{
    QFile file(base::resourcePath(QStringLiteral("InviteEmailTemplate.html")));
    // A template that cannot be read yields nullopt, even for addresses that would get the
    // plain-text body.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString htmlTemplate = QString::fromUtf8(file.readAll());
    const auto user = MivoGetCurrentUser();
    const QString name = user ? user->name() : QString();
    const QString id = user ? user->objectId() : QString();
    services::MailMessage message;
    message.subject = QStringLiteral("Add me on Kelmora");
    message.recipients = {address};
    // A case-sensitive substring test anywhere in the address.
    if (address.contains(QLatin1String("facebook"))) {
        message.body = QStringLiteral("Kelmora is a fast and beautiful way to share videos. Download the free iPhone app: ")
                       + MivoOpenInvitationLink(id);
        message.bodyIsHtml = false;
    } else {
        message.body = MivoFillInvitationTemplate(htmlTemplate, name, id);
        message.bodyIsHtml = true;
    }
    return message;
}

std::vector<MivoContact> MivoPickerContacts(const std::vector<services::ContactRecord>& records, bool canMail, bool canText)
{
    // Works on a copy, so the caller's records keep every address. Only the kinds of address this
    // device can send are left in.
    std::vector<services::ContactRecord> sendable = records;
    for (auto& record : sendable) {
        if (!canMail)
            record.emails.clear();
        if (!canText)
            record.phones.clear();
    }
    return MivoReadAddressBookContacts(sendable, true);
}

QString MivoContactSearchTerm(const QString& typed)
{
    // Compiled once. For example, "  Ann  Lee " gives "annlee".
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return QString(typed).remove(spaces).toLower();
}

std::vector<PhoneContact> MivoPhoneContacts(const std::vector<services::ContactRecord>& records, bool canText)
{
    std::vector<PhoneContact> result;
    if (!canText)
        return result;
    for (const auto& record : records) {
        // People with neither a first nor a last name are left out.
        if (record.firstName.isEmpty() && record.lastName.isEmpty())
            continue;
        const QString first = record.firstName;
        const QString last = MivoCapitalizedName(record.lastName);
        const QString joined = MivoContactSearchTerm(first + last);
        // QStringList::value gives an empty string for a missing index, so fewer forms leave empty
        // search strings rather than failing.
        const QStringList forms = FriendSearchEntry::searchStringsForName(joined);   // letters only, folded, lower
        const QImage image = record.pictureData.isEmpty() ? QImage() : QImage::fromData(record.pictureData);
        // Each "mobile"-labelled number becomes its own entry, so a person with two mobile numbers
        // is listed twice; numbers with other labels are skipped.
        for (const auto& phone : record.phones) {
            if (phone.label != QLatin1String("mobile"))
                continue;
            PhoneContact contact;
            contact.firstName = first;
            contact.lastName = last;
            contact.phoneNumber = phone.number;
            contact.searchStrings = {joined, forms.value(1), forms.value(0), phone.number};
            contact.image = image;
            result.push_back(std::move(contact));
        }
    }
    // A stable sort keeps one person's numbers in their address-book order when the names compare
    // equal.
    std::stable_sort(result.begin(), result.end(), [](const PhoneContact& a, const PhoneContact& b) {
        return MivoIsLastNameOrderedBefore(a.name(), b.name());
    });
    // The index is the position after sorting. The invitation screen stores these indexes in its
    // rows and selection and reads m_contactsInfo by them.
    for (int i = 0; i < int(result.size()); ++i)
        result[size_t(i)].index = i;
    return result;
}
