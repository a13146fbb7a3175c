/*
 * Tests for conversation rows: comment, activity, direct message, private cine rows and cine
 * thumbnails, laid out in a 320 by 480 window. The fixture installs a recording URL opener as the
 * shared opener and one delegate serving all three row delegate interfaces, which logs each tap as
 * a short string for the tests to compare. Rows get their content from helper-built comments or
 * from JSON parsed into activities, and pictures come from routes on the fake service. render
 * stacks rows and writes an image file, and tapLinkNumber finds a point on a label that hits a
 * given link and taps it through the window.
 */
#include "platform/kit/UrlOpener.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/Activity.h"
#include "rezuraviziz/conversations/ActivityCellViews.h"
#include "rezuraviziz/conversations/BadgeView.h"
#include "rezuraviziz/conversations/CineThumbnailView.h"
#include "rezuraviziz/conversations/CommentReduxCellView.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/conversations/PrivateCineCellView.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "tests/conversations/ConversationsFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/WindowInput.h"

#include <QJsonDocument>

namespace {

// Each callback appends a tag naming the kind of tap and, where there is one, the user id or cine
// count, so whole sequences can be compared.
struct RecordingRowDelegate final : CommentReduxCellViewDelegate, ActivityModelCellViewDelegate, DirectMessageActivityCellViewDelegate {
    QStringList taps;
    QString tappedName;   // of the last user a row named
    void didTapTag(const QString& tag, CommentReduxCellView&) override { taps << "tag " + tag; }
    void didTapUser(const std::shared_ptr<AppUser>& user, CommentReduxCellView&) override
    {
        taps << "user " + user->objectId();
        tappedName = user->name();
    }
    void didTapReplyButtonForCommentReduxCellView(CommentReduxCellView&) override { taps << "reply"; }
    void didTapDeleteButtonForCommentReduxCellView(CommentReduxCellView&) override { taps << "delete"; }
    void didTapLikeButtonForCommentReduxCellView(CommentReduxCellView&) override { taps << "like"; }
    void didSwipeCommentReduxCellView(CommentReduxCellView&) override { taps << "swipe"; }
    void didTapOnUser(const std::shared_ptr<AppUser>& user, const std::shared_ptr<ActivityModel>&) override
    {
        // A null user is logged as "-", and its name is cleared.
        taps << "activity user " + (user ? user->objectId() : QStringLiteral("-"));
        tappedName = user ? user->name() : QString();
    }
    void didTapOnRezuravizizs(const std::vector<std::shared_ptr<Rezuraviziz>>& cines, const std::shared_ptr<ActivityModel>&) override
    {
        taps << QStringLiteral("activity cines %1").arg(cines.size());
    }
    void didTapOnCommenterForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>&) override { taps << "dm commenter"; }
    void didTapOnCommentForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>&) override { taps << "dm comment"; }
    void didTapOnCineForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>&) override { taps << "dm cine"; }
};

// Records every web address a row opens and reports success, so link taps never leave the test.
struct RecordingOpener final : kit::UrlOpener {
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
};

// Invalid JSON gives an empty object, as QJsonDocument::fromJson returns a null document on
// failure.
QJsonObject object(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A tap on a label's link number index, at its first character, through the window.
void tapLinkNumber(kit::AttributedLabel& label, int index)
{
    ASSERT_LT(size_t(index), label.links().size()) << "no link " << index << " in " << label.text().toStdString();
    // Scans the label on a 2-point grid starting at (1, 1) and taps the first point whose link
    // starts where the wanted one does; links are matched by start position only. A link with no
    // hittable point fails the test.
    for (double y = 1; y < label.bounds().height(); y += 2) {
        for (double x = 1; x < label.bounds().width(); x += 2) {
            const auto link = label.linkAtPoint(QPointF(x, y));
            if (link && link->range.location == label.links()[size_t(index)].range.location)
                return tapInside(label, QPointF(x, y));
        }
    }
    ADD_FAILURE() << "link " << index << " not found";
}

}

