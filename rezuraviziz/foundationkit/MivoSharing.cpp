/*
 * Carries out the sharing actions on a cine: building its page link, opening the feed dialog,
 * queueing copies for sharing through the app data, composing an HTML mail, putting the GIF on the
 * pasteboard, and reading the address book into contacts. Each share works on a copy made by
 * queuedCopy, so the switches set for one share are set on that copy. Contact reading has one
 * core, MivoReadAddressBookContacts, which both the main-thread request and the background reader
 * call. The contacts source turns its result into the upload form through uploadedContacts.
 * readContacts depends on MivoRequestAddressBookContacts calling its completion before it returns.
 */
#include "rezuraviziz/foundationkit/MivoSharing.h"

#include "platform/base/Dispatch.h"
#include "platform/services/Pasteboard.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"

#include <QFile>
#include <algorithm>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

namespace {

Q_LOGGING_CATEGORY(lcSharing, "kelmora.sharing")

constexpr qint64 maximumGifSize = 64 * 1024 * 1024;

// Text and attribute values placed in HTML.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Gives the copy the Kelmora share state and a non-null options object, so callers can use
// copy->sharingOptions() without checking it.
std::shared_ptr<Rezuraviziz> queuedCopy(const Rezuraviziz& cine)
{
    auto copy = cine.copy();
    copy->setShareState(RezuravizizShareState::Kelmora);
    // The copy's switches are its own: a shallow copy would change the original cine's.
    copy->setSharingOptions(cine.sharingOptions() ? cine.sharingOptions() : std::make_shared<SharingOptions>());
    return copy;
}

}

QString MivoGetCinePageLink(const Rezuraviziz& cine)
{
    // The id is percent-encoded so characters in it cannot change the path; for example, an id
    // "a/b" gives "<base>/show/a%2Fb".
    return MivoGetServiceBaseUrl() + QStringLiteral("/show/") + QString::fromLatin1(QUrl::toPercentEncoding(cine.objectId()));
}

std::shared_ptr<services::FacebookDialog> MivoShowFacebookFeedDialog(const Rezuraviziz& cine,
                                                                     std::weak_ptr<services::FacebookDialogDelegate> delegate)
{
    services::FacebookDialog::Parameters parameters {{QStringLiteral("link"), MivoGetCinePageLink(cine)}};
    // The check is isNull, not isEmpty, so an empty but non-null name is still sent as an empty
    // "name" parameter.
    if (!cine.name().isNull())
        parameters.append({QStringLiteral("name"), cine.name()});
    return services::FacebookDialog::open(QStringLiteral("feed"), parameters, std::move(delegate));
}

std::shared_ptr<Rezuraviziz> MivoShareComment(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment)
{
    auto appData = MivoGetAppData();
    // A null return here means that no copy was queued.
    if (!cine || !appData)
        return nullptr;
    auto copy = queuedCopy(*cine);
    const auto user = MivoGetCurrentUser();
    const auto interfaceState = MivoGetInterfaceStateRecords();
    // The Facebook action is added only when all of these hold: there is a current user, the user
    // is authorized with Facebook, and the interface state asks for comments on the timeline. A
    // missing user or state record counts as no.
    if (user && user->isAuthorizedWithFacebook() && interfaceState && interfaceState->sendingCommentsToTimeline()) {
        copy->sharingOptions()->setSharingOnFacebook(true);
        auto action = std::make_shared<FacebookGraphAction>();
        action->setKind(FacebookGraphActionKind::Comment);
        // The action names the original cine: the copy's options hold the action, and an action holding the
        // copy would make the archive a loop.
        action->setRezuraviziz(cine);
        // A null comment gives an empty message instead of failing.
        action->setMessage(comment ? comment->text() : QString());
        copy->sharingOptions()->setFacebookActionToShare(action);
    }
    appData->shareRezuraviziz(copy, comment);
    // The defaults are taken from the copy after its switches were set, so a comment that turned
    // on Facebook sharing leaves it on by default. save comes after both changes.
    appData->setDefaultSharingOptions(copy->sharingOptions());
    appData->save();
    return copy;
}

