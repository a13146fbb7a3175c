/*
 * Checks the free functions that build invitations for the signed-in user: links on the service's
 * web host with the user id percent-encoded, the text-message body and its sms: URL, the HTML mail
 * filled from a template, and the contact lists offered for picking. The fixture gives the user a
 * name full of HTML special characters and an id with a space and a slash. That way the same data
 * shows which outputs escape HTML, which percent-encode and which pass text through unchanged. The
 * picker and phone-contact tests feed plain contact records and read back the order and the fields
 * the functions keep.
 */
#include "rezuraviziz/foundationkit/MivoSharing.h"
#include "rezuraviziz/people/Invitations.h"
#include "tests/people/PeopleFixtures.h"

class InvitationsTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        // The name carries <, >, & and double quotes, so each output can be checked for whether it
        // escapes them or keeps them raw.
        me->setName(QStringLiteral("Ann <b>&\"Co\""));
        // Both the space and the slash must be percent-encoded in links: "9 9/x" becomes
        // "9%209%2Fx" in the expected URLs below.
        me->setObjectId(QStringLiteral("9 9/x"));
    }
};

TEST_F(InvitationsTest, LinksAreOnTheWebHostWithEncodedIds)
{
    EXPECT_EQ(MivoInvitationLink("9 9/x"), service.baseUrl() + "/addMe/9%209%2Fx");
    EXPECT_EQ(MivoOpenInvitationLink("42"), service.baseUrl() + "/addMeOpen/42");
    // The text message embeds the name unescaped, unlike the mail body, while its link keeps the
    // encoded id.
    EXPECT_EQ(MivoInvitationTextMessage(), "Add me on Kelmora - Ann <b>&\"Co\" - " + service.baseUrl() + "/addMe/9%209%2Fx");
    // Recipients are joined with commas, and each space in the numbers and body is
    // percent-encoded. The & in the body becomes %26, so it is not read as a query separator.
    EXPECT_EQ(services::TextMessageComposer::smsUrl({"+41 79 1", "555"}, "hi & bye").toString(QUrl::FullyEncoded).toStdString(),
              std::string("sms:+41%2079%201,555?body=hi%20%26%20bye"));
}

TEST_F(InvitationsTest, TheMailFillsTheTemplateEscapedAndFacebookAddressesGetPlainText)
{
    // Every occurrence of a placeholder is replaced, not just the first. The name is HTML-escaped,
    // while the id is percent-encoded, so the quote in a"b becomes %22 rather than &quot;.
    const QString filled = MivoFillInvitationTemplate("<p>_USER_NAME_VAR_ _USER_ID_VAR_ _USER_NAME_VAR_</p>", "<script>&", "a\"b");
    EXPECT_EQ(filled, "<p>&lt;script&gt;&amp; a%22b &lt;script&gt;&amp;</p>");

    const auto mail = MivoInvitationMail("ann@example.org");
    ASSERT_TRUE(mail.has_value());
    EXPECT_EQ(mail->subject, "Add me on Kelmora");
    EXPECT_EQ(mail->recipients, QStringList({"ann@example.org"}));
    EXPECT_TRUE(mail->bodyIsHtml);
    EXPECT_TRUE(mail->body.contains("Ann &lt;b&gt;&amp;&quot;Co&quot;"));
    // No placeholder may survive the fill, and the raw name must not appear, which shows the
    // template received the escaped name.
    EXPECT_FALSE(mail->body.contains("_USER_"));
    EXPECT_FALSE(mail->body.contains("<b>&"));

    // An address at facebook.com gets a plain-text body with the open-invitation link instead of
    // the HTML template.
    const auto facebook = MivoInvitationMail("ann@facebook.com");
    ASSERT_TRUE(facebook.has_value());
    EXPECT_FALSE(facebook->bodyIsHtml);
    EXPECT_EQ(facebook->body, "Kelmora is a fast and beautiful way to share videos. Download the free iPhone app: "
                                  + service.baseUrl() + "/addMeOpen/9%209%2Fx");
    // The domain is compared exactly, so the upper-case spelling is treated like any other address
    // and gets HTML.
    EXPECT_TRUE(MivoInvitationMail("ann@FACEBOOK.com")->bodyIsHtml) << "the rule is case-sensitive";
}