class RowsTest : public ConversationsTest {
protected:
    void SetUp() override
    {
        ConversationsTest::SetUp();
        // A fixed 320-point width keeps line wrapping, and so row heights and link positions, the
        // same from run to run.
        window = kit::Window::make({0, 0, 320, 480});
        window->setBackgroundColor(Qt::white);
        window->makeKeyWindow();
        // TearDown clears the shared opener so no later test keeps this fixture's recorder.
        kit::UrlOpener::setShared(opener);
    }
    void TearDown() override
    {
        kit::UrlOpener::setShared(nullptr);
        window.reset();
        ConversationsTest::TearDown();
    }
    // Each comment gets a fresh id (c1, c2, ...) and a time an hour back; an empty xml argument
    // sets empty markup.
    std::shared_ptr<Comment> comment(const std::shared_ptr<AppUser>& by, const QString& text, const QString& xml = {})
    {
        auto c = Comment::commentWithCommenter(by);
        c->setText(text);
        c->setTextXML(xml);
        c->setObjectId(QStringLiteral("c%1").arg(++ids));
        c->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-3600));
        return c;
    }
    // A finger drawn leftwards across a row, from near its right end.
    void swipeLeft(const kit::View& row)
    {
        // The finger goes down 40 points inside the right edge, moves 30 points left in each of
        // four 0.02-second steps, and lifts 120 points left of where it started.
        const QPointF from = fingerDownOn(row, QPointF(row.bounds().right() - 40, row.bounds().center().y()), 0);
        for (int step = 1; step <= 4; ++step) {
            advance(0.02);
            window->touchMoved(0, from - QPointF(30 * step, 0));
        }
        window->touchEnded(0, from - QPointF(120, 0));
    }
    // Stacks rows in the window and writes the picture.
    void render(const std::vector<std::shared_ptr<kit::View>>& rows, const QString& name)
    {
        // Each row's top is the sum of the heights of the rows above it.
        double y = 0;
        for (const auto& row : rows) {
            row->setOrigin(QPointF(0, y));
            window->addSubview(row);
            y += row->frame().height();
        }
        EXPECT_TRUE(window->renderToFile(renderPath(name)));
    }

    int ids = 0;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<RecordingRowDelegate> delegate = std::make_shared<RecordingRowDelegate>();
};

TEST_F(RowsTest, CommentRowsLinkNamesMentionsTagsAndWebAddressesAsPlainText)
{
    // The slash in the id checks that user links percent-encode it.
    auto bob = makeUser("a/b", "Bob");
    auto longName = makeUser("8", "Maximiliana Alexandrovna Konstantinopolskaya-Wertheimer");
    // The markup escapes "<b>" as an entity, so the label must show the angle brackets as typed,
    // not as bold.
    const QString text = QStringLiteral("@Bob look at #summer on kelmora.example.com <b>not bold</b>");
    auto first = comment(bob, text, QStringLiteral("<comment><user id='a/b'>Bob</user> look at #summer on kelmora.example.com "
                                                   "&lt;b&gt;not bold&lt;/b&gt;</comment>"));
    auto emoji = comment(longName, QString::fromUtf8("so good \xF0\x9F\x98\x8D\xF0\x9F\x8C\x8A #wave"));
    auto rtl = comment(makeUser("9", QString::fromUtf8("\xD7\x93\xD7\xA0\xD7\x94")),
                       QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D and hello"));
    // The markup kept a line break the text lost: its range runs past the text and is skipped.
    auto stale = comment(bob, QStringLiteral("hi"), QStringLiteral("<comment>hi\n\n\n<user id='5'>Bob</user></comment>"));

    std::vector<std::shared_ptr<kit::View>> rows;
    std::vector<std::shared_ptr<CommentReduxCellView>> cells;
    // Each row is loaded from its nib, and the assert first confirms the nib supplies a comment
    // label.
    for (const auto& c : {first, emoji, rtl, stale}) {
        auto row = CommentReduxCellView::loadFromNib();
        ASSERT_TRUE(row->commentLabel());
        row->setComment(c);
        row->setDelegate(delegate);
        rows.push_back(row);
        cells.push_back(row);
    }
    render(rows, "CommentRows.png");

    auto* label = cells[0]->commentLabel();
    // The label puts the commenter's name and ": " ahead of the text, 5 characters for "Bob".
    EXPECT_EQ(label->text(), "Bob: " + text) << "the text is shown as typed, tags and all";
    // Four links: the commenter's name, the "@Bob" mention, the tag and the web address.
    ASSERT_EQ(label->links().size(), 4u);
    EXPECT_EQ(label->links()[0].url, MivoUserLink("a/b"));
    EXPECT_EQ(label->links()[0].url.toString(), "kelmora://user/a%2Fb") << "the id is percent-encoded";
    // "@Bob" opens the text at 0 and so starts at 5 in the label, after "Bob: ", and spans 4
    // characters.
    EXPECT_EQ(label->links()[1].range.location, 5) << "the mention shifted by the name";
    EXPECT_EQ(label->links()[1].range.length, 4);
    EXPECT_EQ(label->links()[2].url.toString(), "kelmora://tag/summer");
    EXPECT_EQ(label->links()[3].url.toString(), "http://kelmora.example.com");
    // The stale row keeps the link on its commenter's name only.
    EXPECT_EQ(cells[3]->commentLabel()->links().size(), 1u) << "only the name: the stale mention is skipped";

    // The user a name or a mention names is known by the id alone until their profile loads.
    tapLinkNumber(*label, 0);
    EXPECT_EQ(delegate->tappedName, "") << "the linked text passes for the name";
    tapLinkNumber(*label, 1);
    EXPECT_EQ(delegate->tappedName, "") << "the linked text passes for the name";
    // The tag goes to the delegate as "tag #summer", while the web address goes to the opener, so
    // the delegate logs only three taps.
    for (int i = 2; i < 4; ++i)
        tapLinkNumber(*label, i);
    EXPECT_EQ(delegate->taps, QStringList({"user a/b", "user a/b", "tag #summer"})) << "the id comes back decoded";
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened[0].toString(), "http://kelmora.example.com");

    // A one-word comment by a short name gives the base height of 57.
    EXPECT_EQ(CommentReduxCellView::heightForComment(*comment(bob, "short")), 57);
    EXPECT_GT(CommentReduxCellView::heightForComment(*emoji), 57) << "the long name wraps";
}

