/*
 * Tests the sharing helpers: the cine mail body and its HTML escaping, its plain-text form,
 * copying the GIF to a pasteboard, turning address-book records into contacts, the background
 * contact read, the Facebook dialog URLs, and comment and Tumblr shares handed to a recording
 * pipeline. Each test installs fakes through the shared setters and clears them at the end, so no
 * test sees another's composer, pasteboard, address book, URL opener, hooks or factories. The
 * service URL comes from a ScopedSetting that lasts only for the test.
 */
#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "platform/services/Pasteboard.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundationkit/MivoSharing.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataPublishing.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "tests/support/AppTest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

#include <atomic>

using SharingTest = AppTest;

namespace {

// Every field of this cine carries quotes and tags, so any value put into the mail unescaped would
// add markup that the counts below would catch.
std::shared_ptr<Rezuraviziz> hostileCine()
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(QStringLiteral("42\"><b>x"));
    cine->setName(QStringLiteral("<script>alert(1)</script>\" onmouseover='steal()' & more"));
    cine->setGifHtmlPath(QStringLiteral("https://k.example/g.gif\"><img src=x onerror=alert(2)>"));
    return cine;
}

// Builds a contact record from UTF-8 names; e-mails and picture default to empty.
services::ContactRecord record(const char* first, const char* last, std::vector<services::ContactPhone> phones,
                               QStringList emails = {}, QByteArray picture = {})
{
    return {QString::fromUtf8(first), QString::fromUtf8(last), std::move(phones), std::move(emails), std::move(picture)};
}

// Encodes a 2x2 red image as PNG, giving a contact a picture that decodes.
QByteArray pngBytes()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}

