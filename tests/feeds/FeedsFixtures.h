#pragma once

#include "platform/media/AudioSink.h"
#include "rezuraviziz/feeds/PlaybackServices.h"
#include "rezuraviziz/feeds/RezuravizizAssetManager.h"
#include "rezuraviziz/model/AppDelegateListener.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"

#include <QStringList>

#include <memory>
#include <set>

// A test of playback: a fresh home with its movie cache, playback hooks that record what they hear, the null
// audio sink, and an application delegate's listener list that the test sends events to.
class FeedsTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A cine of the fake service whose low- and high-quality movies are at /m/<id>lq.mov and /m/<id>hq.mov.
    std::shared_ptr<Rezuraviziz> serviceCine(const QString& id);
    // Routes the cine's low- or high-quality movie.
    void routeMovie(const QString& id, bool highQuality, FakeReply reply);
    // The bytes of a real short movie (1 s, 30 frames, with sound).
    static QByteArray movieBytes();

    // The application delegate's events, sent to every object that joined its listener list.
    static void applicationDidBecomeActive();
    static void applicationDidEnterBackground();

    FakeService service;
    bool soundActive = true;
    std::set<QString> seenCines;
    std::vector<double> downloadTimes;
    int cineViews = 0;
};

// A download queue listener that writes down what it hears, as "load 1", "fail 2", "cancel 3", "all".
class RecordingListener final : public RezuravizizAssetManagerDelegate {
public:
    void didLoadAsset(const media::MovieAsset&, const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager&) override
    {
        events << "load " + cine->objectId();
    }
    void didFailRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager&) override
    {
        events << "fail " + cine->objectId();
    }
    void didCancelRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, RezuravizizAssetManager&) override
    {
        events << "cancel " + cine->objectId();
    }
    void didProgress(float value, const std::shared_ptr<Rezuraviziz>&, RezuravizizAssetManager&) override
    {
        lastProgress = value;
    }
    void didCompleteAllPendingRezuravizizsForManager(RezuravizizAssetManager&) override { events << "all"; }

    QStringList events;
    float lastProgress = -1;
};
