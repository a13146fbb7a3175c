/*
 * Tests the profile header UserCellViewRedux against a fake service. The tests cover its count
 * texts and words, the buttons shown for another user, for the signed-in user and with no sign-in,
 * follow and unfollow, the verified mark and the view switches. They also cover website links, the
 * profile picture, height measuring and the drawing of several buttons. SetUp routes isFollowing
 * to false and holds userInfo replies, loads the header from its nib and sets a recording
 * delegate. Tests build users with the user helper and tap through tapOnHeader, which puts the
 * header in a window on first use.
 */
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/UrlOpener.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/people/UserCellViewRedux.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

// Replaces the shared URL opener during a test, keeping each URL it is asked to open and reporting
// success.
struct RecordingOpener final : kit::UrlOpener {
    QList<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
};

// Logs each delegate call as a string, with the header's show mode or view state at the time of
// the call, so order and values can be compared as one list.
struct HeaderHost final : UserCellViewReduxDelegate {
    QStringList calls;
    void showModeDidChange(UserCellViewRedux& h) override { calls << QStringLiteral("mode %1").arg(h.showMode()); }
    void viewStateDidChange(UserCellViewRedux& h) override { calls << QStringLiteral("state %1").arg(h.viewState()); }
    void didtapOnTaggedCinesForUserCellView(UserCellViewRedux&) override { calls << "tagged"; }
};

}

class UserCellViewReduxTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        // isFollowing answers false and userInfo replies are held with status 500, so a plain
        // setUser sees a user not yet followed and gets no profile refresh unless a test reroutes
        // userInfo.
        service.route("isFollowing", {200, "false"});
        service.route("userInfo", FakeReply::hold(500));
        header = UserCellViewRedux::loadFromNib();
        header->setDelegate(host);
    }
    // Every user is named Ada Lovelace; only the id and the three counts vary.
    std::shared_ptr<AppUser> user(const QString& id, int followers, int friends, int creations)
    {
        auto u = makeUser(id, "Ada Lovelace");
        u->setFollowersCount(followers);
        u->setFriendsCount(friends);
        u->setPublicCreationsCount(creations);
        return u;
    }
    // A tap on a part of the header, the header shown in a window first.
    void tapOnHeader(kit::View* part)
    {
        // ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on
        // after a null part.
        ASSERT_TRUE(part);
        // The window is made only when the header has none and is kept in the fixture, so it lives
        // for the rest of the test.
        if (!header->window()) {
            window = kit::Window::make({0, 0, 320, 480});
            window->makeKeyWindow();
            window->addSubview(header);
        }
        tapInWindow(*part);
    }

    std::shared_ptr<UserCellViewRedux> header;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<HeaderHost> host = std::make_shared<HeaderHost>();
};

TEST_F(UserCellViewReduxTest, CountsAndWordsFollowTheNumbers)
{
    const struct {
        const char* id;
        int followers, friends, creations;
        const char *followersText, *followersWord, *friendsText, *friendsWord, *cinesText, *cinesWord;
    } cases[] = {
        {"7", 1, 1, 1, "1", "follower", "1", "friend", "1", "cine"},
        {"8", 0, 0, 0, "0", "followers", "0", "friends", "0", "cines"},
        {"9", 12345, 10000, 2000000, "12k", "followers", "10k", "friends", "2m", "cines"},
        {"99", 12345, 3, 2, "12345", "followers", "3", "friends", "2", "cines"},   // the signed-in user's own header
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Other users' counts are shortened (12345 becomes 12k, 10000 becomes 10k, 2000000 becomes
        // 2m) and a count of 1 takes the singular word; user 99, the signed-in user, sees 12345 in
        // full.
        header->setUser(user(c.id, c.followers, c.friends, c.creations));
        EXPECT_EQ(header->followersCountLabel()->text(), c.followersText);
        EXPECT_EQ(header->followersLabel()->text(), c.followersWord);
        EXPECT_EQ(header->friendsCountLabel()->text(), c.friendsText);
        EXPECT_EQ(header->friendsLabel()->text(), c.friendsWord);
        EXPECT_EQ(header->cinesCountLabel()->text(), c.cinesText);
        EXPECT_EQ(header->cinesLabel()->text(), c.cinesWord);
    }
    // With setUseAllCreations the cine count shows allCreationsCount (4) rather than the public
    // creations count (1).
    auto own = user("99", 0, 0, 1);
    own->setAllCreationsCount(4);
    header->setUser(own);
    header->setUseAllCreations(true);
    EXPECT_EQ(header->cinesCountLabel()->text(), "4");
}