TEST_F(RowsTest, AMentionLinkOpensOnlyTheUserWhoseNameItCovers)
{
    // Each case pairs a comment text and its markup with the taps expected on the links after the
    // commenter's name.
    struct Case {
        const char* text;
        const char* markup;
        QStringList taps;
    };
    const Case cases[] = {
        // The service's copy lost the line breaks its markup kept: no mention may open the wrong user.
        {"x@al@bo", "<comment>x\n\n\n<user id='1'>Al</user><user id='2'>Bo</user></comment>", {}},
        {"x @al @bo", "<comment>x <user id='1'>Al</user> <user id='2'>Bo</user></comment>", {"user 1", "user 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto row = CommentReduxCellView::loadFromNib();
        row->setComment(comment(makeUser("7", "Cy"), c.text, c.markup));
        row->setDelegate(delegate);
        row->setOrigin(QPointF(0, 0));
        window->addSubview(row);
        window->render();
        auto* label = row->commentLabel();
        delegate->taps.clear();
        // Starting at 1 skips link 0, the commenter's name.
        for (int i = 1; i < int(label->links().size()); ++i)
            tapLinkNumber(*label, i);
        EXPECT_EQ(delegate->taps, c.taps);
        // Any user link past the start of the label must cover text that begins with '@'.
        for (const auto& link : label->links()) {
            if (link.range.location > 0 && link.url.host() == "user") {
                EXPECT_TRUE(label->text().mid(link.range.location, link.range.length).startsWith('@'));
            }
        }
        // Removed so the next case's row is the only one under the taps.
        row->removeFromSuperview();
    }
}

TEST_F(RowsTest, TheActionsOfferedFollowWhoWroteWhatAndSlideOpen)
{
    auto ada = makeUser("7", "Ada");
    // On Ada's cine, my own comment can be deleted and liked but not replied to.
    auto mineOnHers = comment(me, "mine");
    auto row = CommentReduxCellView::loadFromNib();
    row->setDelegate(delegate);
    row->setRezuraviziz(serverCine("c1", ada));
    row->setComment(mineOnHers);
    window->addSubview(row);
    window->render();
    EXPECT_TRUE(row->isDeleteEnabled());
    EXPECT_FALSE(row->isReplyEnabled());
    EXPECT_TRUE(row->isLikeEnabled());

    // Two swipes in a row report one swipe; the row stays open.
    swipeLeft(*row);
    swipeLeft(*row);
    EXPECT_TRUE(row->isCommentSwiped());
    EXPECT_EQ(delegate->taps, QStringList({"swipe"})) << "a second swipe left does nothing";
    // Lets the opening slide finish before the picture is written.
    advance(0.5);
    window->renderToFile(renderPath("CommentRowOpen.png"));
    row->unSwipe();   // what the list does when another row opens
    EXPECT_FALSE(row->isCommentSwiped());

    // On a cine of mine, Ada's comment offers both delete and reply.
    row->setRezuraviziz(serverCine("c2", me));
    row->setComment(comment(ada, "hers on mine"));
    window->render();
    EXPECT_TRUE(row->isDeleteEnabled());
    EXPECT_TRUE(row->isReplyEnabled());
    auto sending = comment(me, "sending");
    // A comment with no object id is one still being sent, so delete is turned off.
    sending->setObjectId(QString());
    row->setComment(sending);
    window->render();
    EXPECT_FALSE(row->isDeleteEnabled()) << "a comment still being sent";
    // With replies unsupported, like is off and the row has no width to swipe open.
    row->setSupportsReplies(false);
    window->render();
    EXPECT_FALSE(row->isLikeEnabled());
    EXPECT_EQ(row->computeSwipeWidth(), 0);
}

TEST_F(RowsTest, ActivityRowsDrawTheirTextCinesAndUnreadMarks)
{
    // Ids above 15 show the unread badge; 15 itself does not.
    interfaceState->setLastPersonalActivitySeen("15");
    auto context = ActivityParseContext::current();
    // A cine JSON template whose id fills %1, reused for every cine in the test.
    const QString cine = R"({"id": "%1", "user": {"id": "42", "name": "Ada"}, "created_at": "2013-05-01T17:03:12+0000", "path": "p.mov", "width": 480, "height": 360})";
    auto follow = ActivityModel::activityFromJSON(object(QStringLiteral(
        R"({"id": 16, "kinda": 2, "actor": {"id": "42", "name": "Ada"}, "created_at": "2013-05-01T17:03:12+0000",
            "xml": "<comment><user id='42'>Ada Lovelace-Byron of a very long name indeed</user> started following you &lt;3</comment>"})")),
        context);
    // Six cines fill the six placeholders in order, one per act.
    auto liked = ActivityModel::activityFromJSON(object(QStringLiteral(
        R"({"id": 15, "kinda": 3, "actor": {"id": "5", "name": "Bo"},
            "xml": "<comment><user id='5'>Bo</user> and <user id='6'>Cy</user> liked your cines \ud83d\udd25</comment>",
            "acts": [{"kelmora": %1}, {"kelmora": %2}, {"kelmora": %3}, {"kelmora": %4}, {"kelmora": %5}, {"kelmora": %6}]})")
                                                                  .arg(cine.arg("a"), cine.arg("b"), cine.arg("c"), cine.arg("d"),
                                                                       cine.arg("e"), cine.arg("f"))),
                                                  context);
    auto rtl = ActivityModel::activityFromJSON(object(QStringLiteral(
        R"({"id": 14, "kinda": 1, "kelmora": %1, "xml": "<comment><user id='9'>\u05d3\u05e0\u05d4</user> \u05d4\u05d2\u05d9\u05d1\u05d4: \u05d9\u05e4\u05d4</comment>"})")
                                                          .arg(cine.arg("g"))),
                                                  context);
    std::vector<std::shared_ptr<kit::View>> rows;
    std::vector<std::shared_ptr<ActivityModelCellView>> cells;
    for (const auto& entry : {follow, liked, rtl}) {
        auto row = ActivityModelCellView::loadFromNib();
        row->setDelegate(delegate);
        row->setActivity(entry);
        rows.push_back(row);
        cells.push_back(row);
    }
    render(rows, "ActivityRows.png");
    ASSERT_TRUE(follow && liked && rtl);
    for (const auto& cell : cells)
        ASSERT_TRUE(cell->followLabel() && cell->timestampLabel() && cell->cineThumbnail() && cell->commentLabel());

    // The badge compares the activity id with the last one seen.
    EXPECT_FALSE(cells[0]->badge()->isHidden()) << "16 is newer than the last seen 15";
    EXPECT_TRUE(cells[1]->badge()->isHidden());
    EXPECT_FALSE(cells[0]->followLabel()->isHidden());
    EXPECT_TRUE(cells[0]->timestampLabel()->text().endsWith(" ·"));
    EXPECT_TRUE(cells[0]->commentLabel()->text().endsWith("following you <3")) << "entities read back as plain text";
    EXPECT_EQ(std::count_if(cells[1]->cineThumbs().begin(), cells[1]->cineThumbs().end(),
                            [](const auto& t) { return t->alpha() == 1; }),
              4) << "six cines show four in the strip";
    EXPECT_FALSE(cells[2]->cineThumbnail()->isHidden()) << "one personal cine is framed at the right";
    // The height is the comment label's height plus 37 and 51, but never less than 59.
    EXPECT_EQ(ActivityModelCellView::heightForActivity(*liked),
              std::max(float(cells[1]->commentLabel()->frame().height() + 37 + 51), 59.f));

    // Link 0 is Bo, so link 1 is Cy, id 6.
    tapLinkNumber(*cells[1]->commentLabel(), 1);
    EXPECT_EQ(delegate->taps.last(), "activity user 6") << "the second name opens the second user";
    EXPECT_EQ(delegate->tappedName, "") << "the linked text passes for the name";
    // Tapping one strip thumbnail reports every cine of the activity, all six.
    tapInWindow(*cells[1]->cineThumbs().front());
    EXPECT_EQ(delegate->taps.last(), "activity cines 6");

    // The follow route must be in place before the tap, which sends the request.
    service.route("follow", {200, "{}"});
    const kit::Label& followLabel = *cells[0]->followLabel();
    tapInWindow(followLabel);
    // The label fades at once, before the request is answered.
    EXPECT_EQ(cells[0]->followLabel()->alpha(), 0);
    EXPECT_TRUE(cells[0]->timestampLabel()->text().endsWith(QStringLiteral(" ·"))) << "the tap changes only the label";
    EXPECT_TRUE(waitForRequests("follow", 1));
    // Reusing the row for another activity brings the follow label back.
    cells[0]->setActivity(rtl);
    EXPECT_EQ(cells[0]->followLabel()->alpha(), 1) << "a reused row starts with its follow label restored";
    cells[0]->setActivity(follow);
    EXPECT_TRUE(cells[0]->followLabel()->isHidden()) << "the user is followed now";

    // This social-feed activity has a single cine, yet showsStrip is true for it.
    auto social = ActivityModel::activityFromJSON(object(QStringLiteral(R"({"id": 1, "kelmora": %1})").arg(cine.arg("s"))), context);
    social->setIsSocialFeed(true);
    EXPECT_TRUE(ActivityModelCellView::showsStrip(*social));
    auto shortText = ActivityModel::activityFromJSON(object(R"({"id": 2, "xml": "<comment>x</comment>"})"), context);
    // A one-character text falls under the 59-point floor of the height.
    EXPECT_EQ(ActivityModelCellView::heightForActivity(*shortText), 59);
}

TEST_F(RowsTest, DirectMessageRowsNameTheSenderAndMarkNewerMessages)
{
    // Compared as strings "100" would sort before "99", so the badge check needs a numeric
    // comparison.
    interfaceState->setLastDirectMessageSeen("99");
    auto context = ActivityParseContext::current();
    auto message = PrivateMessagesActivity::activityFromJSON(object(QString::fromUtf8(
        R"({"user_id": "5", "user": {"id": "5", "name": "Bo Longname-Withdoublebarrel Surname"}, "created_at": "2013-05-01T17:03:12+0000",
            "commentString": "<i>hey</i> \ud83d\udc4b see you at the \u05d9\u05dd tomorrow", "id": 100})")),
        context);
    auto cine = PrivateMessagesActivity::activityFromJSON(
        object(R"({"kelmora": {"id": "77", "user": {"id": "6", "name": "Cy"}, "created_at": "2013-05-01T17:03:12+0000",
                                  "path": "p.mov", "width": 480, "height": 360}, "actor": {"id": "6", "name": "Cy"}})"),
        context);
    ASSERT_TRUE(message && cine);
    std::vector<std::shared_ptr<kit::View>> rows;
    std::vector<std::shared_ptr<DirectMessageActivityCellView>> cells;
    for (const auto& entry : {message, cine}) {
        auto row = DirectMessageActivityCellView::loadFromNib();
        row->setDelegate(delegate);
        row->setActivity(entry);
        rows.push_back(row);
        cells.push_back(row);
    }
    render(rows, "DirectMessageRows.png");
    EXPECT_FALSE(cells[0]->badge()->isHidden()) << "100 is newer than 99 as numbers";
    // Markup-like text in a message is shown as written, after the sender's name and " messaged
    // you: ".
    EXPECT_TRUE(cells[0]->commentLabel()->text().startsWith("Bo Longname-Withdoublebarrel Surname messaged you: <i>hey</i>"));
    EXPECT_TRUE(cells[0]->cineThumbnail()->isHidden());
    EXPECT_FALSE(cells[1]->cineThumbnail()->isHidden());
    EXPECT_EQ(cells[1]->commentLabel()->text(), "Cy shared a private cine");
    EXPECT_EQ(DirectMessageActivityCellView::heightForActivity(*cine), 65);

    tapLinkNumber(*cells[0]->commentLabel(), 0);
    // Link 0 logs the commenter, the message row logs the comment and the cine row logs the cine.
    cells[0]->didTapOnComment();   // the row wires no control to it: a list's row selection sends it
    cells[1]->didTapOnComment();
    EXPECT_EQ(delegate->taps, QStringList({"dm commenter", "dm comment", "dm cine"}));
}

