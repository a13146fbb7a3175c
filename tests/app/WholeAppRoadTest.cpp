/*
 * Walks one user's whole road through the app against a real local service. Two accounts are made
 * straight on the service, then a new user signs up through the intro screens. Follows are set
 * through the service bridge. A cine is imported from the photo album, cut, edited, captioned and
 * published, and both other users' home feeds are read through the feed data source. SetUp swaps
 * the onboarding hooks so the intro shows no sample feed and the find-friends step only parks its
 * completion callback; the test calls that callback to move on.
 */
#include "platform/base/ArchiveWriter.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertPresenter.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TextField.h"
#include "platform/kit/Window.h"
#include "platform/services/Analytics.h"
#include "platform/services/PhotoAlbum.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/AlbumAssetPicker.h"
#include "rezuraviziz/creation/CaptureWorkflow.h"
#include "rezuraviziz/creation/SoundFilterController.h"
#include "rezuraviziz/creation/VideoSelectorController.h"
#include "rezuraviziz/feeds/RezuravizizDataSource.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/onboarding/IntroController.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/onboarding/PushSettingsSync.h"
#include "rezuraviziz/publishing/PublishingServices.h"
#include "rezuraviziz/publishing/ShareController.h"
#include "rezuraviziz/shell/AppDelegate.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "rezuraviziz/shell/TabViewController.h"
#include "rezuraviziz/appstate/PlaceholderController.h"
#include "tests/app/WholeAppFixture.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/calls/PublishedOnService.h"
#include "tests/support/WindowInput.h"
#include "tests/support/calls/ServiceCalls.h"

#include <QJsonObject>

#include <algorithm>

#include <optional>

namespace {

// Notes only whether the data source answered. A failure sets answered too, so a waiting loop ends
// either way, and failed tells the two outcomes apart.
class FeedListener final : public RezuravizizDataSourceDelegate {
public:
    void dataSource(RezuravizizDataSource&, FeedRange, FeedRange) override { answered = true; }
    void failedToInsertRezuravizizsForDataSource(RezuravizizDataSource&) override { answered = failed = true; }
    bool answered = false;
    bool failed = false;
};

// The whole app, started as the program starts it, against the real kelmora-service on a loopback port.
class WholeAppRoadTest : public WholeAppTest {
protected:
    void SetUp() override
    {
        WholeAppTest::SetUp();
        camera.emplace("camera", "synthetic");
        // The intro's sample feed and the address-book step are left out: this road is about one new cine.
        OnboardingHooks hooks;
        // An empty controller stands in for the intro's sample feed.
        hooks.introFeed = [] { return std::shared_ptr<kit::ViewController>(); };
        // The find-friends step keeps the callback that finishes onboarding and shows a
        // placeholder instead. The test learns that sign-up reached this step once the callback is
        // set.
        hooks.findFriendsStep = [this](bool, std::function<void()> finished) -> std::shared_ptr<kit::ViewController> {
            finishFindFriends = std::move(finished);
            return PlaceholderController::make(QStringLiteral("Find Friends"), QString());
        };
        MivoSetOnboardingHooks(std::move(hooks));
    }

    void TearDown() override
    {
        // The parked callback is dropped before the base teardown ends the app.
        finishFindFriends = {};
        camera.reset();
        WholeAppTest::TearDown();
    }

    // The first page of a user's home feed (what the user and the people the user follows posted), fetched by the
    // feed screens' data source.
    std::vector<std::shared_ptr<Rezuraviziz>> homeFeed(const std::shared_ptr<AppUser>& user)
    {
        // A fresh data source for the user's home feed, queried directly rather than through the
        // feed screens.
        auto feed = RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, user);
        auto listener = std::make_shared<FeedListener>();
        feed->setDelegate(listener);
        feed->refresh();
        EXPECT_TRUE(runUntil([&] { return listener->answered; }, 60)) << "no feed";
        EXPECT_FALSE(listener->failed);
        // The listener is detached before it goes out of scope with this function.
        feed->setDelegate({});
        return feed->cinemagraphs();
    }

    IntroController* intro() const
    {
        // Returns null when there is no root or its intro controller is of another type. The test
        // reads null as the intro having closed.
        auto root = app->rootController();
        return root ? dynamic_cast<IntroController*>(root->introController().get()) : nullptr;
    }

    std::optional<ScopedSetting> camera;
    std::function<void()> finishFindFriends;
};

