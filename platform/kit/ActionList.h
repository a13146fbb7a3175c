#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kit {

// The target-action pairs of a control or gesture recogniser. Targets are held weakly: an action whose target
// has gone is skipped and dropped. An action added without a target always runs.
template<class Sender>
class ActionList {
public:
    using Action = std::function<void(Sender&)>;

    void add(Action action, std::weak_ptr<const void> target, QString name, std::uint32_t events)
    {
        const bool hasTarget = target.owner_before(std::weak_ptr<const void>{}) || std::weak_ptr<const void>{}.owner_before(target);
        const void* raw = hasTarget ? target.lock().get() : nullptr;
        m_entries.push_back({std::move(action), std::move(target), raw, hasTarget, std::move(name), events});
    }

    // Removes the actions of target (every action when target is null) for the given events.
    void remove(const void* target, std::uint32_t events)
    {
        for (Entry& entry : m_entries) {
            if (!target || entry.raw == target)
                entry.events &= ~events;
        }
        std::erase_if(m_entries, [](const Entry& e) { return e.events == 0; });
    }

    QStringList names(const void* target, std::uint32_t event) const
    {
        QStringList result;
        for (const Entry& entry : m_entries) {
            if (entry.raw == target && (entry.events & event) && !entry.name.isEmpty())
                result << entry.name;
        }
        return result;
    }

    bool isEmpty() const { return m_entries.empty(); }

    // Runs every action registered for any of events, on a snapshot so actions may add or remove actions.
    void send(Sender& sender, std::uint32_t events)
    {
        const std::vector<Entry> snapshot = m_entries;
        for (const Entry& entry : snapshot) {
            if (!(entry.events & events))
                continue;
            if (!entry.hasTarget) {
                entry.action(sender);
                continue;
            }
            if (auto target = entry.target.lock())
                entry.action(sender);
        }
        std::erase_if(m_entries, [](const Entry& e) { return e.hasTarget && e.target.expired(); });
    }

    // An action that calls method on target while target lives.
    template<class T, class... Args>
    static Action bind(const std::shared_ptr<T>& target, void (T::*method)(Args...))
    {
        static_assert(sizeof...(Args) <= 1, "an action takes no argument or the sender");
        std::weak_ptr<T> weak = target;
        return [weak, method](Sender& sender) {
            if (auto strong = weak.lock()) {
                if constexpr (sizeof...(Args) == 0) {
                    (strong.get()->*method)();
                    (void)sender;
                } else {
                    (strong.get()->*method)(sender);
                }
            }
        };
    }

private:
    struct Entry {
        Action action;
        std::weak_ptr<const void> target;
        const void* raw;
        bool hasTarget;
        QString name;
        std::uint32_t events;
    };

    std::vector<Entry> m_entries;
};

}