TEST_F(UserCellViewReduxTest, ButtonsFollowTheSignInAndTheProfile)
{
    // User 7 is another user: follow and message buttons are shown and the action button is
    // hidden.
    header->setUser(user("7", 0, 0, 0));
    EXPECT_EQ(header->followButton()->alpha(), 1.0);
    EXPECT_EQ(header->writeMessageButton()->alpha(), 1.0);
    EXPECT_EQ(header->actionButton()->alpha(), 0.0);
    // Waits for the first isFollowing request, so the count checked after the same-user setUser
    // starts at one.
    ASSERT_TRUE(waitForRequests("isFollowing", 1));
    header->setUser(header->user());
    // settle gives a second request the chance to go out before the requests are counted.
    settle();
    EXPECT_EQ(service.requests("isFollowing").size(), 1) << "the same user again asks nothing";

    // On the signed-in user's own profile, id 99, the follow button is hidden and the action
    // button shown.
    header->setUser(user("99", 0, 0, 0));
    EXPECT_EQ(header->followButton()->alpha(), 0.0);
    EXPECT_EQ(header->actionButton()->alpha(), 1.0);

    // With the auth id cleared, updateAppearance hides all three buttons.
    me->setAuthId({});
    header->updateAppearance();
    EXPECT_EQ(header->followButton()->alpha(), 0.0);
    EXPECT_EQ(header->actionButton()->alpha(), 0.0);
    EXPECT_EQ(header->writeMessageButton()->alpha(), 0.0);
}

// The followers count on another user's profile is the service's once a tap has followed or unfollowed.
TEST_F(UserCellViewReduxTest, AFollowOrUnfollowMovesTheFollowersCount)
{
    // Builds a userInfo reply for user 7 with the given count; profile(171) yields {"id": "7",
    // "name": "Ada Lovelace", "followers_count": 171}.
    const auto profile = [](int followers) {
        return FakeReply{200, QStringLiteral(R"({"id": "7", "name": "Ada Lovelace", "followers_count": %1})")
                                  .arg(followers).toUtf8()};
    };
    service.route("isFollowing", {200, "true"});
    service.route("userInfo", profile(171));
    service.route("follow", {200, "{}"});
    service.route("unfollow", {200, "{}"});
    // The local count is 172 but the service says 171; the label has to end at 171, so the
    // service's count replaces the local one once its reply arrives.
    header->setUser(user("7", 172, 0, 0));
    ASSERT_TRUE(runUntil([&] { return header->followButton()->followState() == FollowStateFollowing; }));
    ASSERT_TRUE(runUntil([&] { return header->followersCountLabel()->text() == QLatin1String("171"); }));

    const struct {
        const char* tap;
        int serviceCount;
        int followState;
    } taps[] = {
        {"unfollow", 170, FollowStateNotFollowing},
        {"follow", 171, FollowStateFollowing},
    };
    for (const auto& t : taps) {
        SCOPED_TRACE(t.tap);
        // The route changes before each tap, so the refresh after unfollow reads 170 and the
        // refresh after follow reads 171.
        service.route("userInfo", profile(t.serviceCount));
        tapOnHeader(header->followButton()->button());
        ASSERT_TRUE(runUntil([&] { return header->followButton()->followState() == t.followState; }));
        EXPECT_TRUE(runUntil([&] {
            return header->followersCountLabel()->text() == QString::number(t.serviceCount);
        })) << "shown: " << header->followersCountLabel()->text().toStdString();
    }
}

TEST_F(UserCellViewReduxTest, TheVerifiedStarNeedsMoreThan10117Followers)
{
    // At exactly 10117 followers the mark shows but is not the star image; at 10118 it is the
    // star.
    auto verified = user("7", 10117, 0, 0);
    verified->setIsVerified(true);
    header->setUser(verified);
    EXPECT_FALSE(header->verifiedUserImageView()->isHidden());
    const kit::Image plain = header->verifiedUserImageView()->image();
    EXPECT_FALSE(plain == kit::Image::named("IconVerifiedStar.png"));
    auto star = user("8", 10118, 0, 0);
    star->setIsVerified(true);
    header->setUser(star);
    EXPECT_TRUE(header->verifiedUserImageView()->image() == kit::Image::named("IconVerifiedStar.png"));
    star->setFollowersCount(900);   // fewer after a refresh: the layout's own mark again
    header->updateAppearance();
    EXPECT_TRUE(header->verifiedUserImageView()->image() == plain);
    // User 9 is not set as verified, so the mark is hidden even with 20000 followers.
    header->setUser(user("9", 20000, 0, 0));
    EXPECT_TRUE(header->verifiedUserImageView()->isHidden());
}