TEST_F(WholeAppRoadTest, ANewUserSignsUpMakesACineAndAFollowerSeesItInTheHomeFeed)
{
    // Bo and Cy already have accounts, made on other devices.
    const auto bo = signUpOnService(QStringLiteral("bo@example.com"), QStringLiteral("Bo"));
    ASSERT_TRUE(bo->isAuthorizedWithKelmora());
    const auto cy = signUpOnService(QStringLiteral("cy@example.com"), QStringLiteral("Cy"));

    // A first start: the intro, then the e-mail sign-up, then the friends tab.
    launch();
    ASSERT_TRUE(intro());
    tapInWindow(*intro()->getStartedButton());
    advance(0.3);
    tapInWindow(*intro()->registerButton());
    advance(0.4);
    typeInWindow(*intro()->nameTextField(), QStringLiteral("Ada"));
    typeInWindow(*intro()->emailTextField(), QStringLiteral("ada@example.com"));
    typeInWindow(*intro()->passwordTextField(), QStringLiteral("another secret"));
    tapInWindow(*intro()->sendButton());
    // The hook is reached only after sending the form got through sign-up, so a set callback marks
    // success. If the wait fails, the service log is printed.
    ASSERT_TRUE(runUntil([&] { return bool(finishFindFriends); }, 60)) << qPrintable(realService->log());
    finishFindFriends();
    ASSERT_TRUE(runUntil([&] { return intro() == nullptr; }));
    auto root = app->rootController();
    EXPECT_EQ(root->viewState(), RootViewStateFriends);
    const auto ada = MivoGetCurrentUser();
    ASSERT_TRUE(ada && ada->isAuthorizedWithKelmora());
    EXPECT_FALSE(ada->objectId().isEmpty());

    // Bo follows Ada; Cy follows Bo.
    callService([&](AppDataServerBridge& b) { return b.userFollowUser(bo, ada); });
    callService([&](AppDataServerBridge& b) { return b.userFollowUser(cy, bo); });

    // Ada makes a cine from a movie in her photo album: the clip, the editor's Next and the share screen's Done.
    const QString movie = syntheticClip({.width = 96, .height = 64, .seconds = 0.8, .sound = false});
    ASSERT_FALSE(movie.isEmpty());
    ASSERT_FALSE(services::PhotoAlbum::addFile(movie).isEmpty());
    // She has been through the first-run recording tutorial, which hides the import button while it runs.
    app->interfaceState()->setHasCompletedTutorial(true);
    advance(1);   // the onboarding step has slid away
    // The third tab button opens capture.
    tapInWindow(*root->tabViewController()->buttons().at(2));   // the capture tab
    advance(0.5);
    auto workflow = std::dynamic_pointer_cast<CaptureWorkflow>(root->captureController());
    ASSERT_TRUE(workflow);
    auto capture = workflow->controller();
    ASSERT_TRUE(capture->videoPreviewControls() && capture->videoPreviewControls()->importButton());
    advance(1);
    tapInWindow(*capture->videoPreviewControls()->importButton());
    ASSERT_TRUE(capture->importSheet());
    // The first button of the import sheet opens the album picker.
    tapAlertButton(*capture->importSheet(), 0);   // "Import Movie"
    advance(0.5);
    // The picker arrives inside a navigation controller whose first controller is the album
    // picker.
    auto* pickerNavigation = dynamic_cast<kit::NavigationController*>(capture->assetPicker().get());
    ASSERT_TRUE(pickerNavigation);
    auto picker = std::dynamic_pointer_cast<AlbumAssetPicker>(pickerNavigation->viewControllers().front());
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->assets().size(), 1u);
    advance(0.5);
    ASSERT_EQ(picker->thumbnails().size(), 1u);
    tapInWindow(*picker->thumbnails().front());
    // Tapping the thumbnail loads the movie into the clip selector, which can take a while.
    ASSERT_TRUE(runUntil([&] { return capture->viewState() == CaptureViewStateClipSelector; }, 60));
    auto clip = std::dynamic_pointer_cast<VideoSelectorController>(capture->videoSelectorController());
    ASSERT_TRUE(clip);
    // Next is tapped only once the selector has an anchor frame.
    ASSERT_TRUE(runUntil([&] { return !clip->anchorFrame().isNull(); }));
    advance(0.5);
    tapBarItemInWindow(clip->navigationItem().rightBarButtonItem());
    // After Next the app may first ask about stabilizing. Either that alert or the cine can come
    // first, and the alert's first button answers it.
    ASSERT_TRUE(runUntil([&] { return capture->stabilizeAlert() || capture->rezuraviziz(); }, 60));
    if (capture->stabilizeAlert())
        tapAlertButton(*capture->stabilizeAlert(), 0);
    ASSERT_TRUE(runUntil([&] { return capture->rezuraviziz() && capture->soundFilterController(); }, 60));
    const auto cine = capture->rezuraviziz();
    auto editor = std::dynamic_pointer_cast<SoundFilterController>(capture->soundFilterController()->viewController());
    ASSERT_TRUE(editor);
    advance(0.5);
    tapBarItemInWindow(editor->navigationItem().rightBarButtonItem());
    // Rendering the edited cine can take long, so this wait for the share screen is the longest in
    // the test.
    ASSERT_TRUE(runUntil([&] { return capture->shareController() != nullptr; }, 240));
    auto share = std::dynamic_pointer_cast<ShareController>(capture->shareController()->viewController());
    ASSERT_TRUE(share);
    advance(0.5);
    auto* caption = share->captionTextView();
    ASSERT_TRUE(caption);
    // The caption typed here is the name that Bo later sees on the cine.
    typeInWindow(*caption, QStringLiteral("Tide #sea"));
    tapBarItemInWindow(share->navigationItem().rightBarButtonItem());

    // The cine is published, and the capture closes onto the friends tab.
    ASSERT_TRUE(awaitPublishedOnService(*MivoGetAppData(), *realService, {cine}, [this](double seconds) { advance(seconds); }))
        << qPrintable(realService->log());
    ASSERT_FALSE(cine->objectId().isEmpty());
    EXPECT_TRUE(runUntil([&] { return root->viewState() == RootViewStateFriends; }));

    // Bo's home feed holds Ada's cine; Cy's holds nothing: Bo, whom Cy follows, posted nothing.
    const auto boFeed = homeFeed(bo);
    ASSERT_EQ(boFeed.size(), 1u);
    EXPECT_EQ(boFeed.front()->objectId(), cine->objectId());
    EXPECT_EQ(boFeed.front()->creator()->objectId(), ada->objectId());
    EXPECT_EQ(boFeed.front()->name(), QStringLiteral("Tide #sea"));
    EXPECT_TRUE(boFeed.front()->finalMovieURL().toString().startsWith(realService->baseUrl() + "/uploads/"));
    // Cy follows only Bo, who posted nothing, so Cy's feed is empty.
    EXPECT_TRUE(homeFeed(cy).empty());
}

}
