/*
 * Tests the app's platform services. The areas covered are vCard parsing and the address book that
 * opens only after permission, the clipboard pasteboard, and HTML turned into plain text for mail.
 * Other tests cover Facebook dialogs opened in a browser and answered through the app's link
 * scheme, a fake reachability source, and desktop mail and text composers that hand their work to
 * xdg tools. The last checks the photo album's lookup of assets by address. Tests that reach
 * outside programs put small shell scripts first on PATH that log what they receive, then put PATH
 * back. The assertions check what each service passes outward: program arguments, opened URLs and
 * posted notifications.
 */
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/services/AddressBook.h"
#include "platform/services/FacebookDialog.h"
#include "platform/services/MailComposer.h"
#include "platform/services/Pasteboard.h"
#include "platform/services/PhotoAlbum.h"
#include "platform/services/Reachability.h"
#include "platform/services/TextMessageComposer.h"
#include "tests/platform/services/FakePromptPresenter.h"
#include "tests/support/AppTest.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <QUrlQuery>

using AppServicesTest = AppTest;

// One input holds three cards in vCard 3.0, 2.1 and 4.0, with CRLF and plain LF line ends, so
// parsing is checked across formats.
TEST(VCards, ReadNamesLabelledPhonesEmailsAndEmbeddedPicturesOnly)
{
    // The first card folds its photo's base64 over two lines (the continuation starts with a
    // space). The second escapes a semicolon in its name and points its photo at an address. The
    // third uses a tel: URI with a quoted type list and a data: URL photo.
    const QByteArray text =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Anna;;;\r\nFN:Anna Smith\r\n"
        "TEL;TYPE=CELL,VOICE:+44 7700 900123\r\nTEL;TYPE=HOME:020 7946 0000\r\n"
        "item1.EMAIL;TYPE=INTERNET:anna@example.com\r\nEMAIL:a.smith@example.org\r\n"
        "PHOTO;ENCODING=b;TYPE=JPEG:aGVs\r\n bG8=\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\nVERSION:2.1\nN:O\\;Brien;Seán\nTEL;CELL:123\nTEL;WORK;FAX:456\n"
        "PHOTO;VALUE=uri:https://example.com/p.jpg\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:4.0\nFN:Bob Stone\nTEL;VALUE=uri;TYPE=\"cell,text\":tel:+1-555\n"
        "PHOTO:data:image/png;base64,aGk=\nEND:VCARD\n";
    const auto cards = services::parseVCards(text);
    ASSERT_EQ(cards.size(), 3u);

    EXPECT_EQ(cards[0].firstName, QStringLiteral("Anna"));
    EXPECT_EQ(cards[0].lastName, QStringLiteral("Smith"));
    ASSERT_EQ(cards[0].phones.size(), 2u);
    // TYPE=CELL,VOICE gives the label mobile, and TYPE=HOME gives home.
    EXPECT_EQ(cards[0].phones[0].label, QStringLiteral("mobile"));
    EXPECT_EQ(cards[0].phones[0].number, QStringLiteral("+44 7700 900123"));
    EXPECT_EQ(cards[0].phones[1].label, QStringLiteral("home"));
    // Both the grouped item1.EMAIL and the plain EMAIL are read, in file order.
    EXPECT_EQ(cards[0].emails, QStringList({QStringLiteral("anna@example.com"), QStringLiteral("a.smith@example.org")}));
    EXPECT_EQ(cards[0].pictureData, QByteArray("hello"));   // folded base64

    // The escaped semicolon stays inside the last name instead of splitting the field.
    EXPECT_EQ(cards[1].lastName, QStringLiteral("O;Brien"));
    EXPECT_EQ(cards[1].firstName, QStringLiteral("Seán"));
    ASSERT_EQ(cards[1].phones.size(), 2u);
    EXPECT_EQ(cards[1].phones[0].label, QStringLiteral("mobile"));
    // TEL;WORK;FAX is labelled fax, not work.
    EXPECT_EQ(cards[1].phones[1].label, QStringLiteral("fax"));
    EXPECT_TRUE(cards[1].pictureData.isEmpty());            // a picture by address is never fetched

    EXPECT_EQ(cards[2].firstName, QStringLiteral("Bob"));
    EXPECT_EQ(cards[2].lastName, QStringLiteral("Stone"));
    ASSERT_EQ(cards[2].phones.size(), 1u);
    EXPECT_EQ(cards[2].phones[0].label, QStringLiteral("mobile"));
    // The tel: scheme prefix is taken off the number.
    EXPECT_EQ(cards[2].phones[0].number, QStringLiteral("+1-555"));
    // The base64 after the data: URL's comma is decoded.
    EXPECT_EQ(cards[2].pictureData, QByteArray("hi"));
}

