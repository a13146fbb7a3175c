/*
 * Tests CineCell's static text and sizing helpers and a bound cell's layout and input. It covers
 * the text each style gives, the links in likers, comment and caption labels, the height formula
 * and its measured-size cache, and which parts a bound cell shows. It also covers how taps and
 * link addresses reach the delegate or the URL opener, the timestamp and pin layout, and the
 * interface state flags. Cells come from boundCell, sized by heightForRezuraviziz at width 320 and
 * bound to a cine from cine(). RecordingCellDelegate turns each callback into a string, so a whole
 * tap sequence is checked in one comparison.
 */
#include "tests/feeds/FeedScreenFixtures.h"

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/UrlOpener.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/feeds/CineCell.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/CommentXMLParser.h"
#include "rezuraviziz/model/Place.h"
#include "tests/support/AppTest.h"
#include "tests/support/CurrentAppData.h"
#include "tests/support/WindowInput.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Each callback appends a short tag. User taps also add the id and type string and keep the user
// object for identity checks.
struct RecordingCellDelegate final : CineCellDelegate {
    QStringList events;
    std::vector<std::shared_ptr<AppUser>> users;
    void didTapLikeButtonForCineCell(CineCell&) override { events << "like"; }
    void didTapRepostButtonForCineCell(CineCell&) override { events << "repost"; }
    void didTapCommentButtonForCineCell(CineCell&) override { events << "comment"; }
    void didTapShareButtonForCineCell(CineCell&) override { events << "share"; }
    void didTapTag(const QString& tag, CineCell&) override { events << "tag " + tag; }
    void didTapUser(const std::shared_ptr<AppUser>& user, CineCell&, const QString& type) override
    {
        events << "user " + user->objectId() + " " + type;
        users.push_back(user);
    }
    void didTapLikersForCineCell(CineCell&) override { events << "likers"; }
    void didTapRepostersForCineCell(CineCell&) override { events << "reposters"; }
    void didDoubleTapOnCineForCineCell(CineCell&) override { events << "doubleTap"; }
    void didTapSeeCommentersForCineCell(CineCell&) override { events << "commenters"; }
    void didTapLocationForCineCell(CineCell&) override { events << "location"; }
};

// Collects each URL and reports it as opened.
struct RecordingOpener final : kit::UrlOpener {
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
};

class CineCellTest : public FeedScreenTest {
protected:
    void SetUp() override
    {
        FeedScreenTest::SetUp();
        // Cleared per test so measuredSizeCount starts from an empty cache.
        CineCell::clearMeasuredSizes();
    }

    std::shared_ptr<Rezuraviziz> cine(const QString& id = QStringLiteral("c1"))
    {
        // Creator id 7 named Ada, no caption, created an hour ago. Two cines made this way share
        // the same time-ago text.
        auto c = serviceCine(id);
        c->setCreator(user("7", "Ada"));
        c->setName(QString());
        c->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-3600));
        return c;
    }
    static std::shared_ptr<AppUser> user(const QString& id, const QString& name)
    {
        auto u = AppUser::userWithId(id);
        u->setName(name);
        return u;
    }
    static std::shared_ptr<Comment> comment(const std::shared_ptr<AppUser>& by, const QString& text, const QString& xml = {})
    {
        auto c = Comment::commentWithCommenter(by);
        c->setText(text);
        c->setTextXML(xml);
        return c;
    }
    static QStringList linksOf(const kit::AttributedLabel& label)
    {
        QStringList out;
        for (const auto& link : label.links())
            out << link.url.toString(QUrl::FullyEncoded) + QStringLiteral(" %1+%2").arg(link.range.location).arg(link.range.length);
        return out;
    }
    std::shared_ptr<CineCell> boundCell(const std::shared_ptr<Rezuraviziz>& c)
    {
        auto cell = CineCell::loadFromNib();
        cell->setDelegate(recorder);
        // Height comes from heightForRezuraviziz, so layouts are checked at the size the formula
        // gives.
        cell->setFrame(QRectF(0, 0, 320, CineCell::heightForRezuraviziz(c.get())));
        cell->updateDataAndRelayout(c);
        cell->layoutIfNeeded();
        return cell;
    }

    std::shared_ptr<RecordingCellDelegate> recorder = std::make_shared<RecordingCellDelegate>();
};