TEST_F(InvitationsTest, ThePickerListsOnlyWhatThisComputerCanSendTo)
{
    // Ann has a mobile and a mail; Bo has only a home number; Cy has a mobile and a last name
    // starting with a digit; the entry with an empty first name has both; Di has only a mail.
    const std::vector<services::ContactRecord> records = {
        person("Ann", "zoe", {{"mobile", "+1 555"}}, {"ann@example.org"}),
        person("Bo", "brown", {{"home", "+2"}}),
        person("Cy", "9lives", {{"mobile", "(555) 123-4567"}}),
        person("", "Solo", {{"mobile", "+3"}}, {"solo@example.org"}),
        person("Di", "cole", {}, {"di@example.org"}),
    };
    const auto names = [](const std::vector<MivoContact>& contacts) {
        QStringList result;
        for (const auto& c : contacts)
            result << c.lastName;
        return result;
    };
    // With mail and SMS both usable, last names come back capitalised and sorted with letters
    // before the digit-led name. Bo, whose only number is a home one, and the entry without a
    // first name are both left out.
    EXPECT_EQ(names(MivoPickerContacts(records, true, true)), QStringList({"Cole", "Zoe", "9lives"}));
    // Without SMS, only contacts with a mail stay, so Cy drops out.
    EXPECT_EQ(names(MivoPickerContacts(records, true, false)), QStringList({"Cole", "Zoe"})) << "no numbers without SMS";
    // An accented letter typed as a letter and its accent sorts where the same letter written whole does.
    const std::vector<services::ContactRecord> accented = {
        person("Ed", QStringLiteral("E\u0301zra"), {}, {"ed@example.org"}),
        person("Al", QStringLiteral("\u00C9a"), {}, {"al@example.org"}),
    };
    // The two spellings of É are different code points, yet "Éa" must still come before "Ézra".
    EXPECT_EQ(names(MivoPickerContacts(accented, true, true)).front(), QStringLiteral("\u00C9a"));
    // Without mail, contacts with a mobile remain but their mail lists are emptied, so Ann's entry
    // (last name Zoe) carries no addresses.
    const auto withoutMail = MivoPickerContacts(records, false, true);
    EXPECT_EQ(names(withoutMail), QStringList({"Zoe", "9lives"}));
    EXPECT_TRUE(withoutMail.front().emails.isEmpty());

    // The first picker contact is turned into the payload sent to the server, with the given state
    // string.
    const auto data = ServerFriendData::fromContact(MivoPickerContacts(records, true, true).front(), "Sent");
    const QJsonObject json = data.toJson();
    // QJsonObject keeps its keys sorted, so this pins the exact set of fields sent.
    EXPECT_EQ(json.keys(), QStringList({"emails", "firstName", "lastName", "phoneNumbers", "state"}));
    EXPECT_EQ(json.value("state").toString(), "Sent");
}

TEST_F(InvitationsTest, PhoneContactsAreOnePerMobileNumberSortedByFullName)
{
    // Zoe has two mobiles with a home number between them, and no picture data.
    auto two = person("Zoe", "adler", {{"mobile", "+1"}, {"home", "+9"}, {"mobile", "+2"}});
    two.pictureData = QByteArray();
    const std::vector<services::ContactRecord> records = {
        person("bob", "Young", {{"mobile", "+5"}}),
        two,
        person("", "Lastonly", {{"mobile", "+6"}}),
        person("", "", {{"mobile", "+7"}}),
    };
    const auto contacts = MivoPhoneContacts(records, true);
    QStringList rows;
    for (const auto& c : contacts)
        rows << c.firstName + " " + c.lastName + " " + c.phoneNumber;
    // There is one row per mobile number, with home numbers dropped and the nameless contact left
    // out. Rows are ordered by the full name as plain text: " Lastonly" starts with a space and
    // comes first, and the upper-case Z of Zoe sorts before the lower-case b of bob.
    EXPECT_EQ(rows, QStringList({" Lastonly +6", "Zoe Adler +1", "Zoe Adler +2", "bob Young +5"}));
    EXPECT_EQ(contacts.front().searchStrings.size(), 4);
    // Without a text-message handler no phone row is produced at all.
    EXPECT_TRUE(MivoPhoneContacts(records, false).empty()) << "no numbers without a text-message handler";
}
