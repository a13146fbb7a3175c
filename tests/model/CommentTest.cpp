/*
 * Checks how Comment is built from service JSON objects and arrays, how it finds hashtags in its
 * text, how it archives and copies itself, and how it behaves when one thread writes while another
 * reads. Each test builds comments through the static factories or the setters, then reads the
 * getters back. Together they fix which JSON keys are required, which properties survive a round
 * trip or a copy, and which values are worked out once and then cached. Helpers such as
 * parseObject, makeUser, archiveRoundTrip and runUntil come from the included fixtures header.
 */
#include "rezuraviziz/model/Comment.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/model/ModelFixtures.h"
#include "tests/model/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>

namespace {

// Adds nothing to ModelTest; it only gives the tests in this file their own suite name.
class CommentTest : public ModelTest {};

// A JSON member rather than a whole object, spliced into cases with QString::arg, so every case
// that uses it names a commenter with id 42.
const char* const userJSON = R"("user": {"id": "42", "name": "Ada"})";

}

TEST_F(CommentTest, ReadsTheServiceCommentObject)
{
    // One JSON input and what commentFromJSON should give for it; made says whether a comment
    // comes back at all, and text and attachedId are checked only when it does.
    struct Case {
        const char* name;
        QString json;
        bool made;
        const char* text;
        const char* attachedId;   // nullptr: no attached cine
    };
    // Together the cases show that created_at and a non-null user are required, and that an empty
    // commentString is accepted only when cine_id attaches a Rezuraviziz. In the full case, text()
    // is expected to be niceview, so the line break in commentString is dropped rather than turned
    // into a space.
    const Case cases[] = {
        {"full", QString(R"({%1, "id": 9007199254740993, "created_at": "2013-05-01T17:03:12+0000",
                             "commentString": "nice\nview", "comment_string_xml": "<comment>nice view</comment>"})").arg(userJSON),
         true, "niceview", nullptr},
        {"no date", QString(R"({%1, "id": "1", "commentString": "hi"})").arg(userJSON), false, "", nullptr},
        {"empty text with cine", QString(R"({%1, "id": "1", "created_at": "2013-05-01T17:03:12+0000",
                                             "commentString": "", "cine_id": 77})").arg(userJSON),
         true, "", "77"},
        {"empty text", QString(R"({%1, "id": "1", "created_at": "2013-05-01T17:03:12+0000", "commentString": ""})").arg(userJSON),
         false, "", nullptr},
        {"no user", R"({"id": "1", "created_at": "2013-05-01T17:03:12+0000", "commentString": "hi"})", false, "", nullptr},
        {"null user", R"({"user": null, "created_at": "2013-05-01T17:03:12+0000", "commentString": "hi"})", false, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto comment = Comment::commentFromJSON(parseObject(c.json));
        // ASSERT_EQ ends the whole test at the first case whose outcome differs, so no later line
        // reads through a null comment.
        ASSERT_EQ(comment != nullptr, c.made);
        if (!comment)
            continue;
        // Every accepted case embeds userJSON, so the commenter always carries id 42.
        EXPECT_EQ(comment->commenter()->objectId(), "42");
        EXPECT_EQ(comment->text(), c.text);
        EXPECT_EQ(comment->attachedRezuraviziz() != nullptr, c.attachedId != nullptr);
        if (c.attachedId) {
            // A numeric cine_id gives a Rezuraviziz whose id is that number written as a string
            // and whose name is Cine.
            EXPECT_EQ(comment->attachedRezuraviziz()->objectId(), c.attachedId);
            EXPECT_EQ(comment->attachedRezuraviziz()->name(), "Cine");
        }
    }

    // Parses the first case again to check fields that the table does not hold.
    const auto full = Comment::commentFromJSON(parseObject(cases[0].json));
    EXPECT_EQ(full->objectId(), "9007199254740993");   // an id sent as a number keeps every digit
    EXPECT_EQ(full->textXML(), "<comment>nice view</comment>");
    // The +0000 offset in created_at gives 17:03:12 UTC on the same day.
    EXPECT_EQ(full->createdAt(), QDateTime(QDate(2013, 5, 1), QTime(17, 3, 12), Qt::UTC));

    // A commenter given by the caller is used whatever "user" says.
    const auto given = makeUser("5", "Bo");
    // Compared as pointers, so the given shared_ptr itself is stored as the commenter.
    EXPECT_EQ(Comment::commentFromJSON(parseObject(cases[0].json), given)->commenter(), given);
}

