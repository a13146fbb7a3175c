#pragma once

#include <QString>

#include <functional>

namespace base {

// Work that should be allowed to finish when the app leaves the foreground. Linux never suspends the
// program, so a task only expires when expireAll() is called (tests and the shutdown path).
class BackgroundTasks {
public:
    static constexpr int invalidTask = 0;

    // Returns the task's id (never invalidTask).
    static int begin(const QString& name, std::function<void()> expiryHandler = {});
    static void end(int id);
    static int activeCount();
    // Runs and forgets every live task's expiry handler.
    static void expireAll();
};

}