TEST_F(SharingTest, TheCineMailEscapesItsNameCaptionAndEveryAddress)
{
    ScopedSetting service(QStringLiteral("serviceUrl"), QStringLiteral("https://k.example"));
    const auto cine = hostileCine();
    const QString body = MivoCreateCineMailBody(*cine);
    // The markup is the template's own: one heading, one picture, two links, no script.
    EXPECT_EQ(body.count(QStringLiteral("<h2")), 1);
    EXPECT_EQ(body.count(QStringLiteral("<img")), 1);
    EXPECT_EQ(body.count(QStringLiteral("<a ")), 2);
    EXPECT_FALSE(body.contains(QStringLiteral("<script")));
    EXPECT_FALSE(body.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(body.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;&quot; onmouseover='steal()' &amp; more")));
    // Every attribute value is double-quoted with its quotes escaped.
    static const QRegularExpression attribute(QStringLiteral("(href|src)=\"([^\"]*)\""));
    QStringList values;
    for (auto it = attribute.globalMatch(body); it.hasNext();)
        values << it.next().captured(2);
    // The three values, in body order, are the cine page link, the GIF's src and the service home
    // link.
    ASSERT_EQ(values.size(), 3);
    // The object id goes into the page path percent-encoded, for example a double quote as %22 and
    // a less-than sign as %3C. The GIF address is HTML-escaped instead.
    EXPECT_EQ(values[0], QStringLiteral("https://k.example/show/42%22%3E%3Cb%3Ex"));
    EXPECT_EQ(values[1], QStringLiteral("https://k.example/g.gif&quot;&gt;&lt;img src=x onerror=alert(2)&gt;"));
    EXPECT_EQ(values[2], QStringLiteral("https://k.example"));
    // The signature: the text's "%@" filled with a blank and the link to the service's home.
    EXPECT_TRUE(body.contains(QStringLiteral("Created with  <a href=\"https://k.example\">k.example</a>"))) << body.toStdString();

    // The composer gets the cine's name as subject and the HTML body; nothing without mail.
    auto composer = std::make_shared<services::FakeMailComposer>();
    services::MailComposer::setShared(composer);
    std::optional<services::MailResult> result;
    // The fake composer reports its result after the call returns, so the test waits for it with
    // runUntil.
    MivoEmailCine(*cine, [&](services::MailResult r) { result = r; });
    ASSERT_EQ(composer->messages.size(), 1u);
    EXPECT_EQ(composer->messages[0].subject, cine->name());
    EXPECT_TRUE(composer->messages[0].bodyIsHtml);
    EXPECT_EQ(composer->messages[0].body, body);
    EXPECT_TRUE(composer->messages[0].recipients.isEmpty());
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, services::MailResult::Sent);
    // Once the composer cannot send, MivoCanSendMail says so and MivoEmailCine adds no message,
    // leaving the count at one.
    composer->canSend = false;
    EXPECT_FALSE(MivoCanSendMail());
    MivoEmailCine(*cine);
    EXPECT_EQ(composer->messages.size(), 1u);
    services::MailComposer::setShared(nullptr);
}

TEST_F(SharingTest, TheCineMailInPlainTextKeepsTheCaptionApartFromTheGifAddress)
{
    ScopedSetting service(QStringLiteral("serviceUrl"), QStringLiteral("https://k.example"));
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(QStringLiteral("7"));
    cine->setName(QStringLiteral("Waves"));
    cine->setGifHtmlPath(QStringLiteral("https://k.example/uploads/s7.gif"));
    // What a mail program that takes plain text is given for the cine's HTML body.
    const QStringList lines = services::mailPlainText(MivoCreateCineMailBody(*cine)).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Waves"));
    EXPECT_EQ(lines[1], QStringLiteral("<https://k.example/uploads/s7.gif> <https://k.example/show/7>"));
    EXPECT_EQ(lines.last(), QStringLiteral("Created with k.example")) << "the HTML's two blanks show as one";
}

TEST_F(SharingTest, TheGifGoesOnThePasteboardWithItsLinkTextAndANamelessCineIsNamedCine)
{
    ScopedSetting service(QStringLiteral("serviceUrl"), QStringLiteral("https://k.example"));
    auto pasteboard = std::make_shared<services::FakePasteboard>();
    services::Pasteboard::setGeneral(pasteboard);
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(QStringLiteral("77"));
    // The cache path is derived from the cine and is not empty for id 77.
    const QString gifPath = cine->finalGifCachePath();
    ASSERT_FALSE(gifPath.isEmpty());

    // With no file at the cache path the copy fails before touching the pasteboard, so changeCount
    // stays 0.
    EXPECT_FALSE(MivoCopyGifToPasteboard(*cine));   // no GIF yet
    EXPECT_EQ(pasteboard->changeCount, 0);

    QDir().mkpath(QFileInfo(gifPath).path());
    QFile file(gifPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray gif("GIF89a-bytes");
    file.write(gif);
    file.close();
    EXPECT_TRUE(MivoCopyGifToPasteboard(*cine));
    // The copy also names a nameless cine "Cine", and the link text then uses that name.
    EXPECT_EQ(cine->name(), QStringLiteral("Cine"));
    const auto items = pasteboard->items();
    // The GIF data is the first item; the link text is read back through string().
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].type, QStringLiteral("image/gif"));
    EXPECT_EQ(items[0].data, gif);
    EXPECT_EQ(pasteboard->string(), QStringLiteral("Cine - full version https://k.example/show/77"));

    // Without an object id the copy fails, and changeCount stays at the 1 left by the successful
    // copy.
    cine->setObjectId(QString());
    EXPECT_FALSE(MivoCopyGifToPasteboard(*cine));
    EXPECT_EQ(pasteboard->changeCount, 1);
    services::Pasteboard::setGeneral(nullptr);
}