TEST_F(CineCellTest, TextsOfTheStyles)
{
    auto c = cine();
    c->setLikes(9);
    c->setLikersUserObjects({user("1", "Ann"), user("2", "Bob"), user("3", "Cy")});
    c->setReposts(1);
    c->setCommentsCount(1);
    // At 9 likes the loaded likers are named; at 10 the count is shown instead.
    EXPECT_EQ(CineCell::textForType(CineCellTextStyleLikers, c.get(), nullptr), "Ann, Bob, Cy");
    EXPECT_EQ(CineCell::textForType(CineCellTextStyleReposts, c.get(), nullptr), "1 repost");
    // A count of 1 is singular; 2 and 5 are plural.
    EXPECT_EQ(CineCell::textForType(CineCellTextStyleViewAllComments, c.get(), nullptr), "view all 1 comment");
    c->setLikes(10);
    c->setReposts(2);
    c->setCommentsCount(5);
    EXPECT_EQ(CineCell::textForType(CineCellTextStyleLikers, c.get(), nullptr), "10 likes");
    EXPECT_EQ(CineCell::textForType(CineCellTextStyleReposts, c.get(), nullptr), "2 reposts");
    EXPECT_EQ(CineCell::textForType(CineCellTextStyleViewAllComments, c.get(), nullptr), "view all 5 comments");
    c->setLikes(3);
    c->setLikersUserObjects({});
    // Likes without loaded likers give no text and zero size.
    EXPECT_EQ(CineCell::textForType(CineCellTextStyleLikers, c.get(), nullptr), "");
    EXPECT_EQ(CineCell::sizeForTextStyle(CineCellTextStyleLikers, c.get(), nullptr), QSizeF(0, 0));

    auto place = std::make_shared<Place>();
    place->setCity(QStringLiteral("Lyon"));
    place->setCountry(QStringLiteral("France"));
    c->setPlace(place);
    EXPECT_EQ(CineCell::textForType(CineCellTextStyleLocation, c.get(), nullptr), "Lyon, France");
    place->setVenueName(QStringLiteral("Café du Parc"));
    // A venue name replaces city and country.
    EXPECT_EQ(CineCell::textForType(CineCellTextStyleLocation, c.get(), nullptr), "Café du Parc");
    // A comment line is the commenter's name, a space, then the text.
    EXPECT_EQ(CineCell::textForType(CineCellTextStyleComment, c.get(), comment(user("4", "Dee"), "nice").get()), "Dee nice");
    // Style numbers outside the known ones give empty text and zero size.
    for (int style : {-1, 9, 42}) {
        EXPECT_EQ(CineCell::textForType(style, c.get(), nullptr), "");
        EXPECT_EQ(CineCell::sizeForTextStyle(style, c.get(), nullptr), QSizeF(0, 0));
    }
}

TEST_F(CineCellTest, LikersLinksEachNameOrTheWholeCount)
{
    auto c = cine();
    c->setLikes(9);
    // The same name twice links its first and then its next occurrence.
    c->setLikersUserObjects({user("1", "Ann"), user("a/b c", "Ann"), user("3", "Cy")});
    auto label = CineCell::createAndConfigureLabelForType(CineCellTextStyleLikers, c.get(), nullptr, {});
    EXPECT_EQ(label->text(), "Ann, Ann, Cy");
    // Each ', ' takes 2 characters, so the names start at 0, 5 and 10.
    EXPECT_EQ(linksOf(*label), QStringList({"kelmora://feedliker/1 0+3", "kelmora://feedliker/a%2Fb%20c 5+3",
                                            "kelmora://feedliker/3 10+2"}));
    c->setLikes(10);
    label = CineCell::createAndConfigureLabelForType(CineCellTextStyleLikers, c.get(), nullptr, {});
    // At 10 likes one link covers the whole 8-character '10 likes' text.
    EXPECT_EQ(linksOf(*label), QStringList({"kelmora://likers 0+8"}));
}

