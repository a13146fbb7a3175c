/*
 * Prepares playback tests. A process-wide listener list stands in for the application delegate.
 * SetUp makes the cine cache directory, clears caches, installs a null audio sink and playback
 * hooks that record into fixture fields, and adds model hooks that let objects join and leave that
 * list. TearDown resets the shared download queue, hooks and sink before AppTest's own teardown.
 */
#include "tests/feeds/FeedsFixtures.h"

#include "platform/base/DelegateList.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "tests/support/MediaFixtures.h"

#include <QDir>
#include <QFile>

namespace {

// One list for the process: the player registry joins it once, when first made.
base::DelegateList<AppDelegateListener>& appListeners()
{
    // A function-local static is made on first call and outlives every test, so a listener that
    // joined once stays on the list.
    static base::DelegateList<AppDelegateListener> listeners;
    return listeners;
}

}

void FeedsTest::applicationDidBecomeActive()
{
    appListeners().forEach([](AppDelegateListener& l) { l.applicationDidBecomeActive(); });
}

void FeedsTest::applicationDidEnterBackground()
{
    appListeners().forEach([](AppDelegateListener& l) { l.applicationDidEnterBackground(); });
}

void FeedsTest::SetUp()
{
    AppTest::SetUp();
    QDir().mkpath(MivoGetCineCacheDirectory());
    Rezuraviziz::clearCaches();
    media::setAudioSinkFactory([] { return std::make_unique<media::NullAudioSink>(); });
    PlaybackHooks hooks;
    hooks.isSoundActive = [this] { return soundActive; };
    hooks.hasSeenCine = [this](const QString& id) { return seenCines.count(id) > 0; };
    hooks.addSeenCine = [this](const QString& id) { seenCines.insert(id); };
    hooks.addCineDownloadTime = [this](double seconds) { downloadTimes.push_back(seconds); };
    hooks.trackCineView = [this] { ++cineViews; };
    MivoSetPlaybackHooks(std::move(hooks));
    MivoModelHooks modelHooks;
    // The list holds listeners only weakly.
    modelHooks.addListener = [](std::weak_ptr<AppDelegateListener> listener) { appListeners().add(std::move(listener)); };
    modelHooks.removeListener = [](const AppDelegateListener* listener) { appListeners().remove(listener); };
    MivoSetModelHooks(std::move(modelHooks));
}

void FeedsTest::TearDown()
{
    // The process-wide download queue forgets this test's cines.
    RezuravizizAssetManager::defaultManager()->cancelAllAndReset();
    MivoSetPlaybackHooks({});
    MivoSetModelHooks({});
    media::setAudioSinkFactory(nullptr);
    Rezuraviziz::clearCaches();
    AppTest::TearDown();
}

std::shared_ptr<Rezuraviziz> FeedsTest::serviceCine(const QString& id)
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(id);
    cine->setRemotePath("public/uploads/" + id + ".mov");
    // For example, id "5" gives .../m/5hq.mov and .../m/5lq.mov, the paths routeMovie names for
    // that id.
    cine->setFinalMovieURL(QUrl(service.baseUrl() + "/m/" + id + "hq.mov"));
    cine->setFinalMovieURL3G(QUrl(service.baseUrl() + "/m/" + id + "lq.mov"));
    cine->setMovieResolution(QSizeF(480, 360));
    cine->setMovieRotationDegrees(0);
    cine->setupCachedTempPaths();
    return cine;
}

void FeedsTest::routeMovie(const QString& id, bool highQuality, FakeReply reply)
{
    // highQuality picks the "hq" route for the id, otherwise the "lq" route.
    service.route("m/" + id + (highQuality ? "hq" : "lq"), std::move(reply));
}

QByteArray FeedsTest::movieBytes()
{
    QFile file(indexedClip(QSize(160, 120), 30, 30, true));
    // If the clip can't be opened, an empty byte array is returned.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