void MivoShareToTumblrOnly(const std::shared_ptr<Rezuraviziz>& cine, const QString& message, const QStringList& tags)
{
    auto appData = MivoGetAppData();
    if (!cine || !appData)
        return;
    auto copy = queuedCopy(*cine);
    SharingOptions& options = *copy->sharingOptions();
    // Every other service is switched off explicitly, because the copy starts from the original's
    // options or the defaults and could carry any of them switched on.
    options.setSharingOnTumblr(true);
    options.setSharingOnFacebook(false);
    options.setSharingOnTwitter(false);
    options.setSharingOnSinaWeibo(false);
    // Unlike MivoShareComment, this neither changes the default options nor saves the app data.
    appData->shareRezuraviziz(copy, tags, message);
}

bool MivoCanSendMail()
{
    return services::MailComposer::shared().canSendMail();
}

QString MivoCreateCineMailBody(const Rezuraviziz& cine)
{
    const QString home = MivoGetServiceBaseUrl();
    const QString host = QUrl(home).host();
    // The link's visible text is only the host of the base URL, while its href is the full base
    // URL.
    const QString signatureLink = QStringLiteral("<a href=\"%1\">%2</a>").arg(escaped(home), escaped(host));
    // The signature's text comes from the text table and the link is built here, so only the text is escaped.
    const QString signature = escaped(MivoGetLocalizedText(128)).replace(QLatin1String("%@"), QLatin1Char(' ') + signatureLink);
    // Every argument is escaped before insertion except the signature. The signature already mixes
    // escaped text with the built link, and escaping it again would show the link's tags as text.
    return QStringLiteral("<div><h2 style='max-width:300px'>%1</h2><a href=\"%2\" style='color:transparent'>"
                          "<img alt='loading...' style='max-width:300px' src=\"%3\"></img></a> <br>"
                          "<p style='height:30px'>%4</p></div>")
        .arg(escaped(cine.name()), escaped(MivoGetCinePageLink(cine)), escaped(cine.gifHtmlPath()), signature);
}

void MivoEmailCine(const Rezuraviziz& cine, std::function<void(services::MailResult)> completion)
{
    services::MailComposer& composer = services::MailComposer::shared();
    // When mail cannot be sent, completion is never called.
    if (!composer.canSendMail())
        return;
    services::MailMessage message;
    message.subject = cine.name();
    message.body = MivoCreateCineMailBody(cine);
    message.bodyIsHtml = true;
    // The wrapper lets callers pass an empty completion, which is the default, without it ever
    // being invoked.
    composer.compose(message, [completion = std::move(completion)](services::MailResult result) {
        if (completion)
            completion(result);
    });
}

bool MivoCopyGifToPasteboard(Rezuraviziz& cine)
{
    const QString path = cine.finalGifCachePath();
    // An empty path, a missing file or an empty id returns false before any file is opened.
    if (path.isEmpty() || !QFile::exists(path) || cine.objectId().isEmpty())
        return false;
    QFile file(path);
    // The size is checked before reading, so a file over the limit is never loaded. A failed open
    // gives the same warning and returns false.
    if (file.size() > maximumGifSize || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSharing) << "the cine's GIF cannot be read for the pasteboard";
        return false;
    }
    const QByteArray gif = file.readAll();
    // This is the only change made to the cine, and it lasts after the call returns.
    if (cine.name().isEmpty())
        cine.setName(QStringLiteral("Cine"));
    const QString text = QStringLiteral("%1 - full version ").arg(cine.name()) + MivoGetCinePageLink(cine);
    services::Pasteboard::general().setItems({{QStringLiteral("image/gif"), gif}, {QStringLiteral("text/plain"), text.toUtf8()}});
    return true;
}

void MivoRequestAddressBookContacts(const std::function<void(std::optional<std::vector<MivoContact>>)>& completion)
{
    // The book is a main-thread object.
    Q_ASSERT(base::isMainThread());
    std::optional<std::vector<services::ContactRecord>> records;
    services::AddressBook& book = services::AddressBook::shared();
    // Access is only checked here, never requested. Any status other than Authorized, or a book
    // that returns no contacts, reports nullopt.
    if (book.authorizationStatus() == services::ContactsAuthorization::Authorized)
        records = book.contacts();
    if (!records) {
        completion(std::nullopt);
        return;
    }
    // granted is true because authorization was just checked.
    completion(MivoReadAddressBookContacts(records, true));
}