TEST(MivoReadAddressBookContacts, KeepsNamedPeopleWithAMobileOrAnEmailSortedByLastName)
{
    using Phone = services::ContactPhone;
    // Of the six records, four are kept. "Home Only" has only a home phone, and "Nofirst" has no
    // first name; each other record has a first name and a mobile number or an e-mail.
    const std::vector<services::ContactRecord> records = {
        record("Home", "Only", {Phone {"home", "111"}}),
        record("Ann", "zed", {Phone {"mobile", "+44 1"}, Phone {"home", "2"}}),
        record("José María", "de LA cruz", {}, {QStringLiteral("jm@example.com"), QStringLiteral("j@example.org")}, pngBytes()),
        record("Number", "1st", {Phone {"mobile", "3"}}),
        record("", "Nofirst", {Phone {"mobile", "4"}}),
        record("Broken", "Picture", {Phone {"mobile", "5"}}, {}, QByteArray("not an image")),
    };
    // With the second argument false, or with no records at all, nothing is returned.
    EXPECT_TRUE(MivoReadAddressBookContacts(records, false).empty());
    EXPECT_TRUE(MivoReadAddressBookContacts(std::nullopt, true).empty());

    const auto contacts = MivoReadAddressBookContacts(records, true);
    ASSERT_EQ(contacts.size(), 4u);
    // Last names capitalised word by word, the rest lower case; letter-initial names first, compared
    // case-sensitively; the digit-initial last.
    QStringList order;
    for (const auto& contact : contacts)
        order << contact.lastName;
    // "1st" sorts last even though digits come before letters in plain string order.
    EXPECT_EQ(order, QStringList({QStringLiteral("De La Cruz"), QStringLiteral("Picture"), QStringLiteral("Zed"), QStringLiteral("1st")}));
    // Each contact's index is its position after sorting.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(contacts[i].index, i);

    const MivoContact& jose = contacts[0];
    EXPECT_TRUE(jose.phoneNumbers.isEmpty());
    // The first search string is the lower-case full name with its accents and no spaces, and the
    // next two drop the accents. The fourth is the e-mails joined with no separator, and the last
    // is empty for a person with no phone number.
    EXPECT_EQ(jose.searchStrings, QStringList({QString::fromUtf8("josémaríadelacruz"), QStringLiteral("josemariadelacruz"),
                                                QStringLiteral("josemariadelacruz"), QStringLiteral("jm@example.comj@example.org"),
                                                QString()}));
    EXPECT_FALSE(jose.image.isNull());
    EXPECT_TRUE(contacts[1].image.isNull());   // a picture that does not decode is left out
    // contacts[2] is Zed, who keeps only the mobile number; the home number is dropped.
    EXPECT_EQ(contacts[2].phoneNumbers, QStringList({QStringLiteral("+44 1")}));
    EXPECT_TRUE(contacts[2].emails.isEmpty());
}

TEST_F(SharingTest, ContactsAreReadOnlyWithAccessAndNeverAskFromHere)
{
    auto book = std::make_shared<services::FakeAddressBook>();
    book->records = {record("Ann", "Lee", {services::ContactPhone {"mobile", "1"}}, {}, pngBytes())};
    services::AddressBook::setShared(book);

    // Neither status leads to an access request. The callback runs before the request call
    // returns, with no contacts, and requests stays 0.
    for (auto status : {services::ContactsAuthorization::NotDetermined, services::ContactsAuthorization::Denied}) {
        book->status = status;
        bool called = false;
        MivoRequestAddressBookContacts([&](std::optional<std::vector<MivoContact>> contacts) {
            called = true;
            EXPECT_FALSE(contacts);
        });
        EXPECT_TRUE(called);
    }
    EXPECT_EQ(book->requests, 0);
    MivoAddressBookContactsSource source;
    EXPECT_FALSE(source.isAuthorized());
    // The upload source follows the same status, so it reports no access and reads nothing.
    EXPECT_FALSE(source.readContacts());

    book->status = services::ContactsAuthorization::Authorized;
    std::optional<std::vector<MivoContact>> read;
    // With access, the callback runs before the call returns, so read can be checked straight
    // after.
    MivoRequestAddressBookContacts([&](std::optional<std::vector<MivoContact>> contacts) { read = std::move(contacts); });
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_FALSE(read->front().image.isNull());
    // The model's upload takes names, e-mails and mobile numbers only.
    EXPECT_TRUE(source.isAuthorized());
    const auto uploaded = source.readContacts();
    ASSERT_TRUE(uploaded);
    ASSERT_EQ(uploaded->size(), 1u);
    // The uploaded record keeps only the mobile number.
    EXPECT_EQ(uploaded->front().phoneNumbers, QStringList({QStringLiteral("1")}));

    // A book that cannot be read answers "not authorised" too.
    book->readable = false;
    // An unreadable book gives the same empty answer as a missing authorisation.
    bool unreadable = false;
    MivoRequestAddressBookContacts([&](std::optional<std::vector<MivoContact>> contacts) { unreadable = !contacts; });
    EXPECT_TRUE(unreadable);
    services::AddressBook::setShared(nullptr);
}

