/*
 * Pins down the app's text helpers for tags, user names, captions, links, counts, placeholders,
 * ages and service timestamps. Most tests are tables of input and expected output, walked in a
 * loop with SCOPED_TRACE naming the failing row. The age tests run on a fixture whose clock()
 * gives the reference time. That fixture also empties the age-text caches after each test, so one
 * test's cached strings never reach the next. The date tests check both a formatter built on
 * demand and the one each thread keeps.
 */
#include "rezuraviziz/AppUtils/MivoText.h"
#include "tests/support/AppTest.h"

#include <QThread>

#include <thread>

TEST(Tags, ParseSplitsAtSeparatorsAndDropsForbiddenCharacters)
{
    struct Case {
        QString text;
        QStringList tags;
    };
    // Runs of separators count as one and a hash is dropped like any other forbidden character,
    // even inside a word. Duplicates are kept. An input with nothing left yields an empty list, as
    // the null string does.
    const Case cases[] = {
        {"sun, sea;;#beach  fun", {"sun", "sea", "beach", "fun"}},
        {"", {}},
        {QString(), {}},
        {" ,;, ;\t\n", {}},
        {"#a#b", {"ab"}},
        {"x/y", {"xy"}},
        {"dup dup", {"dup", "dup"}},
        {"caf\u00e9\u3000\u00fcber", {"caf\u00e9", "\u00fcber"}},   // an ideographic space separates too
        {"@#$%", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MivoParseTags(c.text), c.tags);
    }
}

TEST(Tags, JoiningCleansEachTagAndKeepsItsPlace)
{
    struct Case {
        QStringList tags;
        QString joined, hashtags, commas;
    };
    // A tag that cleans to nothing keeps its slot: {a, #, b} joins as "a  b", with two spaces
    // around the empty middle. The hashtag form writes that slot as a bare hash. The comma form
    // keeps every tag uncleaned, so "sun!" survives only there.
    const Case cases[] = {
        {{"a", "#", "b"}, "a  b", "#a # #b", "a,#,b"},
        {{"x", "x"}, "x x", "#x #x", "x,x"},
        {{"sun!", "se@a"}, "sun sea", "#sun #sea", "sun!,se@a"},
        {{}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags.join('|').toStdString());
        EXPECT_EQ(MivoJoinTags(c.tags), c.joined);
        EXPECT_EQ(MivoJoinHashtags(c.tags), c.hashtags);
        EXPECT_EQ(MivoJoinTagsWithCommas(c.tags), c.commas);
    }
    EXPECT_EQ(MivoGetDefaultTags(), QStringList({"kelmora", "gif"}));
}

TEST(Names, CleanUserNameNeedsTwoRealCharacters)
{
    struct Case {
        QString name, cleaned;
    };
    // A name survives only if it keeps two real characters once punctuation is stripped. "J."
    // keeps one and falls back to the stock name. "Ann-Marie O'Neil!" loses only its final "!",
    // because hyphens and apostrophes inside a name stay.
    const Case cases[] = {
        {"J.", "An Unknown User"},
        {"Jo", "Jo"},
        {"@@", "An Unknown User"},
        {"a b", "a b"},
        {"_-.'  ", "An Unknown User"},
        {"Ann-Marie O'Neil!", "Ann-Marie O'Neil"},
        {"", "An Unknown User"},
        {QString(), "An Unknown User"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(MivoCleanUserName(c.name), c.cleaned);
    }
}

TEST(Captions, DefaultCaptionsSayNothingOfTheirOwn)
{
    // The service address is set first because a caption equal to the service's host, in any
    // letter case, also counts as default.
    ScopedSetting service("serviceUrl", QStringLiteral("https://www.kelmora.com"));
    struct Case {
        QString caption;
        bool isDefault;
    };
    // Bare single words the app treats as stock, empty or null captions and the host name are
    // default. Added punctuation or a second word makes the caption the user's own.
    const Case cases[] = {
        {"CINE", true}, {"Short", true}, {"", true}, {QString(), true}, {"WWW.Kelmora.com", true},
        {"Cine!", false}, {"My cine", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(MivoIsDefaultCaption(c.caption), c.isDefault);
    }
}

TEST(Texts, CutToLengthNeverSplitsACharacter)
{
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");   // one character, two UTF-16 units
    struct Case {
        QString text;
        int units;
        QString kept;
    };
    // Limits count UTF-16 units. For "abc" plus a two-unit character with a limit of 4, the cut
    // would leave half a surrogate pair, so the whole pair goes and "abc" remains. A limit of 0
    // keeps nothing.
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"abcd", 4, "abcd"},
        {"ab", 4, "ab"},
        {"abc" + smile, 4, "abc"},           // the cut would fall inside the pair: the pair goes
        {"ab" + smile + "c", 4, "ab" + smile},
        {smile, 1, ""},
        {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " to " + std::to_string(c.units));
        EXPECT_EQ(MivoCutToLength(c.text, c.units), c.kept);
    }
}

