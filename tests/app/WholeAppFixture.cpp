#include "tests/app/WholeAppFixture.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/CaptureWorkflow.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "rezuraviziz/onboarding/PushSettingsSync.h"
#include "rezuraviziz/publishing/PublishingServices.h"

namespace {

// Calls fn for every cine view in the tree under view; with shownOnly, only for those shown (not hidden, not
// transparent, and their superviews neither).
void forEachCineView(const std::shared_ptr<kit::View>& view, bool shownOnly,
                     const std::function<void(const std::shared_ptr<CinePlayer>&)>& fn)
{
    if (shownOnly && (view->isHidden() || view->alpha() <= 0))
        return;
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
    AppTest::SetUp();
    MivoResetGlobalsForTesting();
    MivoRegisterModelClasses();
    realService.emplace(serviceOptions);
    ASSERT_TRUE(realService->start()) << qPrintable(realService->log());
    serviceUrl.emplace("serviceUrl", realService->baseUrl());
    kit::AlertPresenter::setShared(alerts);
    FriendsCache::resetDefaultCacheForTesting();
    PushSettingsSync::resetSharedForTesting();
    MivoSetOnboardingHooks({});
}

void WholeAppTest::TearDown()
{
    if (app) {
        app->cancelDelayedActions(true);
        if (auto data = app->model() ? app->model()->appData() : nullptr)
            data->appDataBridge()->cancellAll();
    }
    MivoHideBusyOverlay();
    PushSettingsSync::resetSharedForTesting();
    app.reset();
    base::ArchiveWriter::waitForWrites();
    processEvents();
    MivoSetOnboardingHooks({});
    kit::AlertPresenter::setShared(nullptr);
    FriendsCache::resetDefaultCacheForTesting();
    MivoResetGlobalsForTesting();
    serviceUrl.reset();
    if (realService)
        realService->stop();
    realService.reset();
    AppTest::TearDown();
}

void WholeAppTest::launch()
{
    AppDelegateEnvironment environment;
    environment.analytics = analytics;
    publishing::install();
    MivoInstallCreation(environment.screens);
    MivoConnectOnboardingScreens(environment.screens);
    app = AppDelegate::make(std::move(environment));
    app->lifeCycle().launch();
    processEvents();
}

std::vector<std::shared_ptr<CinePlayer>> WholeAppTest::visibleCineViews() const
{
    std::vector<std::shared_ptr<CinePlayer>> found;
    const QRectF window = app->window()->bounds();
    forEachCineView(app->window(), true, [&](const std::shared_ptr<CinePlayer>& player) {
        const QRectF frame = player->convertRectToView(player->bounds(), nullptr);
        const QRectF shown = frame.intersected(window);
        if (frame.height() > 0 && shown.height() >= frame.height() / 3 && shown.width() > 0)
            found.push_back(player);
    });
    return found;
}

void WholeAppTest::lookAtTheScreen()
{
    advance(1.0 / 30);
    const QImage screen = app->window()->render(1.0);
    for (const auto& view : visibleCineViews()) {
        const QRect rect = view->convertRectToView(view->bounds(), nullptr).toAlignedRect().intersected(screen.rect());
        const QImage pixels = screen.copy(rect);
        Watched& watched = seen[view.get()];
        if (!watched.last.isNull() && watched.last.size() == pixels.size() && watched.last != pixels)
            ++watched.changes;
        watched.last = pixels;
    }
}

bool WholeAppTest::everyVisibleCellPlays(int changes)
{
    const auto views = visibleCineViews();
    if (views.empty())
        return false;
    for (const auto& view : views)
        if (seen[view.get()].changes < changes)
            return false;
    return true;
}

std::string WholeAppTest::describeScreen()
{
    std::string out;
    forEachCineView(app->window(), false, [&](const std::shared_ptr<CinePlayer>& player) {
        const QRectF frame = player->convertRectToView(player->bounds(), nullptr);
        out += QString("\n cine %1 at %2,%3: movie %4, ready for display %5, player %6, progress bar %7, frames changed %8")
                   .arg(player->rezuraviziz() ? player->rezuraviziz()->objectId() : QStringLiteral("-"))
                   .arg(frame.x()).arg(frame.y())
                   .arg(player->rezuraviziz() && player->rezuraviziz()->isFinalMovieCachedLocally() ? "cached" : "not cached")
                   .arg(player->isReadyForDisplay()).arg(player->player() ? "set up" : "none")
                   .arg(player->progressView()->isHidden() ? "hidden" : "shown")
                   .arg(seen.count(player.get()) ? seen[player.get()].changes : 0).toStdString();
    });
    return out;
}
