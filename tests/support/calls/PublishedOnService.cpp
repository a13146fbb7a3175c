#include "tests/support/calls/PublishedOnService.h"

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
    for (const auto& cine : cines) {
        const QString gif = cine->gifHtmlPath().section(QLatin1Char('/'), -1);
        if (!published(cine) && !service.awaitUploads([&] { return service.hasUpload(gif); }, QStringLiteral("the GIF ") + gif))
            return false;
    }
    constexpr int longestWait = 600;   // seconds of the app's clock: far past what the service asks for these checks
    for (int second = 0; second < longestWait && !allPublished(); ++second) {
        advance(1);
        if (!awaitEvents(quiet, QStringLiteral("the sync calls the app sent after a second of its clock")))
            return false;
    }
    if (!allPublished())
        ADD_FAILURE() << "the app did not publish its cines within " << longestWait
                      << " s of its clock after the service had checked their movies";
    return allPublished();
}