TEST_F(CineCellTest, CommentLinksNameMentionTagAndWebAddress)
{
    auto c = cine();
    auto by = user("5", "Eve");
    const QString text = QStringLiteral("hi @Ann see #cats at www.example.com");
    // The markup is built with Ann as a known user, so @Ann becomes a mention.
    auto withMarkup = comment(by, text, CommentXMLParser::convertString(text, {user("1", "Ann")}));
    auto label = CineCell::createAndConfigureLabelForType(CineCellTextStyleComment, c.get(), withMarkup, {});
    EXPECT_EQ(label->text(), "Eve " + text);
    const QStringList links = linksOf(*label);
    // Offsets count in the label, where the 4 characters of 'Eve ' come first. '@Ann' at text
    // index 3 becomes 7, '#cats' at 12 becomes 16, and the web address at 21 becomes 25. The bare
    // address gains an http scheme.
    EXPECT_TRUE(links.contains("kelmora://feedcomment/5 0+3")) << links.join(" | ").toStdString();
    EXPECT_TRUE(links.contains("kelmora://feedmention/1 7+4")) << links.join(" | ").toStdString();
    EXPECT_TRUE(links.contains("kelmora://tag/cats 16+5")) << links.join(" | ").toStdString();
    EXPECT_TRUE(links.contains("http://www.example.com 25+15")) << links.join(" | ").toStdString();

    // No server id for the commenter: no name link, the others stay.
    auto anonymous = std::make_shared<AppUser>();
    anonymous->setName(QStringLiteral("Eve"));
    label = CineCell::createAndConfigureLabelForType(CineCellTextStyleComment, c.get(), comment(anonymous, "#cats"), {});
    // 'Eve ' still comes first, so the tag starts at 4.
    EXPECT_EQ(linksOf(*label), QStringList({"kelmora://tag/cats 4+5"}));

    // A caption's links count from the start of the caption.
    c->setName(QStringLiteral("go http://kelmora.example/x #dogs"));
    label = CineCell::createAndConfigureLabelForType(CineCellTextStyleCaption, c.get(), c->caption(), {});
    const QStringList captionLinks = linksOf(*label);
    EXPECT_TRUE(captionLinks.contains("kelmora://tag/dogs 28+5")) << captionLinks.join(" | ").toStdString();
    EXPECT_TRUE(captionLinks.contains("http://kelmora.example/x 3+24")) << captionLinks.join(" | ").toStdString();
}

TEST_F(CineCellTest, HeightsFollowTheTextsAndAreMeasuredOncePerText)
{
    auto bare = cine();
    const double movie = bare->sizeConstrainedToWidth(300).height();
    // A bare cine adds 133 to the movie's height at width 300; with no cine only the 133 is left.
    EXPECT_DOUBLE_EQ(CineCell::heightForRezuraviziz(bare.get()), movie + 133);
    EXPECT_DOUBLE_EQ(CineCell::heightForRezuraviziz(nullptr), 133);

    auto withLikes = cine();
    withLikes->setLikes(3);   // likes but no loaded likers: 13 + 0 + 13
    EXPECT_DOUBLE_EQ(CineCell::heightForRezuraviziz(withLikes.get()), movie + 133 + 26);

    // A comment count of 5 with no loaded comments adds no comment part.
    auto counted = cine();
    counted->setCommentsCount(5);
    EXPECT_DOUBLE_EQ(CineCell::heightForRezuraviziz(counted.get()), movie + 133);

    struct Case { const char* name; QString caption; QString creator; };
    const Case cases[] = {
        {"short caption", QStringLiteral("hello"), QStringLiteral("Ada")},
        {"long name", QStringLiteral("hello"), QString(80, QLatin1Char('W'))},
        {"many tags", QStringList(QList<QString>(30, QStringLiteral("#tag"))).join(' '), QStringLiteral("Ada")},
        {"emoji", QStringLiteral("sun \U0001F31E and \U0001F389\U0001F389\U0001F389 party"), QStringLiteral("\U0001F600 Zoe")},
    };
    double previous = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto c = cine();
        c->setName(k.caption);
        c->creator()->setName(k.creator);
        const double h = CineCell::heightForRezuraviziz(c.get());
        const double captionHeight = CineCell::sizeForTextStyle(CineCellTextStyleCaption, c.get(), c->caption()).height();
        EXPECT_GT(captionHeight, 10);
        // A caption adds its measured height plus 13.
        EXPECT_DOUBLE_EQ(h, movie + 133 + captionHeight + 13);
        // The creator name stays on one line within its width whatever its length.
        const QSizeF name = CineCell::sizeForTextStyle(CineCellTextStyleCreatorName, c.get(), nullptr);
        // 249 is the width limit the name must fit in, even with 80 characters.
        EXPECT_LE(name.width(), 249);
        EXPECT_GT(name.height(), 10);
        // A cell laid out at that height keeps its bar inside and the caption above the bar.
        auto cell = boundCell(c);
        EXPECT_LE(cell->likeButton()->frame().bottom(), h);
        EXPECT_LE(cell->captionLabel()->frame().bottom(), cell->likeButton()->frame().top());
        if (QString(k.name) == "many tags") {
            // Compared with the case just before, so the order of the cases matters: 30 tags must
            // more than double the height of 'hello'.
            EXPECT_GT(captionHeight, previous * 2);
        }
        previous = captionHeight;
    }
    // The same time-ago text of two cines is measured once.
    const int count = CineCell::measuredSizeCount();
    auto again = cine(QStringLiteral("c2"));
    CineCell::sizeForTextStyle(CineCellTextStyleTimeAgo, again.get(), nullptr);
    // The one-hour-ago text is already cached from earlier heights, so measuring it for c2 adds no
    // entry.
    EXPECT_EQ(CineCell::measuredSizeCount(), count);
}

