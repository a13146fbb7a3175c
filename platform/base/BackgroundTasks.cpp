/*
 * Keeps one process-wide table of live background tasks keyed by id, guarded by one mutex: begin
 * adds an entry, end removes it, and expireAll empties the table and runs the expiry handlers it
 * held.
 */
#include "platform/base/BackgroundTasks.h"

#include <map>
#include <mutex>
#include <vector>

namespace base {
namespace {

struct Task {
    QString name;
    std::function<void()> expiryHandler;
};

struct TaskRegistry {
    std::mutex mutex;
    int nextId = 1;
    std::map<int, Task> tasks;
};

TaskRegistry& taskRegistry()
{
    static TaskRegistry r;
    return r;
}

}

int BackgroundTasks::begin(const QString& name, std::function<void()> expiryHandler)
{
    TaskRegistry& r = taskRegistry();
    std::lock_guard lock(r.mutex);
    // Ids start at 1 and only grow, so none equals invalidTask (0); ending an id that is unknown
    // or already expired erases nothing.
    const int id = r.nextId++;
    r.tasks.emplace(id, Task{name, std::move(expiryHandler)});
    return id;
}

void BackgroundTasks::end(int id)
{
    TaskRegistry& r = taskRegistry();
    std::lock_guard lock(r.mutex);
    r.tasks.erase(id);
}

int BackgroundTasks::activeCount()
{
    TaskRegistry& r = taskRegistry();
    std::lock_guard lock(r.mutex);
    return int(r.tasks.size());
}

void BackgroundTasks::expireAll()
{
    // Handlers are moved out under the lock and run after it is released, so a handler may call
    // begin or end without deadlocking.
    std::vector<std::function<void()>> handlers;
    {
        TaskRegistry& r = taskRegistry();
        std::lock_guard lock(r.mutex);
        for (auto& [id, task] : r.tasks) {
            if (task.expiryHandler)
                handlers.push_back(std::move(task.expiryHandler));
        }
        r.tasks.clear();
    }
    for (auto& handler : handlers)
        handler();
}

}
