/*
 * Runs the whole-app fixture. Before each test it starts a local service process, and it stops
 * that process after the app is torn down. It also performs the start-up that fills the root
 * screens. Helpers find the cine views in the window, decide which of them a user would see, watch
 * their pixels from frame to frame and describe them all for a failure message. lookAtTheScreen
 * fills seen, and describeScreen only reads it.
 */
#include "tests/app/WholeAppFixture.h"

#include "platform/kit/Window.h"
#include "platform/media/PlayerItem.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/creation/CaptureWorkflow.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/publishing/PublishingServices.h"

namespace {

// Calls fn for every cine view in the tree under view; with shownOnly, only for those shown (not hidden, not
// transparent, and their superviews neither).
void forEachCineView(const std::shared_ptr<kit::View>& view, bool shownOnly,
                     const std::function<void(const std::shared_ptr<CinePlayer>&)>& fn)
{
    // A hidden or fully transparent view hides its whole subtree, so the walk stops there. Without
    // shownOnly every view is visited.
    if (shownOnly && (view->isHidden() || view->alpha() <= 0))
        return;
    // A cine view ends the descent: views inside it are never searched.
    if (auto player = std::dynamic_pointer_cast<CinePlayer>(view)) {
        fn(player);
        return;
    }
    for (const auto& sub : view->subviews())
        forEachCineView(sub, shownOnly, fn);
}

}

void WholeAppTest::SetUp()
{
    // The base fixture comes up first. A service that fails to start ends the test and shows the
    // service's log.
    RunningAppTest::SetUp();
    realService.emplace(serviceOptions);
    ASSERT_TRUE(realService->start()) << qPrintable(realService->log());
    serviceUrl.emplace("serviceUrl", realService->baseUrl());
}

void WholeAppTest::TearDown()
{
    // The app is torn down while its service still runs; the process is stopped only afterwards.
    RunningAppTest::TearDown();
    if (realService)
        realService->stop();
    realService.reset();
}

void WholeAppTest::launch()
{
    RootScreens screens;
    // The services and every area's screens go into screens before it is moved into launchWith.
    publishing::install();
    MivoInstallCreation(screens);
    MivoConnectOnboardingScreens(screens);
    launchWith(std::move(screens));
}

std::vector<std::shared_ptr<CinePlayer>> WholeAppTest::shownCineViews() const
{
    std::vector<std::shared_ptr<CinePlayer>> found;
    forEachCineView(app->window(), true, [&](const std::shared_ptr<CinePlayer>& player) { found.push_back(player); });
    return found;
}

std::vector<std::shared_ptr<CinePlayer>> WholeAppTest::visibleCineViews() const
{
    std::vector<std::shared_ptr<CinePlayer>> found;
    const QRectF window = app->window()->bounds();
    for (const auto& player : shownCineViews()) {
        const QRectF frame = player->convertRectToView(player->bounds(), nullptr);
        const QRectF shown = frame.intersected(window);
        // At least a third of the height must lie in the window. A 300-point cell with 100 points
        // inside counts, and one with 99 does not. Zero-height frames never count.
        if (frame.height() > 0 && shown.height() >= frame.height() / 3 && shown.width() > 0)
            found.push_back(player);
    }
    return found;
}

void WholeAppTest::lookAtTheScreen()
{
    advance(1.0 / 30);
    const QImage screen = app->window()->render(1.0);
    for (const auto& view : visibleCineViews()) {
        const QRect rect = view->convertRectToView(view->bounds(), nullptr).toAlignedRect().intersected(screen.rect());
        const QImage pixels = screen.copy(rect);
        // The first look at a view only records its pixels. A change is counted only against an
        // earlier image of the same size, so a view whose on-screen part was cropped differently
        // adds nothing.
        Watched& watched = seen[view.get()];
        if (!watched.last.isNull() && watched.last.size() == pixels.size() && watched.last != pixels)
            ++watched.changes;
        watched.last = pixels;
    }
}

std::string WholeAppTest::describeScreen()
{
    std::string out;
    forEachCineView(app->window(), false, [&](const std::shared_ptr<CinePlayer>& player) {
        const QRectF frame = player->convertRectToView(player->bounds(), nullptr);
        // seen is checked with count before it is read, so describing a view never adds an entry
        // to it.
        out += QString("\n cine %1 at %2,%3: movie %4, ready for display %5, player %6, progress bar %7, frames changed %8")
                   .arg(player->rezuraviziz() ? player->rezuraviziz()->objectId() : QStringLiteral("-"))
                   .arg(frame.x()).arg(frame.y())
                   .arg(player->rezuraviziz() && player->rezuraviziz()->isFinalMovieCachedLocally() ? "cached" : "not cached")
                   .arg(player->isReadyForDisplay()).arg(player->player() ? "set up" : "none")
                   .arg(player->progressView()->isHidden() ? "hidden" : "shown")
                   .arg(seen.count(player.get()) ? seen[player.get()].changes : 0).toStdString();
        out += QString(", may play %1, frames presented %2")
                   .arg(player->isReadyToPlay())
                   .arg(player->playerItem() ? player->playerItem()->presentedFrameCount() : 0).toStdString();
    });
    return out;
}