// A book whose cards are read on whichever thread asks, and that says which.
struct ThreadNotingAddressBook final : services::AddressBook {
    bool authorized = true;
    std::vector<services::ContactRecord> records;
    mutable std::atomic<int> reads = 0;
    mutable std::atomic<bool> readOnMain = false;

    services::ContactsAuthorization authorizationStatus() const override
    {
        return authorized ? services::ContactsAuthorization::Authorized : services::ContactsAuthorization::Denied;
    }
    void requestAccess(std::function<void(bool)> completion) override { completion(authorized); }
    void setAccessGranted(bool granted) override { authorized = granted; }

protected:
    // The test holds the book until every read it started has answered.
    std::function<std::optional<std::vector<services::ContactRecord>>()> contactsReader() const override
    {
        return [this] {
            ++reads;
            readOnMain = base::isMainThread();
            return std::optional(records);
        };
    }
};

TEST_F(SharingTest, TheUploadReadsTheBookAwayFromTheMainThreadAndAnswersOnIt)
{
    auto book = std::make_shared<ThreadNotingAddressBook>();
    // The second record has an empty last name and only an e-mail; the answer is expected to leave
    // it out.
    book->records = {record("Ann", "lee", {services::ContactPhone {"mobile", "1"}, services::ContactPhone {"home", "2"}},
                            {"ann@example.com"}, pngBytes()),
                     record("No", "", {}, {"x@example.com"})};
    services::AddressBook::setShared(book);
    MivoAddressBookContactsSource source;

    std::optional<ContactsSource::Contacts> answer;
    bool answeredOnMain = false;
    // Each ask clears the answer and starts a background read. It checks that the callback has not
    // run by the time the call returns, then pumps events until it does and checks that it ran on
    // the main thread.
    const auto ask = [&] {
        answer.reset();
        source.readContactsInBackground([&](ContactsSource::Contacts contacts) {
            answeredOnMain = base::isMainThread();
            answer = std::move(contacts);
        });
        EXPECT_FALSE(answer) << "the answer comes after the call returns";
        ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
        EXPECT_TRUE(answeredOnMain);
    };

    ask();
    EXPECT_EQ(book->reads, 1);
    EXPECT_FALSE(book->readOnMain);
    ASSERT_TRUE(*answer);
    ASSERT_EQ((*answer)->size(), 1u) << "the same people as a read on the main thread";
    // The lower-case "lee" comes back capitalised, and the home number is dropped.
    EXPECT_EQ((*answer)->front().lastName, "Lee");
    EXPECT_EQ((*answer)->front().phoneNumbers, QStringList({QStringLiteral("1")}));
    EXPECT_EQ((*answer)->front().emails, QStringList({QStringLiteral("ann@example.com")}));

    // Without access the book is not read at all.
    book->authorized = false;
    ask();
    // The answer arrives but holds no contacts, and reads stays at 1, so the book was not read.
    EXPECT_FALSE(*answer);
    EXPECT_EQ(book->reads, 1);
    services::AddressBook::setShared(nullptr);
}

