#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace base {

// The delegates of one object, held without ownership. Adding one twice keeps one entry; each event walks a
// snapshot, so a delegate may join or leave from inside a callback (one that leaves is not called again,
// one that joins hears the next event); entries whose object has gone are skipped and pruned.
template<class T>
class DelegateList {
public:
    void add(std::weak_ptr<T> delegate)
    {
        auto strong = delegate.lock();
        if (!strong || contains(strong.get()))
            return;
        prune();
        m_entries.push_back({strong.get(), std::move(delegate)});
    }

    void remove(const T* delegate)
    {
        std::erase_if(m_entries, [delegate](const Entry& e) { return e.raw == delegate; });
    }

    bool contains(const T* delegate) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [delegate](const Entry& e) { return e.raw == delegate && !e.weak.expired(); });
    }

    bool isEmpty() const { return count() == 0; }
    int count() const
    {
        return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !e.weak.expired(); }));
    }

    void clear() { m_entries.clear(); }

    // Calls fn(T&) on every live delegate.
    template<class Fn>
    void forEach(Fn&& fn) const
    {
        const std::vector<Entry> snapshot = m_entries;
        for (const Entry& entry : snapshot) {
            auto strong = entry.weak.lock();
            if (strong && stillListed(entry))
                fn(*strong);
        }
    }

    // The live delegates in the order they joined (to hand a list over to another object).
    std::vector<std::shared_ptr<T>> delegates() const
    {
        std::vector<std::shared_ptr<T>> live;
        for (const Entry& entry : m_entries) {
            if (auto strong = entry.weak.lock())
                live.push_back(std::move(strong));
        }
        return live;
    }

    // ORs the answers of the delegates that answer (fn returns std::optional<bool>); nullopt when none does.
    template<class Fn>
    std::optional<bool> anyAnswer(Fn&& fn) const
    {
        std::optional<bool> result;
        forEach([&](T& delegate) {
            if (std::optional<bool> answer = fn(delegate))
                result = result.value_or(false) || *answer;
        });
        return result;
    }

    // ANDs the answers of the delegates that answer; nullopt when none does.
    template<class Fn>
    std::optional<bool> allAnswer(Fn&& fn) const
    {
        std::optional<bool> result;
        forEach([&](T& delegate) {
            if (std::optional<bool> answer = fn(delegate))
                result = result.value_or(true) && *answer;
        });
        return result;
    }

private:
    struct Entry {
        const T* raw;
        std::weak_ptr<T> weak;
    };

    bool stillListed(const Entry& entry) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            return e.raw == entry.raw && !e.weak.owner_before(entry.weak) && !entry.weak.owner_before(e.weak);
        });
    }

    void prune()
    {
        std::erase_if(m_entries, [](const Entry& e) { return e.weak.expired(); });
    }

    std::vector<Entry> m_entries;
};

}
