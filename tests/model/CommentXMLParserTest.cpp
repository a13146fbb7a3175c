/*
 * Checks CommentXMLParser in both directions: convertString turns a plain comment text and a list
 * of users into comment markup, and loadAndParse or readMentions read that markup back into
 * mentions with ranges. Mode 0 measures ranges in the text that keeps each @, while mode 1 builds
 * a tag-free text and measures ranges in it; setTextInAttributedLabel fills a CommentLinkLabel in
 * mode 1. Further tests fix the escaping, how Comment::normalizedText prepares text for markup,
 * which markup is refused, and what a mention gets when its range cannot be placed.
 */
#include "rezuraviziz/model/CommentXMLParser.h"

#include "rezuraviziz/model/Comment.h"
#include "tests/model/ModelFixtures.h"
#include "tests/model/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Users = std::vector<std::shared_ptr<AppUser>>;

// Records what filling a label does to it.
struct RecordingLabel final : CommentLinkLabel {
    // The last text passed to setText.
    QString text;
    // The colour from the last setLinkAttributes call; the font passed with it is ignored.
    QColor linkColor;
    // Every link added, in call order, with its target URL and its range.
    std::vector<std::pair<QUrl, TextRange>> links;

    // A fixed font, returned to anyone who asks the label for one.
    QFont font() const override { return QFont(QStringLiteral("Sans"), 13); }
    void setLinkAttributes(const QColor& color, const QFont&) override { linkColor = color; }
    void setText(const QString& shown) override { text = shown; }
    void addLinkToURL(const QUrl& url, TextRange range) override { links.emplace_back(url, range); }
};

// Parses in the default mode a comment that holds only markup and no text.
std::vector<CommentMention> mentionsOf(const QString& xml)
{
    Comment comment;
    comment.setTextXML(xml);
    CommentXMLParser().loadAndParse(comment);
    return comment.userMentions();
}

}