// The sender's name is drawn in a wider font than the message: the text block, the time line under it and the
// row's height all count with it, so no line of the text runs under the time.
TEST_F(RowsTest, AMessageRowHasRoomForEveryLineOfItsText)
{
    // A short, a very short and a wrapping text, so the layout is checked with one line and with
    // several.
    const char* const texts[] = {"Hello Ann one", "hi", "a message long enough to take a few lines of the row, and then some more"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto entry = PrivateMessagesActivity::activityFromJSON(
            object(QStringLiteral(R"({"user_id": "5", "user": {"id": "5", "name": "Bob Beta"}, "created_at": "2013-05-01T17:03:12+0000",
                "commentString": "%1", "id": 7})").arg(QLatin1String(text))),
            ActivityParseContext::current());
        ASSERT_TRUE(entry);
        auto row = DirectMessageActivityCellView::loadFromNib();
        row->setActivity(entry);
        window->addSubview(row);
        window->layoutIfNeeded();
        const auto* label = row->commentLabel();
        // The 100000 height bound lets the label report the full height its lines need.
        const double drawn = label->sizeThatFits(QSizeF(label->frame().width(), 100000)).height();
        // Half a point allows for rounding of the frame.
        EXPECT_GE(label->frame().height() + 0.5, drawn) << "the text block is shorter than its lines";
        EXPECT_GE(row->timestampLabel()->frame().top(), label->frame().top() + drawn) << "the time line covers the text";
        EXPECT_GE(row->frame().height(), row->timestampLabel()->frame().bottom());
        row->removeFromSuperview();
    }
}