TEST_F(UserCellViewReduxTest, SwitchesReportAndTheSelectedSideIsDisabled)
{
    // On a new user the Creations side is selected, so its button is disabled and the All button
    // enabled; a tap on All swaps the two.
    header->setUser(user("7", 0, 0, 0));
    EXPECT_FALSE(header->seeCreationsButton()->isEnabled());
    EXPECT_TRUE(header->seeAllCinesButton()->isEnabled());
    tapOnHeader(header->seeAllCinesButton());
    EXPECT_FALSE(header->seeAllCinesButton()->isEnabled());
    EXPECT_TRUE(header->seeCreationsButton()->isEnabled());
    // The view style and the name taps follow the All tap; the delegate log is then mode 1, state
    // 1, tagged, and one TappedCinesWithUserTagged event is counted.
    tapOnHeader(header->viewStyleButton());
    tapOnHeader(header->userLabel());
    EXPECT_EQ(host->calls, QStringList({"mode 1", "state 1", "tagged"}));
    EXPECT_EQ(eventCount("TappedCinesWithUserTagged"), 1);
    // After an error the cines button is disabled.
    header->setHadError(true);
    EXPECT_FALSE(header->cinesButton()->isEnabled());
}

TEST_F(UserCellViewReduxTest, AWebsiteOpensOnlyOverHttp)
{
    const struct {
        const char* text;
        const char* url;   // empty: not opened
    } cases[] = {
        {"example.org/me", "http://example.org/me"},
        {"http://example.org", "http://example.org"},
        {"https://example.org/a b", "https://example.org/a%20b"},
        {"ftp://example.org", ""},
        {"javascript://alert(1)", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto url = UserCellViewRedux::websiteUrl(c.text);
        // A missing URL compares as an empty string, matching the cases with an empty url.
        EXPECT_EQ(url ? url->toString(QUrl::FullyEncoded) : QString(), QString(c.url)) << c.text;
    }
    auto opener = std::make_shared<RecordingOpener>();
    // The recorder becomes the shared opener here and is cleared again before the check, so the
    // opener does not stay set for later tests.
    kit::UrlOpener::setShared(opener);
    auto u = user("7", 0, 0, 0);
    u->setWebsite("example.org");
    header->setUser(u);
    // Tapping the website shows an alert, and its button at index 1, titled View Page, leads to
    // the URL being opened.
    tapOnHeader(header->websiteLabel());
    ASSERT_FALSE(alerts->shown.empty());
    auto alert = std::dynamic_pointer_cast<kit::AlertView>(alerts->shown.back());
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "View Page");
    tapAlertButton(*alert, 1);
    kit::UrlOpener::setShared(nullptr);
    EXPECT_EQ(opener->opened, QList<QUrl>({QUrl("http://example.org")}));
}

TEST_F(UserCellViewReduxTest, ThePictureShowsTheLocalOneUntilTheLargeOneComes)
{
    // The header requests the picture URL with _large appended, here pics/ada_large; the reply, a
    // 16 by 16 blue image, is held so the view can be checked while the request waits.
    service.route("pics/ada_large", FakeReply::hold(200, solidPng(Qt::blue, QSize(16, 16))));
    auto u = user("7", 1, 1, 1);
    u->setProfilePictureUrl(QUrl(service.baseUrl() + "/pics/ada"));
    auto window = kit::Window::make({0, 0, 320, 300});
    // The header's own computed height sets its frame before it joins the window.
    header->setFrame(QRectF(0, 0, 320, header->computeViewHeight()));
    window->addSubview(header);
    header->setUser(u);
    ASSERT_TRUE(header->userImageView());
    ASSERT_TRUE(runUntil([&] { return service.pending("pics/ada_large") >= 1; }));
    const QImage meanwhile = header->userImageView()->image().image();
    // Whether the view's image is null follows the user's locally kept profilePicture.
    EXPECT_EQ(meanwhile.isNull(), u->profilePicture().isNull()) << "the locally kept picture, when there is one";
    service.release("pics/ada_large");
    // After release, the pixel at 8,8 of the shown image turns blue once the large picture
    // replaces the earlier one.
    ASSERT_TRUE(runUntil([&] { return header->userImageView()->image().image().pixelColor(8, 8) == QColor(Qt::blue); }));
    window->render();
}

