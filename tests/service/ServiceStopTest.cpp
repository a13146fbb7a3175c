#include "service/KelmoraService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

// The program's road at SIGTERM: run() waits on the main thread, the thread that takes the signal stops the
// service, and the service is destroyed as soon as run() returns. The stopping thread must be done with the
// service by then (a ThreadSanitizer build sees it when it is not).
TEST(ServiceStop, AStopFromAnotherThreadIsDoneWithTheServiceWhenRunReturns)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        service::ServiceOptions options;
        options.dataDir = data.path().toStdString();
        options.workers = 1;
        std::string error;
        auto service = service::KelmoraService::create(options, &error);
        ASSERT_TRUE(service) << error;
        ASSERT_TRUE(service->bind(&error)) << error;
        service::KelmoraService* const running = service.get();
        std::thread stopper([running] { running->stop(); });
        service->run();
        service.reset();
        stopper.join();
    }
}