TEST(CommentXMLParser, WritesTheTextWithTheFirstMatchOfEachMentionMarked)
{
    // bo and al share id 1, so the expected markup shows that the id and the name are written
    // separately for each user.
    const auto bob = makeUser("7", "Bob");
    const auto bo = makeUser("1", "Bo");
    const auto al = makeUser("1", "Al");
    const auto oneil = makeUser("3", "O'Neil");
    struct Case {
        const char* text;
        Users users;
        const char* markup;
    };
    // Each user replaces the first @name not yet replaced, matched without regard to case, and is
    // written with the name as stored. A user given once replaces one occurrence, so the second
    // @al stays plain; given twice, both are replaced. &, <, > and the double quote become
    // entities, and the apostrophe becomes &#x27;. A name without @ is never matched, and a user
    // with an empty name leaves a lone @ as it is.
    const Case cases[] = {
        {"hi @bob & you", {bob}, "<comment>hi <user id='7'>Bob</user> &amp; you</comment>"},
        {"", {}, "<comment></comment>"},
        {"a<b \"q\" >", {}, "<comment>a&lt;b &quot;q&quot; &gt;</comment>"},
        {"hey @o'neil", {oneil}, "<comment>hey <user id='3'>O&#x27;Neil</user></comment>"},
        // A plain substring search, not bounded at word ends.
        {"@Bob", {bo}, "<comment><user id='1'>Bo</user>b</comment>"},
        {"@al and @al", {al}, "<comment><user id='1'>Al</user> and @al</comment>"},
        {"@al and @al", {al, al}, "<comment><user id='1'>Al</user> and <user id='1'>Al</user></comment>"},
        {"hi @nobody, al", {bob, al}, "<comment>hi @nobody, al</comment>"},
        {"#sun @bob #sea", {bob}, "<comment>#sun <user id='7'>Bob</user> #sea</comment>"},
        {"@ @bob", {makeUser("9", ""), bob}, "<comment>@ <user id='7'>Bob</user></comment>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CommentXMLParser::convertString(c.text, c.users), c.markup);
    }
}

TEST(CommentXMLParser, EscapesTheUserIdSoItCannotLeaveItsAttribute)
{
    // The id holds quotes, an angle bracket and tags of its own.
    const auto sly = makeUser("1' x='2'><b>", "Sly");
    const QString markup = CommentXMLParser::convertString("@sly", {sly});
    // Every quote and angle bracket in the id becomes an entity, so the attribute value ends at
    // the closing quote that convertString writes.
    EXPECT_EQ(markup, "<comment><user id='1&#x27; x=&#x27;2&#x27;&gt;&lt;b&gt;'>Sly</user></comment>");

    // Reading the markup back decodes the entities into the original id, and the range 0,4 covers
    // @Sly.
    const auto mentions = mentionsOf(markup);
    ASSERT_EQ(mentions.size(), 1u);
    EXPECT_EQ(mentions[0].userId, sly->objectId());
    EXPECT_EQ(mentions[0].range, (TextRange {0, 4}));
}

TEST(CommentXMLParser, ReadsMentionRangesInEitherText)
{
    struct Case {
        const char* text;
        Users users;
        std::vector<CommentMention> plainTextMentions;   // mode 0: ranges in the text that keeps each "@"
        const char* tagFreeText;
        std::vector<CommentMention> tagFreeMentions;     // mode 1
    };
    // In the first case, mode 0 places @bob at 3 with length 4, while mode 1 drops the @, so Bob
    // starts at 3 and is 3 long. In the second case, each @ removed before a mention moves it left
    // by one, so Bo goes from 8 to 7.
    const Case cases[] = {
        {"hi @bob & you", {makeUser("7", "Bob")}, {{"7", TextRange {3, 4}, "Bob"}}, "hi Bob & you", {{"7", TextRange {3, 3}, "Bob"}}},
        {"@Al and @Bo",
         {makeUser("1", "Al"), makeUser("2", "Bo")},
         {{"1", TextRange {0, 3}, "Al"}, {"2", TextRange {8, 3}, "Bo"}},
         "Al and Bo",
         {{"1", TextRange {0, 2}, "Al"}, {"2", TextRange {7, 2}, "Bo"}}},
        // Ranges count UTF-16 units: the emoji before the mention is two of them.
        {"\U0001F600 @al", {makeUser("5", "Al")}, {{"5", TextRange {3, 3}, "Al"}}, "\U0001F600 Al", {{"5", TextRange {3, 2}, "Al"}}},
        {"a<b #sun", {}, {}, "a<b #sun", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Comment comment;
        comment.setText(c.text);
        // Builds textXML from the text just set, so the markup and the text agree for the parse
        // that follows.
        comment.setXMLWithMentions(c.users);

        CommentXMLParser().loadAndParse(comment);
        EXPECT_EQ(comment.userMentions(), c.plainTextMentions);
        // Each mode 0 range starts on an @ in the comment's own text.
        for (const CommentMention& mention : comment.userMentions())
            EXPECT_TRUE(comment.text().mid(mention.range->location, mention.range->length).startsWith('@'));

        // A second parser in mode 1 replaces the comment's mentions with ranges into finalString.
        CommentXMLParser tagFree;
        tagFree.setMode(1);
        tagFree.loadAndParse(comment);
        EXPECT_EQ(tagFree.finalString(), c.tagFreeText);
        EXPECT_EQ(comment.userMentions(), c.tagFreeMentions);
    }
}

TEST(CommentXMLParser, AMentionWhoseRangeDoesNotCoverItsNameInTheTextLinksNothing)
{
    struct Case {
        const char* text;
        const char* markup;
        std::vector<std::optional<TextRange>> ranges;
    };
    // In the first case the markup's text is x, three line breaks, then @Al@Bo, so Al's range
    // starts at 4, where the comment text holds @bo, and Bo's range starts at 7, past the end of
    // the text; both are dropped. Matching ignores case (@AL) and needs the name only as a prefix
    // (@Alf). Without the @ in the text the range is dropped too.
    const Case cases[] = {
        // Another client's copy lost the line breaks the markup kept: "@bo" would open Al.
        {"x@al@bo", "<comment>x\n\n\n<user id='1'>Al</user><user id='2'>Bo</user></comment>", {std::nullopt, std::nullopt}},
        {"x @al @bo", "<comment>x <user id='1'>Al</user> <user id='2'>Bo</user></comment>", {TextRange {2, 3}, TextRange {6, 3}}},
        {"hi @AL", "<comment>hi <user id='1'>Al</user></comment>", {TextRange {3, 3}}},
        {"hi @Alf", "<comment>hi <user id='1'>Al</user>f</comment>", {TextRange {3, 3}}},
        {"hi Al", "<comment>hi <user id='1'>Al</user></comment>", {std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Comment comment;
        comment.setText(c.text);
        comment.setTextXML(c.markup);
        CommentXMLParser().loadAndParse(comment);
        std::vector<std::optional<TextRange>> ranges;
        for (const CommentMention& mention : comment.userMentions())
            ranges.push_back(mention.range);
        EXPECT_EQ(ranges, c.ranges);
    }
}

TEST(Comment, NormalizedTextIsOneLineThatMarkupCanHold)
{
    struct Case {
        QString text;
        QString normalized;
    };
    // Line and paragraph breaks, tabs and carriage returns each become one space, with a CRLF pair
    // giving only one; other control characters, the noncharacters U+FFFF, U+FFFE and U+FDD0, and
    // unpaired surrogates are removed, while a valid surrogate pair such as the emoji is kept.
    const Case cases[] = {
        {"x\n\n\n@al@bo", "x   @al@bo"},
        {"a\r\nb\rc\td", "a b c d"},
        {QString("one") + QChar(0x2028) + "two" + QChar(0x2029) + "three" + QChar(0x85) + "four", "one two three four"},
        {QString("a") + QChar(0x01) + "b" + QChar(0x7F) + "c" + QChar(0x9B) + "d", "abcd"},
        {QString("a") + QChar(0xFFFF) + QChar(0xFFFE) + QChar(0xFDD0) + "b", "ab"},
        {QString("a") + QChar(0xD800) + "b" + QChar(0xDC00), "ab"},
        {QString::fromUtf8("ok \xF0\x9F\x98\x80 fine"), QString::fromUtf8("ok \xF0\x9F\x98\x80 fine")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString normalized = Comment::normalizedText(c.text);
        EXPECT_EQ(normalized, c.normalized);
        // The markup of a normalised text always reads, mentions and all.
        const auto al = makeUser("1", "Al");
        // Appends a mention so the check covers markup that holds a user element; readMentions is
        // expected to return a value for every case.
        EXPECT_TRUE(CommentXMLParser().readMentions(CommentXMLParser::convertString(normalized + " @al", {al})).has_value());
    }
}

TEST(CommentXMLParser, RefusesMarkupItDoesNotRead)
{
    // The x characters alone are maxMarkupSize long, so the tags push the markup past the limit.
    const QString tooLong = "<comment><user id='1'>Al</user>" + QString(CommentXMLParser::maxMarkupSize, 'x') + "</comment>";
    // Refused: a bare &, a missing closing >, an entity outside XML's own set, any DOCTYPE whether
    // it declares an entity or names an external one, markup over the size limit, and an empty or
    // null string.
    const QString cases[] = {
        "<comment><user id='1'>Al</user> & you</comment>",   // a raw "&" left in an old text
        "<comment><user id='1'>Al</user></comment",
        "<comment><user id='1'>Al</user>&nbsp;</comment>",
        "<!DOCTYPE comment [<!ENTITY boom 'x'>]><comment><user id='1'>Al</user>&boom;</comment>",
        "<!DOCTYPE comment SYSTEM 'file:///etc/passwd'><comment><user id='1'>Al</user></comment>",
        tooLong,
        "",
        QString(),
    };
    for (const QString& xml : cases) {
        SCOPED_TRACE(xml.left(80).toStdString());
        Comment comment;
        // An existing mention shows that loadAndParse clears old mentions when it refuses the
        // markup.
        comment.setUserMentions({{"old", TextRange {0, 1}, "Old"}});
        comment.setTextXML(xml);
        CommentXMLParser().loadAndParse(comment);
        EXPECT_TRUE(comment.userMentions().empty());
    }
}

TEST(CommentXMLParser, GivesAnElementWithoutIdNeitherIdNorRange)
{
    // Bo's range starts at 11: hi and its space take 3, the unlinked @Al takes 3, and the text "
    // and " takes 5.
    const auto mentions = mentionsOf("<comment>hi <user>Al</user> and <user id='2'>Bo</user></comment>");
    ASSERT_EQ(mentions.size(), 2u);
    EXPECT_TRUE(mentions[0].userId.isNull());
    EXPECT_FALSE(mentions[0].range.has_value());
    // The "@" of the unlinked mention still counts in the plain text.
    EXPECT_EQ(mentions[1], (CommentMention {"2", TextRange {11, 3}, "Bo"}));
}

TEST(CommentXMLParser, FillsALabelWithTheTagFreeTextAndUserLinks)
{
    const QColor linkColor(12, 34, 56);
    CommentXMLParser parser;
    // Records what the parser hands to the label.
    RecordingLabel label;
    parser.setTextInAttributedLabel(label, "<comment>hi <user id='7'>Bob</user> &amp; <user>Al</user></comment>",
                                    linkColor);
    // Filling a label leaves the parser in mode 1, so the label gets the tag-free text.
    EXPECT_EQ(parser.mode(), 1);
    EXPECT_EQ(label.text, "hi Bob & Al");
    EXPECT_EQ(label.linkColor, linkColor);   // the caller's colour
    // Only the element with an id becomes a link; Al, without one, stays plain text.
    ASSERT_EQ(label.links.size(), 1u);
    // The link is the user URL ending in the id, and its range 3,3 covers Bob in the tag-free
    // text.
    EXPECT_EQ(label.links[0].first, QUrl("kelmora://user/7"));
    EXPECT_EQ(label.links[0].second, (TextRange {3, 3}));

    // A second fill starts from an empty text; a broken markup shows what was read before the error, unlinked.
    RecordingLabel broken;
    // The bare & stops the parse after hi Bob has been read.
    parser.setTextInAttributedLabel(broken, "<comment>hi <user id='7'>Bob</user> & you</comment>", linkColor);
    EXPECT_TRUE(broken.text.startsWith("hi Bob")) << broken.text.toStdString();
    EXPECT_TRUE(broken.links.empty());

    RecordingLabel odd;
    // The / and ? in the id are percent-encoded in the path, so the id stays one path segment and
    // adds no query.
    parser.setTextInAttributedLabel(odd, "<comment><user id='a/b?c'>X</user></comment>", linkColor);
    ASSERT_EQ(odd.links.size(), 1u);
    EXPECT_EQ(odd.links[0].first.host(), "user");
    EXPECT_EQ(odd.links[0].first.path(QUrl::FullyEncoded), "/a%2Fb%3Fc");
}