TEST_F(CineCellTest, MeasuredSizesStayBounded)
{
    auto c = cine();
    // Measures 10 more distinct captions than the per-style limit.
    for (int i = 0; i < CineCell::measuredSizesPerStyle + 10; ++i) {
        c->setName(QStringLiteral("caption %1").arg(i));
        CineCell::sizeForTextStyle(CineCellTextStyleCaption, c.get(), c->caption());
    }
    EXPECT_LE(CineCell::measuredSizeCount(), CineCell::measuredSizesPerStyle);
    // After the loop the count is at most the limit, and above half the limit minus one.
    EXPECT_GT(CineCell::measuredSizeCount(), CineCell::measuredSizesPerStyle / 2 - 1);
}

TEST_F(CineCellTest, ShowsOnlyThePartsTheCineHasAndTheLastTwoComments)
{
    auto bare = boundCell(cine());
    EXPECT_TRUE(bare->captionLabel()->isHidden());
    EXPECT_TRUE(bare->likersLabel()->isHidden());
    EXPECT_TRUE(bare->repostersLabel()->isHidden());
    EXPECT_TRUE(bare->commentersIconImageView()->isHidden());
    EXPECT_TRUE(bare->headerCaptionSeparator()->isHidden());
    EXPECT_TRUE(bare->captionLikersSeparator()->isHidden());
    EXPECT_TRUE(bare->likersCommentersSeparator()->isHidden());

    auto c = cine();
    c->setComments({comment(user("1", "A"), "one"), comment(user("2", "B"), "two"), comment(user("3", "C"), "three")});
    c->setCommentsCount(3);
    c->setLikes(10);
    auto cell = boundCell(c);
    const auto& labels = cell->commentLabels();
    // Three comments fill three labels: the oldest is hidden and the last two are shown in order.
    EXPECT_TRUE(labels[0]->isHidden());
    EXPECT_EQ(labels[1]->text(), "B two");
    EXPECT_EQ(labels[2]->text(), "C three");
    EXPECT_FALSE(cell->commentersLabel()->isHidden());
    EXPECT_EQ(cell->commentersLabel()->text(), "view all 3 comments");
    EXPECT_FALSE(cell->likersCommentersSeparator()->isHidden());
    // 10 likes: the likers line is centred on the heart; 9: 2.4 above its top.
    EXPECT_NEAR(cell->likersLabel()->frame().center().y(), cell->likersIconImageView()->frame().center().y(), 0.01);
    c->setLikes(9);
    c->setLikersUserObjects({user("1", "Ann")});
    // Changing the cine needs updateAppearance and a new layout before frames are read.
    cell->updateAppearance();
    cell->layoutIfNeeded();
    EXPECT_NEAR(cell->likersLabel()->frame().top(), cell->likersIconImageView()->frame().top() - 2.4, 0.01);
}