// A redraw sizes the header for the texts it has just been given: laying it out afterwards moves nothing below its
// foot, whichever of the description and the website came or went.
TEST_F(UserCellViewReduxTest, ARedrawMeasuresTheHeaderWithTheNewDescriptionAndWebsite)
{
    const QString longText = QStringLiteral("Writes programs for engines that do not exist yet, and poems about them, on long winter evenings.");
    const struct {
        const char* step;
        QString description, website;
    } steps[] = {{"both come", longText, "ada.example.org"},
                 {"the description goes", {}, "ada.example.org"},
                 {"the description comes back", longText, "ada.example.org"},
                 {"the website goes", longText, {}},
                 {"both go", {}, {}}};
    auto ada = user("7", 0, 0, 0);
    header->setUser(ada);
    header->layoutIfNeeded();
    // At each step the texts change and the header is redrawn; the frame height set by
    // updateAppearance must equal the height computed after layout.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        ada->setDescription(step.description);
        ada->setWebsite(step.website);
        header->updateAppearance();
        // The height is read before layoutIfNeeded, so the layout cannot change the value it is
        // compared with.
        const double measured = header->frame().height();
        header->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(header->computeViewHeight(), measured);
        const QRectF website = header->websiteLabel()->frame();
        // The switch's frame is converted into the header's coordinates so it can be compared with
        // the website label and the measured height.
        const QRectF creations = header->seeCreationsButton()->convertRectToView(header->seeCreationsButton()->bounds(), header.get());
        // The website must end above the switch only when a website is set.
        if (!step.website.isEmpty()) {
            EXPECT_LE(website.bottom(), creations.top());
        }
        EXPECT_LE(creations.bottom(), measured) << "the Creations / All switch sticks out of the header";
    }
}

TEST_F(UserCellViewReduxTest, TheFollowButtonShowsItsTitleUnstretched)
{
    header->setUser(user("7", 0, 0, 0));
    auto window = kit::Window::make({0, 0, 320, 300});
    header->setFrame(QRectF(0, 0, 320, header->computeViewHeight()));
    window->addSubview(header);
    // Waits for the isFollowing reply (false) before the test sets the follow state by hand.
    ASSERT_TRUE(runUntil([&] { return header->followButton()->followState() == FollowStateNotFollowing; }));
    for (const bool following : {false, true}) {
        SCOPED_TRACE(following ? "following" : "not following");
        header->followButton()->setIsFollowing(following);
        window->render();
        expectFollowImagesUnstretched(*header->followButton());
    }
}

// The write-message button shows a message mark: a filled bubble with dots, not an empty frame.
TEST_F(UserCellViewReduxTest, TheWriteMessageButtonShowsAMessageMark)
{
    header->setUser(user("7", 0, 0, 0));
    auto window = kit::Window::make({0, 0, 320, 300});
    header->setFrame(QRectF(0, 0, 320, header->computeViewHeight()));
    window->addSubview(header);
    // The render is at scale 2, so point coordinates are doubled when the pixels are read.
    const QImage shot = window->render(2.0);
    auto* message = header->writeMessageButton();
    ASSERT_FALSE(message->currentImage().isNull());
    // A null target view converts the bounds to window coordinates, the space of the rendered
    // image.
    const QRectF button = message->convertRectToView(message->bounds(), nullptr);
    // The middle of the button, around the glyph's centre but off its dots: inked, where an outline leaves it blank.
    const QPointF centre = button.center();
    int inked = 0, seen = 0;
    // The band runs from 7 to 4 points above the centre and 6 points to either side, sampled every
    // half point: 7 rows by 25 columns, 175 samples.
    for (double y = centre.y() - 7; y <= centre.y() - 4; y += 0.5) {
        for (double x = centre.x() - 6; x <= centre.x() + 6; x += 0.5) {
            ++seen;
            // A grey level under 200 counts as ink.
            if (qGray(shot.pixel(int(x * 2), int(y * 2))) < 200)
                ++inked;
        }
    }
    // With integer division, 175 * 3 / 4 is 131, so at least 132 samples must be inked.
    EXPECT_GT(inked, seen * 3 / 4) << "the message mark is drawn as an empty box";
}

TEST_F(UserCellViewReduxTest, Renders)
{
    // 12345 followers on a verified user is above 10117, so the render shows the star.
    auto u = user("7", 12345, 87, 42);
    u->setDescription("Moving pictures of the sea, mostly at dawn.");
    u->setWebsite("example.org");
    u->setIsVerified(true);
    header->setUser(u);
    auto window = kit::Window::make({0, 0, 320, 300});
    header->setFrame(QRectF(0, 0, 320, header->computeViewHeight()));
    window->addSubview(header);
    ASSERT_TRUE(runUntil([&] { return header->followButton()->followState() == FollowStateNotFollowing; }));
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("UserCellViewRedux.png")));
}

TEST_F(UserCellViewReduxTest, TheCountAndListGridButtonsTurnGreyWhileTouched)
{
    // Each of the four buttons must have a highlighted background, and it must differ from the
    // normal one.
    for (kit::Button* button : {header->cinesButton(), header->followersButton(), header->friendsButton(), header->viewStyleButton()}) {
        ASSERT_TRUE(button);
        const QImage normal = button->backgroundImageForState(kit::ControlState::Normal).image();
        const QImage pressed = button->backgroundImageForState(kit::ControlState::Highlighted).image();
        ASSERT_FALSE(pressed.isNull());
        EXPECT_NE(pressed, normal) << "a touched toggle looks as it does untouched";
    }
}