TEST(Links, NormalizeTrimsAndAddsASchemeOnlyWhereThereIsNone)
{
    struct Case {
        QString text, url;
    };
    const Case cases[] = {
        {"  www.example.com\t", "http://www.example.com"},
        {"example.org/path/x", "http://example.org/path/x"},
        {" http://example.com/a ", "http://example.com/a"},
        {"https://secure.example.com/x", "https://secure.example.com/x"},
        {"HTTPS://Example.com", "HTTPS://Example.com"},
        {"\u00a0example.com", "http://example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MivoNormalizeUrl(c.text), c.url);
    }
}

TEST(Links, UrlPatternFindsTheLinksTheViewsMakeTappable)
{
    const QRegularExpression pattern(MivoGetUrlRegex());
    EXPECT_EQ(pattern.match("see https://kelmora.com/x now").captured(0), "https://kelmora.com/x");
    EXPECT_EQ(pattern.match("at WWW.Example.ORG").captured(0), "WWW.Example.ORG");
    // A trailing full stop is left out of the match, so sentence punctuation does not become part
    // of the link.
    EXPECT_EQ(pattern.match("try example.com/path.").captured(0), "example.com/path");
    EXPECT_FALSE(pattern.match("no link here").hasMatch());
}

TEST(Counts, FormatCountIsCompactAboveTenThousand)
{
    // Below 10000 the number is printed whole. From 10000 on it is truncated, not rounded, to
    // thousands, and from a million to millions: 12999 gives 12k, 1500000 gives 1m and the largest
    // int gives 2147m.
    const std::pair<int, const char*> cases[] = {
        {0, "0"}, {-5, "-5"}, {9999, "9999"}, {10000, "10k"}, {12999, "12k"}, {999999, "999k"},
        {1000000, "1m"}, {1500000, "1m"}, {2147483647, "2147m"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(MivoFormatCount(count), text) << count;
    EXPECT_EQ(MivoGetPluralSuffix(1), "");
    // The singular suffix must be empty yet not null.
    EXPECT_FALSE(MivoGetPluralSuffix(1).isNull());
    for (int count : {0, -1, 2})
        EXPECT_EQ(MivoGetPluralSuffix(count), "s");
}

TEST(Texts, FormatFillsPlaceholdersInOrder)
{
    // Both %d and %@ take the next argument in order, and %% yields one percent sign. A
    // placeholder with no argument left becomes empty, as the last line shows.
    EXPECT_EQ(MivoFormatText("%d%@ ago", {"5", "m"}), "5m ago");
    EXPECT_EQ(MivoFormatText("Send a message to %@", {"Ann"}), "Send a message to Ann");
    EXPECT_EQ(MivoFormatText("100%% of %d", {"3"}), "100% of 3");
    EXPECT_EQ(MivoFormatText("%@ %@", {"only"}), "only ");
}

namespace {

// Fixture for the age texts. Releasing the caches in TearDown keeps a string cached by one test
// from being returned in the next.
class AgeTextTest : public AppTest {
protected:
    void TearDown() override
    {
        MivoReleaseAgoStringCaches();
        AppTest::TearDown();
    }
    // Returns the date the given number of seconds before the fixture clock's now. A negative age
    // gives a future date.
    QDateTime ago(double seconds) { return clock().currentDateTime().addMSecs(qint64(-seconds * 1000)); }
};

}

TEST_F(AgeTextTest, BothFormsFollowTheirTables)
{
    struct Case {
        double age;
        const char* redux;
        const char* brief;
    };
    // The long form counts a month as 2592000 s (30 days) and a year as 31104000 s (360 days). The
    // short form never goes past days, so one second under a year reads "11 months ago" and
    // "359d". Ages under a minute, and future dates, read "Just now".
    const Case cases[] = {
        {0, "Just now", "0s"},
        {-30, "Just now", "0s"},   // a date in the future
        {59.9, "Just now", "59s"},
        {60, "1 minute ago", "1m"},
        {150, "2 minutes ago", "2m"},
        {3600, "1 hour ago", "1h"},
        {86399, "23 hours ago", "23h"},
        {86400, "1 day ago", "1d"},
        {2592000, "1 month ago", "30d"},
        {31103999, "11 months ago", "359d"},
        {31104000, "1 year ago", "360d"},
        {3 * 31104000.0, "3 years ago", "1080d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(MivoGetReduxAgoStringFromDate(ago(c.age)), c.redux);
        EXPECT_EQ(MivoGetAgoStringFromDate(ago(c.age)), c.brief);
    }
    // An invalid date gives an empty text in both forms.
    EXPECT_EQ(MivoGetReduxAgoStringFromDate(QDateTime()), "");
    EXPECT_EQ(MivoGetAgoStringFromDate(QDateTime()), "");
}

TEST_F(AgeTextTest, TextsAreCachedPerWholeSecondUntilReleased)
{
    // 125.2 and 125.7 seconds fall in the same whole second, so the second call gets the cached
    // string and both share one buffer.
    const QString first = MivoGetReduxAgoStringFromDate(ago(125.2));
    const QString second = MivoGetReduxAgoStringFromDate(ago(125.7));
    EXPECT_EQ(first.constData(), second.constData());

    // After the release the text is made anew: equal in content, but in a new buffer.
    MivoReleaseAgoStringCaches();
    const QString remade = MivoGetReduxAgoStringFromDate(ago(125.2));
    EXPECT_EQ(remade, first);
    EXPECT_NE(remade.constData(), first.constData());
}

TEST(ServerDates, ParseTheServiceTimestamps)
{
    // Offsets written as +hhmm, +hh:mm or Z are all accepted and turn into the same UTC instant.
    const MivoDateFormatter formatter = MivoCreateDateFormatter();
    const QDateTime expected(QDate(2013, 5, 1), QTime(17, 3, 12), Qt::UTC);
    EXPECT_EQ(formatter.dateFromString("2013-05-01T17:03:12+0000"), expected);
    EXPECT_EQ(formatter.dateFromString("2013-05-01T19:03:12+0200"), expected);
    EXPECT_EQ(formatter.dateFromString("2013-05-01T09:03:12-08:00"), expected);
    EXPECT_EQ(formatter.dateFromString("2013-05-01T17:03:12Z"), expected);
    // Rejected forms: a space instead of T, an impossible day, no offset, fractional seconds, hour
    // 24 and an offset past 24 hours.
    for (const char* bad : {"", "2013-05-01 17:03:12+0000", "2013-02-30T10:00:00+0000", "2013-05-01T17:03:12",
                            "2013-05-01T17:03:12.500+0000", "2013-05-01T24:00:00+0000", "2013-05-01T17:03:12+2500"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(formatter.dateFromString(bad).isValid());
    }
    // Output is written in UTC with +0000, whatever offset the input carried. An invalid date
    // gives a null string.
    EXPECT_EQ(formatter.stringFromDate(expected.toOffsetFromUtc(3600)), "2013-05-01T17:03:12+0000");
    EXPECT_TRUE(formatter.stringFromDate(QDateTime()).isNull());
}

TEST(ServerDates, EachThreadHasItsOwnFormatter)
{
    // Repeated calls on one thread return the same object. Another thread gets its own formatter
    // and parses with it; join() comes before its results are read.
    const MivoDateFormatter* mine = &MivoGetDateFormatter();
    EXPECT_EQ(&MivoGetDateFormatter(), mine);

    const MivoDateFormatter* theirs = nullptr;
    QDateTime parsed;
    std::thread other([&] {
        theirs = &MivoGetDateFormatter();
        parsed = MivoGetDateFormatter().dateFromString("2020-02-29T23:59:59+0000");
    });
    other.join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(parsed, QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59), Qt::UTC));
}