TEST_F(CineCellTest, TapsReachTheDelegate)
{
    auto c = cine();
    auto original = cine(QStringLiteral("orig"));
    original->setCreator(user("8", "Orson"));
    // Reposted from 'orig', whose creator 8 is what the reposted-name tap reports.
    c->setOriginalRezuravizizContext(original);
    c->setLikes(2);
    // Liker 99 carries the signed-in user's id, which the user-object check below relies on.
    c->setLikersUserObjects({user("99", "Me"), user("12", "Lu")});
    auto place = std::make_shared<Place>();
    place->setCity(QStringLiteral("Oslo"));
    place->setCountry(QStringLiteral("Norway"));
    c->setPlace(place);
    c->setReposts(1);
    auto cell = boundCell(c);
    auto window = kit::Window::make(QRectF(0, 0, 320, 900));
    window->addSubview(cell);
    window->layoutIfNeeded();
    const auto tapCentre = [&](kit::View* v) { tapInWindow(*v); };
    tapCentre(cell->creatorNameLabel());
    tapCentre(cell->repostedNameLabel());
    tapCentre(cell->likeButton());
    tapCentre(cell->repostButton());
    tapCentre(cell->commentButton());
    tapCentre(cell->repostersLabel());
    tapCentre(cell->locationLabel());
    // Just outside the share button's image still shares.
    const QRectF share = cell->shareButton()->bounds();
    // The tap lands 20 to the left of the button's bounds, yet still counts as a share.
    tapInside(*cell->shareButton(), QPointF(share.left() - 20, share.center().y()));
    processEvents();
    EXPECT_EQ(recorder->events, QStringList({"user 7 feedcreator", "user 8 feedreposted", "like", "repost", "comment",
                                             "reposters", "location", "share"}));
    // The like tap also stamps lastLikeDate.
    EXPECT_TRUE(lastLikeDate.isValid());

    // Links: the signed-in liker is the user object itself, another liker a user carrying only the id.
    recorder->events.clear();
    recorder->users.clear();
    tapLink(*cell->likersLabel(), QUrl("kelmora://feedliker/99"));
    tapLink(*cell->likersLabel(), QUrl("kelmora://feedliker/12"));
    // Addresses of the other kinds, as the links of captions and comments hand them over.
    cell->didSelectLinkWithURL(*cell->likersLabel(), QUrl("kelmora://feedmention/a%2Fb"));
    cell->didSelectLinkWithURL(*cell->likersLabel(), QUrl("kelmora://user/7"));
    cell->didSelectLinkWithURL(*cell->likersLabel(), QUrl("kelmora://tag/cats"));
    // Both tag kinds report the tag with a leading '#'.
    cell->didSelectLinkWithURL(*cell->likersLabel(), QUrl("kelmora://taglabel/dogs"));
    cell->didSelectLinkWithURL(*cell->likersLabel(), QUrl("kelmora://likers"));
    // An empty id after feedcomment/ reports nothing, so these 8 addresses yield 7 events.
    cell->didSelectLinkWithURL(*cell->likersLabel(), QUrl("kelmora://feedcomment/"));
    EXPECT_EQ(recorder->events, QStringList({"user 99 feedliker", "user 12 feedliker", "user a/b feedmention", "user 7 user",
                                             "tag #cats", "tag #dogs", "likers"}));
    // users[0] is the current user object itself, [1] an id-only user with no name, and [3] the
    // cine's own creator object for user/7.
    EXPECT_EQ(recorder->users.at(0), MivoGetCurrentUser());
    EXPECT_EQ(recorder->users.at(3), c->creator());
    EXPECT_TRUE(recorder->users.at(1)->name().isEmpty());

    // Web links open; other schemes never do.
    auto opener = std::make_shared<RecordingOpener>();
    kit::UrlOpener::setShared(opener);
    cell->didSelectLinkWithURL(*cell->likersLabel(), QUrl("https://example.com/a"));
    cell->didSelectLinkWithURL(*cell->likersLabel(), QUrl("file:///etc/passwd"));
    cell->didSelectLinkWithURL(*cell->likersLabel(), QUrl("javascript:alert(1)"));
    // The shared opener is cleared so that later tests do not record into this one.
    kit::UrlOpener::setShared(nullptr);
    // Only the https address opens; the file: and javascript: addresses are ignored.
    EXPECT_EQ(opener->opened, QList<QUrl>({QUrl("https://example.com/a")}));
}

