/*
 * Tests services::LocationManager through a delegate that records every report. One test writes an
 * NMEA log and points the nmeaSource setting at it, expecting the decoded position. It then points
 * the setting at a serial port that does not exist and expects kErrorLocationUnknown. The other
 * test runs the locationFix setting through three values, expecting a position, kErrorDenied or
 * kErrorLocationUnknown. Each run sets the delegate before startUpdatingLocation and waits for the
 * first report.
 */
#include "platform/services/Location.h"
#include "tests/support/AppTest.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <optional>

namespace {

// Collects every position and error code the manager reports, in arrival order, so a test can wait
// until either vector is non-empty.
struct Reports final : services::LocationManagerDelegate {
    std::vector<services::LocationFix> fixes;
    std::vector<int> errors;
    void didUpdateToLocation(services::LocationManager&, const services::LocationFix& fix) override { fixes.push_back(fix); }
    void didFailWithError(services::LocationManager&, int code) override { errors.push_back(code); }
};

using LocationTest = AppTest;

// Without the fixed-position setting, fixes come from the desktop's positioning service: here an NMEA log (a
// receiver on a serial port is named the same way), read through Qt Positioning.
TEST_F(LocationTest, FixesComeFromThePositioningServiceAndItsAbsenceIsReported)
{
    const QString log = QDir(home()).filePath(QStringLiteral("fix.nmea"));
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two RMC sentences and a GGA at the same place. In NMEA's degrees-and-minutes form, 3842.000
    // N is 38 + 42/60 = 38.7 and 00906.000 W is -(9 + 6/60) = -9.1, the values asserted below.
    file.write("$GPRMC,120000.00,A,3842.000,N,00906.000,W,0.0,0.0,121226,,,A*49\r\n"
               "$GPGGA,120000.00,3842.000,N,00906.000,W,1,08,0.9,10.0,M,0.0,M,,*7F\r\n"
               "$GPRMC,120001.00,A,3842.000,N,00906.000,W,0.0,0.0,121226,,,A*48\r\n");
    file.close();
    // The source is given as a URL string, so the local path goes through QUrl::fromLocalFile
    // first.
    ScopedSetting source("nmeaSource", QUrl::fromLocalFile(log).toString());
    auto manager = services::LocationManager::make();
    auto reports = std::make_shared<Reports>();
    manager->setDelegate(reports);
    manager->startUpdatingLocation();
    // Waiting on either vector lets an early error end the wait. The next assertion then prints
    // its code, or -1 if there is none, instead of timing out with no detail.
    ASSERT_TRUE(runUntil([&] { return !reports->fixes.empty() || !reports->errors.empty(); }));
    ASSERT_FALSE(reports->fixes.empty()) << "error " << (reports->errors.empty() ? -1 : reports->errors.front());
    EXPECT_NEAR(reports->fixes.front().coordinate.latitude, 38.7, 1e-6);
    EXPECT_NEAR(reports->fixes.front().coordinate.longitude, -9.1, 1e-6);
    manager->stopUpdatingLocation();

    // A receiver that is not there answers "nothing known", not silence.
    ScopedSetting missing("nmeaSource", QStringLiteral("serial:kelmora-no-such-port"));
    // The same manager and delegate are reused, so reports from the first run are cleared before
    // the second start; only the missing port's error is then checked.
    reports->errors.clear();
    manager->startUpdatingLocation();
    ASSERT_TRUE(runUntil([&] { return !reports->errors.empty(); }));
    EXPECT_EQ(reports->errors.front(), services::LocationManager::kErrorLocationUnknown);
    manager->stopUpdatingLocation();
}

TEST_F(LocationTest, TheFixedPositionSettingWinsAndCanRefuse)
{
    // Each case pairs a setting value with the error it must produce; nullopt means one position
    // is expected instead.
    const struct {
        const char* setting;
        std::optional<int> error;
    } cases[] = {{"38.7,-9.1", std::nullopt}, {"denied", services::LocationManager::kErrorDenied},
                 {"north", services::LocationManager::kErrorLocationUnknown}};
    for (const auto& c : cases) {
        // A fresh manager and delegate per case keep one case's reports out of the next.
        ScopedSetting fix("locationFix", QString::fromLatin1(c.setting));
        auto manager = services::LocationManager::make();
        auto reports = std::make_shared<Reports>();
        manager->setDelegate(reports);
        manager->startUpdatingLocation();
        ASSERT_TRUE(runUntil([&] { return !reports->fixes.empty() || !reports->errors.empty(); })) << c.setting;
        if (c.error) {
            // Exactly one report is required, so a manager that reports twice, or reports both an
            // error and a position, fails here.
            ASSERT_EQ(reports->errors.size(), 1u) << c.setting;
            EXPECT_EQ(reports->errors.front(), *c.error);
        } else {
            ASSERT_EQ(reports->fixes.size(), 1u) << c.setting;
            EXPECT_NEAR(reports->fixes.front().coordinate.longitude, -9.1, 1e-9);
        }
    }
}

}