TEST_F(SharingTest, TheFeedDialogLinksTheCinePageAndLeavesOutAMissingName)
{
    ScopedSetting service(QStringLiteral("serviceUrl"), QStringLiteral("https://k.example"));
    ScopedSetting appId(QStringLiteral("facebookAppId"), QStringLiteral("55"));
    std::vector<QUrl> opened;
    // The opener records each URL instead of opening it and reports success.
    services::FacebookDialog::setUrlOpener([&](const QUrl& url) { opened.push_back(url); return true; });
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(QStringLiteral("9"));
    cine->setName(QString());
    // The name is empty here, so the first dialog URL has no name item at all.
    MivoShowFacebookFeedDialog(*cine, {});
    cine->setName(QStringLiteral("Waves"));
    MivoShowFacebookFeedDialog(*cine, {});
    MivoShowFacebookAppRequestDialog({});
    ASSERT_EQ(opened.size(), 3u);
    const QUrlQuery first(opened[0]), second(opened[1]), invite(opened[2]);
    // The link is percent-encoded inside the query, so it is compared fully decoded.
    EXPECT_EQ(first.queryItemValue(QStringLiteral("link"), QUrl::FullyDecoded), QStringLiteral("https://k.example/show/9"));
    EXPECT_FALSE(first.hasQueryItem(QStringLiteral("name")));
    EXPECT_EQ(second.queryItemValue(QStringLiteral("name")), QStringLiteral("Waves"));
    EXPECT_EQ(opened[2].path(), QStringLiteral("/dialog/apprequests"));
    EXPECT_EQ(invite.queryItemValue(QStringLiteral("message"), QUrl::FullyDecoded), MivoGetLocalizedText(171));
    // Pending dialogs are cancelled before the opener is cleared, so none of the three is left
    // waiting for a later test.
    services::FacebookDialog::cancelPending();
    services::FacebookDialog::setUrlOpener({});
}

namespace {

// Records the arguments of each share instead of sending it. Its other overrides do nothing, and
// it never reports a share in progress.
struct RecordingPipeline final : AppDataSharePipeline {
    struct Share {
        std::shared_ptr<Rezuraviziz> cine;
        std::shared_ptr<Comment> comment;
        QStringList tags;
        QString message;
    };
    std::vector<Share> shares;
    void setDelegate(std::weak_ptr<AppDataShareManagerDelegate>) override {}
    using AppDataSharePipeline::shareRezuraviziz;
    void shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment,
                          const QStringList& tags, const QString& message) override
    {
        shares.push_back({cine, comment, tags, message});
    }
    bool isCurrentlySharing() const override { return false; }
    void cancelAll() override {}
};

// Interface state in which only sending comments to the timeline can be changed; every other query
// returns a fixed or empty value, and save does nothing.
struct CommentsToTimeline final : InterfaceStateRecords {
    bool sendComments = true;
    QSet<QString> likedRezuravizizIds() const override { return {}; }
    void setLikedRezuravizizIds(QSet<QString>) override {}
    QSet<QString> repostedRezuravizizIds() const override { return {}; }
    void setRepostedRezuravizizIds(QSet<QString>) override {}
    QJsonObject likedCines() const override { return {}; }
    void setLikedCines(QJsonObject) override {}
    QJsonObject followedUsers() const override { return {}; }
    void setFollowedUsers(QJsonObject) override {}
    bool sendingLikesToTimeline() const override { return true; }
    bool sendingFollowsToTimeline() const override { return true; }
    bool linkWithTwitter() const override { return false; }
    bool linkWithTumblr() const override { return false; }
    bool sendingCommentsToTimeline() const override { return sendComments; }
    bool didAddFriends() const override { return false; }
    void setDidAddFriends(bool) override {}
    QString lastAppVersionUsed() const override { return {}; }
    QString currentAppVersion() const override { return {}; }
    std::shared_ptr<ABExperimentsManager> experimentsManager() const override { return nullptr; }
    void save() override {}
};

}

