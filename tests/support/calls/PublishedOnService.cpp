/*
 * Drives cines to published against the real service in three waits. First it waits on real time
 * until each cine is either synced, or uploaded with nothing of its sync in flight. Next it waits
 * until the service holds the movie of each cine not yet synced. Last, advanceClockUntil steps the
 * fake clock a second at a time, waiting after each step until none of the cines is syncing, so
 * the app sends again what the service told it to wait for.
 */
#include "tests/support/calls/PublishedOnService.h"

#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/support/AppTest.h"

#include <gtest/gtest.h>

#include <algorithm>

bool awaitPublishedOnService(AppData& appData, const ServiceProcess& service,
                             const std::vector<std::shared_ptr<Rezuraviziz>>& cines,
                             const std::function<void(double)>& advance)
{
    const auto published = [](const std::shared_ptr<Rezuraviziz>& cine) {
        return cine->syncState() == RezuravizizSyncState::Synced;
    };
    const auto allPublished = [&] { return std::all_of(cines.begin(), cines.end(), published); };
    const auto quiet = [&] {
        return std::none_of(cines.begin(), cines.end(), [&](const auto& cine) { return appData.isRezuravizizSyncing(cine); });
    };
    // A cine waiting out the service's wait has been uploaded and has nothing of its sync in flight.
    const auto waiting = [&](const std::shared_ptr<Rezuraviziz>& cine) {
        return cine->syncState() == RezuravizizSyncState::Uploaded && !appData.isRezuravizizSyncing(cine);
    };
    if (!awaitEvents([&] { return std::all_of(cines.begin(), cines.end(), [&](const auto& c) { return published(c) || waiting(c); }); },
                     QStringLiteral("the cines' uploads and first updates answered")))
        return false;
    // Each cine takes its movie once the movie's GIF and still are made.
    const QString token = appData.user() ? appData.user()->authId() : QString();
    for (const auto& cine : cines) {
        // The movie's name comes from the last segment of the GIF path with its last four
        // characters cut off; a last segment clip.gif becomes clip.mov.
        const QString movie = cine->gifHtmlPath().section(QLatin1Char('/'), -1).chopped(4) + QStringLiteral(".mov");
        // A cine already synced needs no movie check.
        if (!published(cine)
            && !service.awaitUploads([&] { return service.cineHolds(token, cine->objectId(), movie); },
                                     QStringLiteral("the cine taking its movie ") + movie + QStringLiteral(" with its GIF and still")))
            return false;
    }
    return advanceClockUntil(allPublished, quiet, advance, QStringLiteral("the app publishing its cines"));
}

bool advanceClockUntil(const std::function<bool()>& done, const std::function<bool()>& quiet,
                       const std::function<void(double)>& advance, const QString& what)
{
    constexpr int longestWait = 600;   // seconds of the app's clock
    // The loop ends early once done holds, after at most 600 steps.
    for (int second = 0; second < longestWait && !done(); ++second) {
        advance(1);
        // When a step's calls go unanswered, this returns false at once without stepping on.
        if (!awaitEvents(quiet, QStringLiteral("the calls the app sent after a second of its clock")))
            return false;
    }
    if (!done())
        ADD_FAILURE() << qPrintable(what) << ": not within " << longestWait << " s of the app's clock";
    // done() is asked again rather than remembered, so a failure added above and the result agree.
    return done();
}
