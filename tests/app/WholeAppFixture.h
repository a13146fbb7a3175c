#pragma once

#include "tests/support/ServiceProcess.h"
#include "tests/support/app/RunningAppTest.h"

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CinePlayer;

// The whole app, started as the program starts it, against the real kelmora-service on a loopback port
// (started with serviceOptions, which a test sets in its constructor).
class WholeAppTest : public RunningAppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The start-up of the program: every area's screens joined to the root.
    void launch();

    // The cine views in the window that are shown, wherever they lie (under a bar, past an edge).
    std::vector<std::shared_ptr<CinePlayer>> shownCineViews() const;
    // The cine views a user sees: on screen, shown, and with at least a third of their height inside the window.
    std::vector<std::shared_ptr<CinePlayer>> visibleCineViews() const;
    // Moves the app clock a frame's time, paints the window as the screen shows it and notes, per cine view on
    // screen, whether its pixels changed since the last look.
    void lookAtTheScreen();
    // What each cine view in the window shows, for a failure message.
    std::string describeScreen();

    ServiceProcess::Options serviceOptions;
    std::optional<ServiceProcess> realService;

    // What one cine view on screen has shown: its pixels at the last look, and how often they changed.
    struct Watched {
        QImage last;
        int changes = 0;
    };
    std::map<const CinePlayer*, Watched> seen;
};