std::vector<MivoContact> MivoReadAddressBookContacts(const std::optional<std::vector<services::ContactRecord>>& records,
                                                     bool granted)
{
    std::vector<MivoContact> result;
    result.reserve(100);
    // No records or no access gives an empty list, not nullopt.
    if (!records || !granted)
        return result;
    static const QRegularExpression whiteSpace(QStringLiteral("[\\s]+"));
    for (const services::ContactRecord& record : *records) {
        MivoContact contact;
        contact.firstName = record.firstName;
        contact.lastName = MivoCapitalizedName(record.lastName);
        contact.emails = record.emails;
        for (const services::ContactPhone& phone : record.phones) {
            // Only numbers whose label is exactly "mobile" are kept.
            if (phone.label == QLatin1String("mobile"))
                contact.phoneNumbers << phone.number;
        }
        if (!MivoIsContactKept(contact.firstName, contact.lastName, contact.emails, contact.phoneNumbers))
            continue;
        // For example, first name "Ana Maria" and last name "De Luca" give "anamariadeluca": the
        // first and last names joined, all whitespace removed, then lower-cased.
        const QString name = QString(contact.firstName + contact.lastName).remove(whiteSpace).toLower();
        const QStringList forms = FriendSearchEntry::searchStringsForName(name);   // letters only, folded, lower
        // value() yields an empty string for a missing form. All e-mails are run together without
        // separators, and so are all numbers.
        contact.searchStrings = {name, forms.value(1), forms.value(0), contact.emails.join(QString()),
                                 contact.phoneNumbers.join(QString())};
        if (!record.pictureData.isEmpty())
            contact.image = QImage::fromData(record.pictureData);
        result.push_back(std::move(contact));
    }
    // stable_sort keeps the book's order among contacts whose last names compare equal, so the
    // numbering is the same for the same records.
    std::stable_sort(result.begin(), result.end(),
                     [](const MivoContact& a, const MivoContact& b) { return MivoIsLastNameOrderedBefore(a.lastName, b.lastName); });
    // index is each contact's position after sorting, from 0 to n-1.
    for (int i = 0; i < int(result.size()); ++i)
        result[i].index = i;
    return result;
}

bool MivoAddressBookContactsSource::isAuthorized() const
{
    return services::AddressBook::shared().authorizationStatus() == services::ContactsAuthorization::Authorized;
}

namespace {

// What the model uploads of the contacts: names, e-mails and mobile numbers.
ContactsSource::Contacts uploadedContacts(const std::optional<std::vector<MivoContact>>& contacts)
{
    // nullopt stays nullopt, so an unreadable book stays distinct from one that has no contacts.
    if (!contacts)
        return std::nullopt;
    std::vector<AddressBookContact> result;
    for (const MivoContact& contact : *contacts)
        result.push_back({contact.firstName, contact.lastName, contact.emails, contact.phoneNumbers});
    return result;
}

}

std::optional<std::vector<AddressBookContact>> MivoAddressBookContactsSource::readContacts()
{
    ContactsSource::Contacts result;
    // Capturing result by reference works because the completion runs before
    // MivoRequestAddressBookContacts returns. That function asserts the main thread, so this must
    // be called there too.
    MivoRequestAddressBookContacts([&](std::optional<std::vector<MivoContact>> contacts) { result = uploadedContacts(contacts); });
    return result;
}

void MivoAddressBookContactsSource::readContactsInBackground(std::function<void(Contacts)> completion)
{
    const services::AddressBook& book = services::AddressBook::shared();
    // An unauthorized book still answers later on the main thread, so completion runs at the same
    // kind of time and place in both branches.
    if (book.authorizationStatus() != services::ContactsAuthorization::Authorized) {
        base::dispatchMain([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    book.withContactsInBackground([completion = std::move(completion)](std::optional<std::vector<services::ContactRecord>> records) mutable {
        // Parsing runs on the thread the book calls back on. Null records give nullopt, as on the
        // main-thread path.
        Contacts contacts = records ? uploadedContacts(MivoReadAddressBookContacts(records, true)) : std::nullopt;
        // The parsed contacts are handed back to the main thread before completion sees them.
        base::dispatchMain([completion = std::move(completion), contacts = std::move(contacts)]() mutable {
            completion(std::move(contacts));
        });
    });
}