TEST_F(SharingTest, ACommentSharesACopyAndPublishesToFacebookOnlyForAConnectedUserWhoAllowsIt)
{
    auto pipeline = std::make_shared<RecordingPipeline>();
    // Every call to the share factory returns this one pipeline, so all shares are recorded in one
    // place. The second factory is left empty.
    MivoSetPublishingFactories({[pipeline] { return pipeline; }, {}});
    auto state = std::make_shared<CommentsToTimeline>();
    MivoModelHooks hooks;
    hooks.interfaceState = [state] { return state; };
    MivoSetModelHooks(hooks);
    auto appData = AppData::appDataWithSaveFileName(QStringLiteral("AppData"));
    MivoAppAccessors accessors;
    accessors.appData = [appData] { return appData; };
    // The current user is read through appData, so setting the user below is what these accessors
    // see.
    accessors.currentUser = [appData] { return appData->user(); };
    MivoSetAppAccessors(accessors);
    auto me = std::make_shared<AppUser>();
    me->setObjectId(QStringLiteral("99"));
    me->setAuthId(QStringLiteral("tok"));
    appData->setUser(me);

    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(QStringLiteral("5"));
    cine->setGifHtmlPath(QStringLiteral("https://k.example/g.gif"));
    cine->setSyncState(RezuravizizSyncState::Synced);
    auto comment = Comment::commentWithCommenter(me);
    comment->setText(QStringLiteral("nice"));

    // Not connected to Facebook: the copy's Facebook switch stays as it was.
    MivoShareComment(cine, comment);
    ASSERT_EQ(pipeline->shares.size(), 1u);
    auto copy = pipeline->shares[0].cine;
    EXPECT_NE(copy, cine);
    EXPECT_EQ(copy->objectId(), QStringLiteral("5"));
    EXPECT_EQ(copy->shareState(), RezuravizizShareState::Kelmora);
    EXPECT_EQ(pipeline->shares[0].comment, comment);
    EXPECT_FALSE(copy->sharingOptions()->sharingOnFacebook());
    EXPECT_EQ(cine->shareState(), RezuravizizShareState::NotQueued);

    // Connected and allowing it: Facebook on, with a comment action; the original cine keeps its switches.
    appData->user()->setFacebookAccessToken(QStringLiteral("fb"));
    appData->user()->setFacebookAccessTokenExpirationDate(base::currentDateTime().addDays(30));
    MivoShareComment(cine, comment);
    ASSERT_EQ(pipeline->shares.size(), 2u);
    copy = pipeline->shares[1].cine;
    EXPECT_TRUE(copy->sharingOptions()->sharingOnFacebook());
    ASSERT_TRUE(copy->sharingOptions()->facebookActionToShare());
    EXPECT_EQ(copy->sharingOptions()->facebookActionToShare()->kind(), FacebookGraphActionKind::Comment);
    EXPECT_EQ(copy->sharingOptions()->facebookActionToShare()->message(), QStringLiteral("nice"));
    // The original either has no sharing options or has Facebook off.
    EXPECT_FALSE(cine->sharingOptions() && cine->sharingOptions()->sharingOnFacebook());
    // A share with Facebook on also switches it on in the app's default sharing options.
    EXPECT_TRUE(appData->defaultSharingOptions()->sharingOnFacebook());

    state->sendComments = false;
    appData->setDefaultSharingOptions(std::make_shared<SharingOptions>());
    // Even for a connected user, turning off comments to the timeline, with fresh defaults, leaves
    // Facebook off on the copy.
    MivoShareComment(cine, comment);
    EXPECT_FALSE(pipeline->shares.back().cine->sharingOptions()->sharingOnFacebook());

    // Tumblr only: that switch alone, defaults untouched.
    appData->setDefaultSharingOptions(std::make_shared<SharingOptions>());
    MivoShareToTumblrOnly(cine, QStringLiteral("look"), {QStringLiteral("sea")});
    const auto& tumblr = pipeline->shares.back();
    EXPECT_TRUE(tumblr.cine->sharingOptions()->sharingOnTumblr());
    EXPECT_FALSE(tumblr.cine->sharingOptions()->sharingOnFacebook());
    EXPECT_EQ(tumblr.cine->shareState(), RezuravizizShareState::Kelmora);
    EXPECT_EQ(tumblr.tags, QStringList({QStringLiteral("sea")}));
    EXPECT_EQ(tumblr.message, QStringLiteral("look"));
    // The Tumblr switch is set on the copy only; the fresh defaults keep it off.
    EXPECT_FALSE(appData->defaultSharingOptions()->sharingOnTumblr());

    // Clearing the accessors, hooks and factories keeps this test's fakes from reaching later
    // tests.
    MivoSetAppAccessors({});
    MivoSetModelHooks({});
    MivoSetPublishingFactories({});
}
