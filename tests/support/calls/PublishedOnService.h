#pragma once

#include "rezuraviziz/model/AppData.h"
#include "tests/support/ServiceProcess.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// Waits until the app has published its cines through the real service, as it does while the service checks their
// movies: an upload is answered once its movie is stored, and a first update that comes before the check has ended
// is answered 503 with the wait until then, which the app waits out on its (fake) clock; so is one that comes before
// the movie's GIF and still are made. Once the service has checked each movie still waiting and its cine has taken it
// (its GIF and still made), the clock is moved on a second at a time by `advance`, each step's sync calls answered
// before the next, until every cine is published. Fails the test, saying what it waited for, and
// returns false when a wait ends first.
[[nodiscard]] bool awaitPublishedOnService(AppData& appData, const ServiceProcess& service,
                                           const std::vector<std::shared_ptr<Rezuraviziz>>& cines,
                                           const std::function<void(double)>& advance);

// Moves the app's clock on a second at a time by `advance`, waiting after each step until `quiet` holds (what the step
// made the app send has been answered), until done holds: the app sends again by itself what the service asked it to
// wait for. Fails the test, saying `what` it waited for, when done does not hold within ten minutes of the app's clock,
// far past any wait the service asks for its checks.
[[nodiscard]] bool advanceClockUntil(const std::function<bool()>& done, const std::function<bool()>& quiet,
                                     const std::function<void(double)>& advance, const QString& what);