TEST_F(RowsTest, PrivateCineRowsAndThumbnailsKeepTheirSize)
{
    auto cine = serverCine("p1");
    cine->setMovieResolution(QSizeF(480, 360));
    // A 480 by 360 movie gives 251 when the cine counts as landscape and 426 otherwise.
    EXPECT_EQ(PrivateCineCellView::heightForRezuraviziz(cine.get()), cine->isLandscape() ? 251 : 426);
    // A zero width or a zero height gives a height of 0.
    cine->setMovieResolution(QSizeF(0, 360));
    EXPECT_EQ(PrivateCineCellView::heightForRezuraviziz(cine.get()), 0) << "no division by zero";
    cine->setMovieResolution(QSizeF(480, 0));
    EXPECT_EQ(PrivateCineCellView::heightForRezuraviziz(cine.get()), 0);

    // At scale 1.0 the thumbnail is 45 points square, with a 37-point picture inside it.
    auto thumb = CineThumbnailView::make(1.0);
    EXPECT_EQ(thumb->frame().size(), QSizeF(45, 45));
    EXPECT_EQ(thumb->cineThumbnail()->frame().size(), QSizeF(37, 37));
    // The 120 by 80 picture is cut to an 80 by 80 square, its shorter side.
    QImage wide(120, 80, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    CineThumbnailView::cropImage(wide, *thumb->cineThumbnail());
    EXPECT_EQ(thumb->cineThumbnail()->image().image().size(), QSize(80, 80));
}

TEST_F(RowsTest, AThumbnailGivenTheAddressItIsLoadingStillCropsIt)
{
    // A row made with its thumbnail's address and configured with the same address before the picture comes.
    service.route("thumbs/wide", FakeReply::hold(200, solidPng(Qt::red, QSize(120, 80))));
    const QUrl address(service.baseUrl() + "/thumbs/wide");
    auto thumb = CineThumbnailView::make(1.0, address);
    // Waits until the thumbnail's own request is waiting on the service, then sets the same
    // address before releasing the reply.
    ASSERT_TRUE(runUntil([&] { return service.pending("thumbs/wide") == 1; }));
    thumb->setImageURL(address);
    service.release("thumbs/wide");
    ASSERT_TRUE(runUntil([&] { return !thumb->cineThumbnail()->image().isNull(); }));
    EXPECT_EQ(thumb->cineThumbnail()->image().image().size(), QSize(80, 80)) << "the centred square, not the whole picture";
}

TEST_F(RowsTest, ActivityAndMessageRowsShowPicturesAndThumbnailsFromTheService)
{
    // The user's thumb_url ends in "pics/ada", but only "pics/ada_small" is routed, so the red
    // pictures below can come only from that address.
    service.route("pics/ada_small", {200, solidPng(Qt::red), "image/png"});
    service.route("thumbs/one", {200, solidPng(Qt::blue), "image/png"});
    service.route("thumbs/strip", {200, solidPng(Qt::green), "image/png"});
    const QString base = service.baseUrl();
    const QString ada = QStringLiteral(R"({"id": "42", "name": "Ada", "thumb_url": "%1/pics/ada"})").arg(base);
    const QString cine = QStringLiteral(R"({"id": "%1", "user": %2, "created_at": "2013-05-01T17:03:12+0000", "path": "p.mov",
                                            "width": 480, "height": 360, "thumb_url": "%3"})");
    auto context = ActivityParseContext::current();
    auto personal = ActivityModel::activityFromJSON(
        object(QStringLiteral(R"({"id": 14, "kinda": 1, "actor": %1, "kelmora": %2, "xml": "<comment><user id='42'>Ada</user> liked it</comment>"})")
                   .arg(ada, cine.arg("g", ada, base + "/thumbs/one"))),
        context);
    auto strip = ActivityModel::activityFromJSON(
        object(QStringLiteral(R"({"id": 15, "kinda": 3, "actor": %1, "xml": "<comment><user id='42'>Ada</user> liked your cines</comment>",
                                  "acts": [{"kelmora": %2}, {"kelmora": %3}]})")
                   .arg(ada, cine.arg("a", ada, base + "/thumbs/strip"), cine.arg("b", ada, base + "/thumbs/strip"))),
        context);
    auto shared = PrivateMessagesActivity::activityFromJSON(
        object(QStringLiteral(R"({"kelmora": %1, "actor": %2})").arg(cine.arg("77", ada, base + "/thumbs/one"), ada)), context);
    ASSERT_TRUE(personal && strip && shared);

    auto personalRow = ActivityModelCellView::loadFromNib();
    personalRow->setActivity(personal);
    auto stripRow = ActivityModelCellView::loadFromNib();
    stripRow->setActivity(strip);
    auto messageRow = DirectMessageActivityCellView::loadFromNib();
    messageRow->setActivity(shared);
    // The centre pixel's colour, or an invalid colour while a view has no picture.
    const auto colour = [](kit::ImageView* view) {
        const QImage image = view ? view->image().image() : QImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    // Waits until all five pictures have loaded, each recognised by its colour.
    ASSERT_TRUE(runUntil([&] {
        return colour(personalRow->commenterImageView()) == QColor(Qt::red) && colour(personalRow->cineThumbnail()) == QColor(Qt::blue)
            && colour(stripRow->cineThumbs()[1]->cineThumbnail().get()) == QColor(Qt::green)
            && colour(messageRow->commenterImageView()) == QColor(Qt::red) && colour(messageRow->cineThumbnail()) == QColor(Qt::blue);
    }));
    render({personalRow, stripRow, messageRow}, "ActivityRowsWithPictures.png");
    EXPECT_EQ(personalRow->commenterImageView()->frame().size(), QSizeF(39, 39));
    // The third place of the strip stays transparent, since only two cines fill it.
    EXPECT_EQ(stripRow->cineThumbs()[2]->alpha(), 0) << "two cines fill two places of the strip";
    // Both rows showing Ada fetch her picture with a single request.
    EXPECT_EQ(service.requests("pics/ada_small").size(), 1);
}