TEST_F(AppServicesTest, TheAddressBookIsReadOnlyAfterTheAnswerOkAndTheAnswerIsKept)
{
    // Installed before any request, so every prompt the book shows is recorded here.
    ScopedFakePromptPresenter prompts;
    services::VCardAddressBook book;
    QFile file(services::VCardAddressBook::bookFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\nN:Doe;Jane\nTEL;TYPE=cell:1\nEND:VCARD\n");
    file.close();

    EXPECT_EQ(book.authorizationStatus(), services::ContactsAuthorization::NotDetermined);
    // contacts() gives an empty optional when access is not allowed, which differs from an
    // optional holding no records.
    EXPECT_FALSE(book.contacts());   // not authorised, never an empty success

    // Two requests while the prompt is open share one prompt; closing it without a choice refuses, unkept.
    std::vector<bool> answers;
    book.requestAccess([&](bool granted) { answers.push_back(granted); });
    book.requestAccess([&](bool granted) { answers.push_back(granted); });
    // The second request joins the open prompt, so only one is shown.
    ASSERT_EQ(prompts->prompts.size(), 1u);
    // -1 closes the prompt without a choice: both waiting callbacks get false and the status stays
    // NotDetermined, so the next request asks again.
    prompts->answerNext(-1);
    EXPECT_EQ(answers, std::vector<bool>({false, false}));
    EXPECT_EQ(book.authorizationStatus(), services::ContactsAuthorization::NotDetermined);

    // "Don't Allow" is kept: later requests get it without asking.
    book.requestAccess([&](bool granted) { answers.push_back(granted); });
    // The third request opened the second prompt; answer 0 refuses and is kept as Denied.
    prompts->answerNext(0);
    EXPECT_EQ(book.authorizationStatus(), services::ContactsAuthorization::Denied);
    EXPECT_FALSE(book.contacts());
    book.requestAccess([&](bool granted) { answers.push_back(granted); });
    // The fourth request is answered from the kept refusal, later on the main loop and without a
    // new prompt, so the prompt count stays 2.
    ASSERT_TRUE(runUntil([&] { return answers.size() == 4; }));
    EXPECT_FALSE(answers.back());
    EXPECT_EQ(prompts->prompts.size(), 2u);

    // Allows access directly, bypassing the prompt for the rest of the test.
    book.setAccessGranted(true);
    const auto contacts = book.contacts();
    ASSERT_TRUE(contacts);
    ASSERT_EQ(contacts->size(), 1u);
    EXPECT_EQ(contacts->front().lastName, QStringLiteral("Doe"));

    // A missing book answers "not authorised" too.
    QFile::remove(services::VCardAddressBook::bookFilePath());
    // Even with access allowed, a missing file gives an empty optional rather than an empty list.
    EXPECT_FALSE(book.contacts());
}

TEST_F(AppServicesTest, TheAddressBookIsReadAwayFromTheMainThread)
{
    services::VCardAddressBook book;
    QFile file(services::VCardAddressBook::bookFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCARD\nN:Doe;Jane\nEMAIL:jane@example.org\nEND:VCARD\n");
    file.close();
    QThread* const main = QThread::currentThread();
    // Starts one background read, waits on the main loop until its callback has run, and returns
    // what it received.
    const auto readOnce = [&] {
        struct Seen {
            // Atomic because the callback sets it on another thread while the main loop polls it.
            std::atomic<bool> done = false;
            // Starts true, so only a callback that ran off the main thread can make it false.
            bool onMain = true;
            std::optional<std::vector<services::ContactRecord>> records;
        };
        // Shared ownership, captured by value, keeps the record alive even if the callback runs
        // after readOnce returns.
        auto seen = std::make_shared<Seen>();
        book.withContactsInBackground([seen, main](std::optional<std::vector<services::ContactRecord>> records) {
            seen->onMain = QThread::currentThread() == main;
            seen->records = std::move(records);
            seen->done = true;
        });
        EXPECT_TRUE(runUntil([&] { return seen->done.load(); }));
        EXPECT_FALSE(seen->onMain);
        return seen->records;
    };

    // Before access is allowed, the read still runs off the main thread and delivers an empty
    // optional.
    EXPECT_FALSE(readOnce()) << "nothing is read before the person allowed it";
    book.setAccessGranted(true);
    const auto records = readOnce();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front().emails, QStringList({QStringLiteral("jane@example.org")}));
}

TEST_F(AppServicesTest, TheClipboardPasteboardKeepsAGifBesideItsText)
{
    auto& pasteboard = services::Pasteboard::general();
    // The length is given explicitly because the data contains zero bytes, which would end a C
    // string early.
    const QByteArray gif("GIF89a\x01\x00\x01\x00", 10);
    // Two items of different types: string() returns the text/plain one while the GIF is kept
    // beside it.
    pasteboard.setItems({{QStringLiteral("image/gif"), gif}, {QStringLiteral("text/plain"), QByteArray("Cine - full version x")}});
    EXPECT_EQ(pasteboard.string(), QStringLiteral("Cine - full version x"));
    bool found = false;
    for (const auto& item : pasteboard.items())
        found = found || (item.type == QStringLiteral("image/gif") && item.data == gif);
    EXPECT_TRUE(found);
    // setString replaces every item, so the GIF is gone afterwards.
    pasteboard.setString(QStringLiteral("only text"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("only text"));
    for (const auto& item : pasteboard.items())
        EXPECT_NE(item.type, QStringLiteral("image/gif"));
}

TEST(MailPlainText, KeepsTheVisibleTextAndEveryLinkAddress)
{
    // Covers an escaped tag in a heading, a linked image followed by a space and a break, and a
    // link whose text equals its address.
    const QString html = QStringLiteral("<div><h2>My &lt;b&gt; cine</h2><a href='https://k.example/show/1'>"
                                        "<img src='https://k.example/gif/1.gif'></a> <br>"
                                        "<p>Created with <a href='https://k.example'>k.example</a><br>second line</p></div>");
    const QString text = services::mailPlainText(html);
    // The heading stays a line of its own, although Qt reads the picture after it into the heading's block.
    EXPECT_TRUE(text.startsWith(QStringLiteral("My <b> cine\n<https://k.example/gif/1.gif>"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral(" \n"))) << "no blanks end a line";
    // A linked image gives its own source first, then the link's address.
    EXPECT_TRUE(text.contains(QStringLiteral("<https://k.example/gif/1.gif> <https://k.example/show/1>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("k.example\nsecond line"))) << "a line break is a new line";
    // A break must come out as a plain newline, never the Unicode line separator.
    EXPECT_FALSE(text.contains(QChar::LineSeparator));
    EXPECT_TRUE(text.contains(QStringLiteral("Created with k.example")));
    EXPECT_FALSE(text.contains(QStringLiteral("<https://k.example>")));   // the link text is its address already
}

namespace {

// Records each delegate callback by name in call order and keeps the parameters of the last
// completion.
struct RecordingDialogDelegate final : services::FacebookDialogDelegate {
    std::vector<QString> events;
    services::FacebookDialog::Parameters result;
    void dialogDidComplete(services::FacebookDialog&, const services::FacebookDialog::Parameters& r) override
    {
        events.push_back(QStringLiteral("complete"));
        result = r;
    }
    void dialogDidNotComplete(services::FacebookDialog&) override { events.push_back(QStringLiteral("cancelled")); }
    void dialogDidFail(services::FacebookDialog&, const QString&) override { events.push_back(QStringLiteral("failed")); }
};

}

TEST_F(AppServicesTest, FacebookDialogsOpenTheirPageAndHearTheirResultThroughTheLinkScheme)
{
    auto delegate = std::make_shared<RecordingDialogDelegate>();
    std::vector<QUrl> opened;
    // Used instead of opening a browser: each URL is recorded and the open reports success.
    services::FacebookDialog::setUrlOpener([&](const QUrl& url) { opened.push_back(url); return true; });

    // Without an application id nothing opens.
    services::FacebookDialog::open(QStringLiteral("feed"), {}, delegate);
    // With no facebookAppId the delegate hears "failed" at once and no page opens.
    EXPECT_EQ(delegate->events, std::vector<QString>({QStringLiteral("failed")}));
    EXPECT_TRUE(opened.empty());

    ScopedSetting appId(QStringLiteral("facebookAppId"), QStringLiteral("123"));
    services::FacebookDialog::open(QStringLiteral("feed"),
                                   {{QStringLiteral("link"), QStringLiteral("https://k.example/show/1?a=1&b=2")},
                                    {QStringLiteral("name"), QStringLiteral("a+b & c")}}, delegate);
    ASSERT_EQ(opened.size(), 1u);
    const QUrl page = opened.front();
    EXPECT_EQ(page.scheme(), QStringLiteral("https"));
    EXPECT_EQ(page.path(), QStringLiteral("/dialog/feed"));
    const QUrlQuery query(page);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("app_id")), QStringLiteral("123"));
    // Values holding &, ?, + and spaces decode back exactly, so they are encoded into the query
    // instead of being joined in raw.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("link"), QUrl::FullyDecoded), QStringLiteral("https://k.example/show/1?a=1&b=2"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded), QStringLiteral("a+b & c"));
    // The return address uses the app's link scheme, with host facebook-dialog and the dialog name
    // as its path; handleOpenUrl matches returns against this.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              QStringLiteral("ruvareduzov://facebook-dialog/feed"));

    // Another dialog's return, or another link, is not this dialog's.
    EXPECT_FALSE(services::FacebookDialog::handleOpenUrl(QUrl(QStringLiteral("ruvareduzov://facebook-dialog/apprequests?request=1"))));
    // post_id becomes the single result parameter, and the feed dialog stops waiting.
    EXPECT_TRUE(services::FacebookDialog::handleOpenUrl(QUrl(QStringLiteral("ruvareduzov://facebook-dialog/feed?post_id=9_8"))));
    EXPECT_EQ(delegate->events.back(), QStringLiteral("complete"));
    ASSERT_EQ(delegate->result.size(), 1);
    EXPECT_EQ(delegate->result.front().second, QStringLiteral("9_8"));
    // A second feed return after completion is declined because no dialog waits any more.
    EXPECT_FALSE(services::FacebookDialog::handleOpenUrl(QUrl(QStringLiteral("ruvareduzov://facebook-dialog/feed?post_id=1"))));

    // No result is "cancelled": a return without parameters, or coming back with the dialog still waiting.
    services::FacebookDialog::open(QStringLiteral("apprequests"), {}, delegate);
    // A return with no query parameters counts as cancelled.
    EXPECT_TRUE(services::FacebookDialog::handleOpenUrl(QUrl(QStringLiteral("ruvareduzov://facebook-dialog/apprequests"))));
    EXPECT_EQ(delegate->events.back(), QStringLiteral("cancelled"));
    services::FacebookDialog::open(QStringLiteral("apprequests"), {}, delegate);
    // cancelPending ends the waiting dialog as cancelled too.
    services::FacebookDialog::cancelPending();
    EXPECT_EQ(delegate->events.back(), QStringLiteral("cancelled"));
    // Four events in order: failed, complete, cancelled, cancelled.
    EXPECT_EQ(delegate->events.size(), 4u);
    // Drops the recording opener, whose captured vector dies with this test.
    services::FacebookDialog::setUrlOpener({});
}

TEST_F(AppServicesTest, AFakeReachabilityPostsEachChange)
{
    auto reachability = std::make_shared<services::FakeReachability>();
    services::Reachability::setShared(reachability);
    // An object used only for its shared pointer, passed as the observer's owner.
    auto owner = std::make_shared<int>(0);
    int posts = 0;
    // Registered with the fake as the sending object, and counts every post.
    base::NotificationCenter::defaultCenter().addObserver(owner, services::Reachability::changedNotification(),
                                                          reachability.get(), [&](const base::Notification&) { ++posts; });
    // The fake starts out reachable over Wi-Fi.
    EXPECT_TRUE(services::Reachability::shared().isReachableViaWiFi());
    // set(true, false) means reachable, but not over Wi-Fi.
    reachability->set(true, false);
    EXPECT_TRUE(services::Reachability::shared().isReachable());
    EXPECT_FALSE(services::Reachability::shared().isReachableViaWiFi());
    // The same state again posts nothing.
    reachability->set(true, false);
    reachability->set(false, true);
    // While unreachable, Wi-Fi reads false even though the second argument is true.
    EXPECT_FALSE(services::Reachability::shared().isReachableViaWiFi());
    // Two real changes gave two posts; the repeated set added none.
    EXPECT_EQ(posts, 2);
    // Clears the shared instance so later tests do not see this fake.
    services::Reachability::setShared(nullptr);
}

TEST_F(AppServicesTest, TheDesktopComposerHandsTheMessageToXdgEmailAsArgumentsAndReportsTheHandOff)
{
    // A stand-in xdg-email that records its arguments, one a line, and exits with the code in its folder. Like
    // the real one it refuses an option whose value is empty or missing.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString log = bin.filePath(QStringLiteral("arguments.txt"));
    QFile script(bin.filePath(QStringLiteral("xdg-email")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script deletes the log first so each run records only its own arguments, and writes one
    // argument per line. It exits 1 when an option is followed by an empty value or ends the list.
    // Otherwise it exits with the number in the code file, or 0 when that file is absent.
    script.write(QStringLiteral("#!/bin/sh\nrm -f '%1'\nprev=\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'\n"
                                "case \"$prev\" in --subject|--body|--attach|--cc|--bcc) [ -z \"$a\" ] && exit 1;; esac\n"
                                "prev=$a; done\ncase \"$prev\" in --subject|--body|--attach|--cc|--bcc) exit 1;; esac\n"
                                "exit $(cat '%2' 2>/dev/null || echo 0)\n")
                     .arg(log, bin.filePath(QStringLiteral("code")))
                     .toUtf8());
    script.close();
    // Owner-executable, so a PATH lookup can run it.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // Prepended, so this script is found before any installed xdg-email.
    qputenv("PATH", bin.path().toUtf8() + ':' + path);

    auto& composer = services::MailComposer::shared();
    ASSERT_TRUE(composer.canSendMail());
    services::MailMessage message;
    // Shell syntax and quotes in the subject must reach the script as one unchanged argument and
    // must never run.
    message.subject = QStringLiteral("$(touch pwned) \"quoted\"");
    message.body = QStringLiteral("<p>Hi <a href='https://k.example/show/1'>there</a></p>");
    message.bodyIsHtml = true;
    // The second recipient is text shaped like an option with a value; it must not reach xdg-email
    // as that text.
    message.recipients = {QStringLiteral("a@example.com"), QStringLiteral("--attach=/etc/passwd")};
    // A name with parent-folder parts and a space; the attachment must land under the temporary
    // folder and keep its .gif suffix.
    message.attachments = {{QStringLiteral("../../evil name.gif"), QStringLiteral("image/gif"), QByteArray("GIF89a")}};
    std::optional<services::MailResult> result;
    composer.compose(message, [&](services::MailResult r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    // Exit code 0 maps to Sent.
    EXPECT_EQ(*result, services::MailResult::Sent);

    QFile recorded(log);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // One argument per line, as the script wrote them.
    const QStringList arguments = QString::fromUtf8(recorded.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    recorded.close();
    const int subject = int(arguments.indexOf(QStringLiteral("--subject")));
    ASSERT_GE(subject, 0);
    EXPECT_EQ(arguments.value(subject + 1), message.subject);   // one argument, never read by a shell
    // No "pwned" file in the working folder shows the subject never passed through a shell.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
    // The HTML body goes through the plain-text conversion, so the link address follows in angle
    // brackets.
    EXPECT_EQ(arguments.value(arguments.indexOf(QStringLiteral("--body")) + 1), QStringLiteral("Hi there <https://k.example/show/1>"));
    const QString attachment = arguments.value(arguments.indexOf(QStringLiteral("--attach")) + 1);
    EXPECT_TRUE(attachment.startsWith(base::temporaryPath())) << attachment.toStdString();
    EXPECT_TRUE(attachment.endsWith(QStringLiteral(".gif")));
    EXPECT_TRUE(arguments.contains(QStringLiteral("a@example.com")));
    EXPECT_FALSE(arguments.contains(QStringLiteral("--attach=/etc/passwd")));

    // A message without subject or body (an unnamed cine, "Contact us") leaves the empty options out.
    services::MailMessage bare;
    bare.recipients = {QStringLiteral("feedback@example.com")};
    result.reset();
    composer.compose(bare, [&](services::MailResult r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, services::MailResult::Sent);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // Only --utf8 and the recipient are passed: empty subject and body options are left out, which
    // the script would otherwise refuse with exit 1.
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({QStringLiteral("--utf8"), QStringLiteral("feedback@example.com")}));
    recorded.close();

    // A client that refuses the message is a failure, never "sent".
    QFile code(bin.filePath(QStringLiteral("code")));
    ASSERT_TRUE(code.open(QIODevice::WriteOnly));
    // From here on the script exits with 3.
    code.write("3");
    code.close();
    result.reset();
    composer.compose(message, [&](services::MailResult r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    // A non-zero exit maps to Failed.
    EXPECT_EQ(*result, services::MailResult::Failed);
    qputenv("PATH", path);
    // With PATH restored, canSendMail depends on whether a real xdg-email is installed.
    EXPECT_EQ(composer.canSendMail(), !QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty());
}

TEST_F(AppServicesTest, TheDesktopTextComposerHandsTheSmsAddressToXdgOpenAsOneArgument)
{
    // Stand-ins: xdg-mime names a handler of sms: addresses, xdg-open records what it is given.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString log = bin.filePath(QStringLiteral("opened.txt"));
    // Writes an owner-executable script into the temporary folder.
    const auto write = [&](const QString& name, const QString& text) {
        QFile script(bin.filePath(name));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(text.toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    // Naming any handler tells the composer that sms: addresses can be opened.
    write(QStringLiteral("xdg-mime"), QStringLiteral("#!/bin/sh\necho texts.desktop\n"));
    // Logs the argument count and the first argument, separated by "|".
    write(QStringLiteral("xdg-open"), QStringLiteral("#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '%1'\n").arg(log));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);

    services::DesktopTextMessageComposer composer;
    std::optional<bool> canSend;
    // The answer arrives asynchronously once xdg-mime has run; afterwards canSendText returns it
    // directly.
    composer.whenCanSendTextIsKnown([&](bool answer) { canSend = answer; });
    ASSERT_TRUE(runUntil([&] { return canSend.has_value(); })) << "xdg-mime's answer never came";
    ASSERT_TRUE(*canSend);
    ASSERT_TRUE(composer.canSendText());
    std::optional<services::TextMessageResult> result;
    // The body mixes a semicolon, shell syntax and an ampersand, which must all stay inside the
    // single URL argument.
    composer.compose({QStringLiteral("+1 555 0100")}, QStringLiteral("Add me; $(touch pwned) & more"),
                     [&](services::TextMessageResult r) { result = r; });
    ASSERT_TRUE(runUntil([&] { return result.has_value(); }));
    qputenv("PATH", path);
    EXPECT_EQ(*result, services::TextMessageResult::Sent);
    QFile opened(log);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(opened.readAll()).trimmed();
    // A count of 1 shows the whole fully encoded sms: URL arrived as a single argument.
    EXPECT_EQ(line, QStringLiteral("1|") + services::TextMessageComposer::smsUrl({QStringLiteral("+1 555 0100")},
                                                                                 QStringLiteral("Add me; $(touch pwned) & more"))
                                                 .toString(QUrl::FullyEncoded));
    // Spaces in the number become %20, and the text follows as the body query item.
    EXPECT_TRUE(line.startsWith(QStringLiteral("1|sms:+1%20555%200100?body=")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

// The album finds a movie by its id and its extension: the "ext" of its address, else the suffix of the
// address's path (an address passed on unencoded inside another link loses its "&ext=" to that link).
TEST_F(AppServicesTest, TheAlbumFindsAMovieByItsIdAndTheExtensionOfItsAddressOrItsPath)
{
    QTemporaryDir outside;
    const QString file = outside.filePath(QStringLiteral("clip.mov"));
    {
        QFile movie(file);
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        movie.write("movie");
    }
    // addFile registers the file and returns an asset address whose id query item names it.
    const QString url = services::PhotoAlbum::addFile(file);
    const QString id = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("id"));
    ASSERT_FALSE(id.isEmpty()) << url.toStdString();
    const auto addressed = services::PhotoAlbum::assetForUrl(url);
    ASSERT_TRUE(addressed);

    struct Case {
        QString address;
        bool found;
    };
    const QString base = QStringLiteral("assets-library://asset/");
    // A case is found when the id matches and the extension also matches, taken from ext or else
    // from the path suffix, in any letter case. ext=MOV wins over asset.JPG. A path with no
    // suffix, or .MP4 with no ext, finds nothing, and so does an id or path carrying parent-folder
    // parts.
    const Case cases[] = {
        {base + QStringLiteral("asset.MOV?id=%1&ext=MOV").arg(id), true},
        {base + QStringLiteral("asset.MOV?id=%1").arg(id), true},
        {base + QStringLiteral("asset.mov?id=%1").arg(id), true},
        {base + QStringLiteral("asset.JPG?id=%1&ext=MOV").arg(id), true},
        {base + QStringLiteral("asset?id=%1").arg(id), false},
        {base + QStringLiteral("asset.MP4?id=%1").arg(id), false},
        {base + QStringLiteral("asset.MOV?id=%1/..%2F..%2Fetc").arg(id), false},
        {base + QStringLiteral("..%2F..%2Fetc%2Fpasswd?id=%1").arg(id), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const auto asset = services::PhotoAlbum::assetForUrl(c.address);
        ASSERT_EQ(asset.has_value(), c.found);
        if (c.found) {
            // Each match resolves to the same file as the address from addFile, typed as video.
            EXPECT_EQ(asset->path, addressed->path);
            EXPECT_EQ(asset->type, services::PhotoAsset::Type::Video);
        }
    }
}