TEST_F(CineCellTest, SignedOutOrHiddenTimestampsMoveThePinToTheTimeText)
{
    auto c = cine();
    auto place = std::make_shared<Place>();
    place->setCity(QStringLiteral("Oslo"));
    place->setCountry(QStringLiteral("Norway"));
    c->setPlace(place);
    auto cell = boundCell(c);
    EXPECT_EQ(cell->timestampLabel()->alpha(), 1);
    // With the timestamp shown, the pin sits to its right.
    EXPECT_GT(cell->locationImageView()->frame().left(), cell->timestampLabel()->frame().right());
    cell->setHideTimestamp(true);
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->timestampLabel()->alpha(), 0);
    // A hidden timestamp fades out, and the pin takes its left edge.
    EXPECT_DOUBLE_EQ(cell->locationImageView()->frame().left(), cell->timestampLabel()->frame().left());
    cell->setHideTimestamp(false);
    // The timestamp is shown again first, so the fade after signing out comes from signing out
    // alone.
    signOut();
    // A new layout is requested after signing out, before frames are read.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->timestampLabel()->alpha(), 0);
}

TEST_F(CineCellTest, RendersACardWithEveryPart)
{
    auto c = cine();
    c->setName(QStringLiteral("Morning steam over the lake #coffee @Ann"));
    c->setLikes(3);
    c->setLikersUserObjects({user("1", "Ann"), user("2", "Bob"), user("3", "Cy")});
    c->setReposts(2);
    c->setComments({comment(user("4", "Dee"), "so calm"), comment(user("5", "Eve"), "love this #cozy")});
    c->setCommentsCount(4);
    QImage anchor(480, 360, QImage::Format_ARGB32);
    anchor.fill(QColor(90, 140, 200));
    // A solid 480 x 360 anchor gives the movie area a plain picture.
    c->setMovieAnchorFrame(anchor);
    auto cell = boundCell(c);
    // The window is as tall as the cell, so the render holds the whole card.
    auto window = kit::Window::make(QRectF(0, 0, 320, cell->frame().height()));
    window->addSubview(cell);
    const QString dir = QDir::current().absoluteFilePath(QStringLiteral("screens"));
    QDir().mkpath(dir);
    ASSERT_TRUE(window->renderToFile(dir + QStringLiteral("/CineCell.png")));
}

}

// A tap on a movie with sound and a long press on any movie are noted in the interface state; a tap on a silent
// movie is not.
TEST_F(CineCellTest, ATapThatTogglesSoundAndALongPressAreNoted)
{
    // A state with its own save name is served through the app accessors, so the flags read below
    // are this state's.
    auto state = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
    MivoAppAccessors accessors = accessorsForAppData(appData);
    accessors.interfaceState = [state] { return state; };
    MivoSetAppAccessors(accessors);
    auto window = kit::Window::make(QRectF(0, 0, 320, 900));
    window->makeKeyWindow();
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "a cine with sound" : "a silent cine");
        // Reset for each pass so the result reflects only this tap.
        state->setUserTappedToMute(false);
        auto c = cine();
        c->setHasAudio(sound);
        auto cell = boundCell(c);
        window->addSubview(cell);
        window->layoutIfNeeded();
        // The cell is marked ready for display before the tap.
        cell->setIsReadyForDisplay(true);
        tapCentreOf(*cell->player());
        advance(1.0);
        processEvents();
        // Only the cine with sound sets userTappedToMute.
        EXPECT_EQ(state->userTappedToMute(), sound);
        cell->removeFromSuperview();
    }

    auto cell = boundCell(cine());
    window->addSubview(cell);
    window->layoutIfNeeded();
    EXPECT_FALSE(state->userPressedToFullScreen());
    // The finger is held 1.5 s before lifting, which counts as a long press.
    const QPointF held = fingerDownOn(*cell->player(), cell->player()->bounds().center(), 0);
    advance(1.5);
    window->touchEnded(0, held);
    processEvents();
    EXPECT_TRUE(cell->isFullScreen());
    EXPECT_TRUE(state->userPressedToFullScreen());
    // Accessors go back to the defaults for appData so the custom state does not reach later
    // tests.
    MivoSetAppAccessors(accessorsForAppData(appData));
}