TEST_F(CommentTest, ReadsArraysOfComments)
{
    // good has no id, so an id is not needed for a comment to be made.
    const QJsonObject good = parseObject(QString(R"({%1, "created_at": "2013-05-01T17:03:12+0000", "commentString": "a"})").arg(userJSON));
    EXPECT_TRUE(Comment::commentsFromJSONArray(QJsonArray()).empty());
    // An object given where an array is expected yields no comments, not one.
    EXPECT_TRUE(Comment::commentsFromJSONArray(good).empty());
    // The number 3 and the empty object are skipped, leaving the two copies of good; equal entries
    // are not merged.
    const auto comments = Comment::commentsFromJSONArray(QJsonArray {good, 3, QJsonObject(), good});
    EXPECT_EQ(comments.size(), 2u);
}

TEST_F(CommentTest, FindsHashtagsWithUTF16Ranges)
{
    // Tags and ranges are expected in the order they appear, each range a start and a length in
    // UTF-16 code units.
    struct Case {
        const char* text;
        QStringList tags;
        std::vector<TextRange> ranges;
    };
    const Case cases[] = {
        // #a is too short, #sun! and ##x hold forbidden characters; a dot is allowed.
        {"#a #sun #sun! #sea. ##x", {"#sun", "#sea."}, {{3, 4}, {14, 5}}},
        {"#sun and #sun", {"#sun", "#sun"}, {{0, 4}, {9, 4}}},
        {"\U0001F600 #sun", {"#sun"}, {{3, 4}}},
        {"caf\u00E9 #cr\u00E8me\u00A0x", {"#cr\u00E8me"}, {{5, 6}}},
        {"no tags # here", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A null commenter is accepted, since the tag search needs only the text.
        auto comment = Comment::commentWithCommenter(nullptr);
        comment->setText(c.text);
        EXPECT_EQ(comment->allTags(), c.tags);
        EXPECT_EQ(comment->allTagRanges(), c.ranges);
    }

    // Found once and kept.
    auto comment = Comment::commentWithCommenter(nullptr);
    comment->setText("#one");
    EXPECT_EQ(comment->allTags(), QStringList {"#one"});
    comment->setText("#two");
    // The second setText does not clear the list cached by the first allTags call.
    EXPECT_EQ(comment->allTags(), QStringList {"#one"});
}

TEST_F(CommentTest, ArchivesAndCopiesItsKeys)
{
    const auto commenter = makeUser("42", "Ada");
    auto replied = Comment::commentWithCommenter(commenter);
    replied->setText("first");
    auto comment = Comment::commentWithCommenter(commenter);
    comment->setObjectId("c1");
    comment->setText("hi @bo #sun");
    // setXMLWithMentions builds textXML from the current text, so it has to come after setText;
    // @bo is matched to the user named Bo, as the expected textXML below shows.
    comment->setXMLWithMentions({makeUser("2", "Bo")});
    comment->setCreatedAtString("2013-05-01T17:03:12+0000");
    comment->setIsTitle(true);
    comment->setLocalId("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    auto attached = std::make_shared<Rezuraviziz>();
    attached->setObjectId("77");
    comment->setAttachedRezuraviziz(attached);
    // setRepliedComment stores a distinct object holding the same text, as the two checks below
    // show.
    comment->setRepliedComment(replied);
    // Cached users and the cell height info are set only to show that neither survives archiving
    // or copying.
    comment->setCachedUsers({commenter});
    comment->setCommentReduxCellViewHeightInfo({20, 40});
    // Caches the tags before the copy is made; the last check shows that the copy does not carry
    // this cache over.
    EXPECT_EQ(comment->allTags(), QStringList {"#sun"});

    // The archived keys. cachedUsers, commentReduxCellViewHeightInfo and the tags are not among
    // them, which is why the restored comment has them empty.
    EXPECT_EQ(comment->baseObjectPropertiesToSerialize(),
              (QStringList {"objectId", "text", "textXML", "createdAt", "commenter", "repliedComment", "isTitle",
                            "attachedRezuraviziz", "createdAtString", "localId"}));
    EXPECT_NE(comment->repliedComment(), replied);   // kept as a copy
    EXPECT_EQ(comment->repliedComment()->text(), "first");

    // The decoded comment and copy() are held to the same expectations below.
    const auto restored = archiveRoundTrip(*comment);
    ASSERT_TRUE(restored);
    const auto copy = comment->copy();
    for (const auto& other : {restored, copy}) {
        EXPECT_EQ(other->objectId(), "c1");
        EXPECT_EQ(other->text(), comment->text());
        // textXML comes back exactly as built, with the mentioned user's id in a single-quoted
        // attribute.
        EXPECT_EQ(other->textXML(), "<comment>hi <user id='2'>Bo</user> #sun</comment>");
        EXPECT_EQ(other->createdAtString(), comment->createdAtString());
        EXPECT_EQ(other->createdAt(), comment->createdAt());
        EXPECT_TRUE(other->isTitle());
        EXPECT_EQ(other->localId(), "7C9E6679-7425-40DE-944B-E07FC1F90AE7");   // sent again after a relaunch with it
        EXPECT_EQ(other->commenter()->objectId(), "42");
        EXPECT_EQ(other->attachedRezuraviziz()->objectId(), "77");
        EXPECT_EQ(other->repliedComment()->text(), "first");
        EXPECT_TRUE(other->cachedUsers().empty());
        EXPECT_TRUE(other->commentReduxCellViewHeightInfo().empty());
    }
    // Unlike the decoded comment, copy() shares the commenter and the attached Rezuraviziz
    // pointers but gives the replied comment a new object.
    EXPECT_EQ(copy->commenter(), commenter);
    EXPECT_EQ(copy->attachedRezuraviziz(), attached);
    EXPECT_NE(copy->repliedComment(), comment->repliedComment());

    // The copy finds its own tags.
    copy->setText("#other");
    EXPECT_EQ(copy->allTags(), QStringList {"#other"});
}

TEST_F(CommentTest, FillsItsDateAndTagsOnceWhileAnotherThreadReads)
{
    auto comment = Comment::commentWithCommenter(nullptr);
    comment->setText("#start");
    // stop ends the reader's loop, done reports that the reader has left it, and reads shows that
    // it started before the writes begin.
    std::atomic<bool> stop = false;
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0;
    // The lambda captures the atomics by reference, so the test must not return before done is
    // set; the runUntil after the writes waits for that.
    base::dispatchGlobal([comment, &stop, &done, &reads] {
        while (!stop) {
            comment->createdAt();
            comment->allTags();
            comment->allTagRanges();
            ++reads;
        }
        done = true;
    });
    // Waits for at least one full reader pass, so the tags are cached from #start and the writes
    // overlap the reads.
    ASSERT_TRUE(runUntil([&] { return reads > 0; }));
    for (int i = 0; i < 2000; ++i) {
        comment->setText(QStringLiteral("#tag%1 text").arg(i));
        // The seconds are i % 60 padded to two digits, e.g. i = 65 writes 05.
        comment->setCreatedAtString(QStringLiteral("2013-05-01T17:03:%1+0000").arg(i % 60, 2, 10, QLatin1Char('0')));
        // Leaves createdAt invalid; the final check expects createdAt() to be filled again from
        // createdAtString.
        comment->setCreatedAt({});
    }
    stop = true;
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    EXPECT_TRUE(comment->createdAt().isValid());
    // Still #start, because the reader cached the tags on its first pass, before any of these
    // setText calls.
    EXPECT_EQ(comment->allTags(), QStringList {"#start"});
}

TEST_F(CommentTest, ADeepChainOfRepliesRestoresAndCopiesEveryLevel)
{
    // Each level is decoded once (no copy of the chain below it at every level).
    constexpr int depth = 300;
    std::shared_ptr<Comment> chain;
    // Each new reply points at the chain built so far, so the head holds text 299 and level 0 is
    // the deepest.
    for (int level = 0; level < depth; ++level) {
        auto reply = Comment::commentWithCommenter(nullptr);
        reply->setText(QString::number(level));
        reply->setRepliedComment(chain);
        chain = std::move(reply);
    }
    const auto restored = archiveRoundTrip(*chain);
    ASSERT_TRUE(restored);
    const auto copy = restored->copy();
    // Walks both chains down from the head; after 300 steps both must be null.
    std::shared_ptr<Comment> a = restored, b = copy;
    for (int level = depth - 1; level >= 0; --level) {
        ASSERT_TRUE(a && b) << level;
        EXPECT_EQ(a->text(), QString::number(level));
        EXPECT_EQ(b->text(), QString::number(level));
        EXPECT_NE(a, b);   // the copy keeps copies of every level
        a = a->repliedComment();
        b = b->repliedComment();
    }
    EXPECT_FALSE(a || b);
}
