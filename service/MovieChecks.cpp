#include "service/MovieChecks.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <tuple>

namespace service {

namespace {

using CheckClock = std::chrono::steady_clock;

// What a check is expected to take before any has been made: a check of one of the app's movies takes about a second
// of processor time.
constexpr double firstCheckSeconds = 2;
// How much of what checks have lately taken the newest one makes.
constexpr double newestCheckWeight = 0.3;
// The first wait before a check the service could not make is made again, and the longest.
constexpr std::chrono::milliseconds firstCheckRetry{2000}, longestCheckRetry{60000};

double checkSecondsBetween(CheckClock::time_point from, CheckClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

}

MovieChecks::MovieChecks(std::string dir, MovieWork& work, Keep keep, int checkers)
    : m_dir(std::move(dir)), m_work(work), m_keep(std::move(keep)), m_checkers(std::max(2, checkers)), m_retryDelay(firstCheckRetry)
{
    for (int i = 0; i < m_checkers; ++i)
        m_threads.emplace_back([this] { run(); });
}

MovieChecks::~MovieChecks()
{
    stop();
    for (std::thread& thread : m_threads)
        thread.join();
}

void MovieChecks::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
}

bool MovieChecks::count(Id person, const std::string& tokenDigest)
{
    std::lock_guard lock(m_mutex);
    Person& uploader = m_people[person];
    if (m_tokens.emplace(tokenDigest, person).second)
        uploader.tokens.push_back(tokenDigest);
    if (uploader.counted >= mostWaiting)
        return false;
    ++uploader.counted;
    return true;
}

void MovieChecks::uncount(Id person)
{
    std::lock_guard lock(m_mutex);
    endLocked(person);
}

void MovieChecks::add(Check check, bool counted)
{
    {
        std::lock_guard lock(m_mutex);
        Person& uploader = m_people[check.person];
        if (!counted)
            ++uploader.counted;
        uploader.waiting.push_back({std::move(check), ++m_nextOrder, {}});
    }
    m_changed.notify_all();
}

void MovieChecks::forget(const std::string& movie)
{
    std::lock_guard lock(m_mutex);
    for (auto& [id, person] : m_people) {
        const auto found = std::find_if(person.waiting.begin(), person.waiting.end(),
                                        [&](const Entry& entry) { return entry.check.movie == movie; });
        if (found != person.waiting.end()) {
            person.waiting.erase(found);
            endLocked(id);
            return;
        }
    }
}

void MovieChecks::endLocked(Id person)
{
    const auto uploader = m_people.find(person);
    if (uploader == m_people.end())
        return;
    Person& p = uploader->second;
    p.counted = std::max(0, p.counted - 1);
    if (p.counted > 0 || !p.waiting.empty() || p.checking)
        return;
    for (const std::string& token : p.tokens)
        m_tokens.erase(token);
    m_people.erase(uploader);
}

std::optional<Id> MovieChecks::fullFor(const std::string& tokenDigest)
{
    std::lock_guard lock(m_mutex);
    const auto token = m_tokens.find(tokenDigest);
    if (token == m_tokens.end())
        return std::nullopt;
    const auto uploader = m_people.find(token->second);
    if (uploader == m_people.end() || uploader->second.counted < mostWaiting)
        return std::nullopt;
    return token->second;
}

double MovieChecks::checkSecondsLocked() const
{
    return m_checkSeconds > 0 ? m_checkSeconds : firstCheckSeconds;
}

double MovieChecks::checkLeftLocked(const Person& person, CheckClock::time_point now) const
{
    return expectedLeft(checkSecondsLocked(), checkSecondsBetween(person.checkingSince, now));
}

double MovieChecks::expectedEndLocked(Id person, std::size_t index, CheckClock::time_point now) const
{
    const double check = checkSecondsLocked();
    const Person& uploader = m_people.at(person);
    // Its person's checks are made one at a time: the one being made, then those before it.
    const double own = (uploader.checking ? checkLeftLocked(uploader, now) : 0) + double(index + 1) * check;
    // The checks that go before it, as the checkers take them: one of each person in turn, those whose movies have
    // cost the least first; they share the checkers with those being made.
    const double cost = m_work.turns().lateCost(person);
    std::size_t ahead = index;
    double running = 0;
    for (const auto& [id, other] : m_people) {
        if (other.checking)
            running += checkLeftLocked(other, now);
        if (id == person || other.waiting.empty())
            continue;
        const bool before = m_work.turns().lateCost(id) <= cost;
        ahead += std::min(other.waiting.size(), index + (before ? 1 : 0));
    }
    const double shared = (running + double(ahead) * check) / m_checkers + check;
    // A check made again later waits for its time first.
    const double again = checkSecondsBetween(now, uploader.waiting[index].notBefore) + check;
    return std::max({own, shared, again});
}

std::optional<double> MovieChecks::expectedEnd(Id cine)
{
    std::lock_guard lock(m_mutex);
    const CheckClock::time_point now = CheckClock::now();
    for (const auto& [id, person] : m_people) {
        if (person.checking && person.checkingCine == cine)
            return checkLeftLocked(person, now);
        for (std::size_t i = 0; i < person.waiting.size(); ++i) {
            if (person.waiting[i].check.cine == cine)
                return expectedEndLocked(id, i, now);
        }
    }
    return std::nullopt;
}

double MovieChecks::expectedFirstEnd(Id person)
{
    std::lock_guard lock(m_mutex);
    const auto uploader = m_people.find(person);
    if (uploader == m_people.end())
        return 0;
    const CheckClock::time_point now = CheckClock::now();
    if (uploader->second.checking)
        return checkLeftLocked(uploader->second, now);
    // Counted and not yet queued: still being stored.
    return uploader->second.waiting.empty() ? checkSecondsLocked() : expectedEndLocked(person, 0, now);
}

std::string MovieChecks::unavailable()
{
    std::lock_guard lock(m_mutex);
    return m_unavailable;
}

Id MovieChecks::nextLocked(CheckClock::time_point now, CheckClock::time_point* next)
{
    // A large movie's check leaves one checker free for small movies' checks, as the turns keep one.
    const bool largeFits = m_runningLarge < m_checkers - 1;
    Id chosen = 0;
    std::tuple<double, std::uint64_t> least{};
    for (const auto& [id, person] : m_people) {
        if (person.checking || person.waiting.empty())
            continue;
        const Entry& first = person.waiting.front();
        if (first.notBefore > now) {
            *next = std::min(*next, first.notBefore);
            continue;
        }
        if (!first.check.small && !largeFits)
            continue;
        const std::tuple<double, std::uint64_t> key{m_work.turns().lateCost(id), first.order};
        if (!chosen || key < least) {
            chosen = id;
            least = key;
        }
    }
    return chosen;
}

void MovieChecks::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const CheckClock::time_point now = CheckClock::now();
        CheckClock::time_point next = CheckClock::time_point::max();
        const Id id = nextLocked(now, &next);
        if (!id) {
            if (next == CheckClock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, next);
            continue;
        }
        Person& person = m_people.at(id);
        const Entry entry = person.waiting.front();
        person.waiting.pop_front();
        person.checking = true;
        person.checkingCine = entry.check.cine;
        person.checkingSince = now;
        m_runningLarge += !entry.check.small;
        lock.unlock();

        std::string reason;
        QSize picture;
        double seconds = 0;
        const MovieCheck found = m_work.check(id, m_dir + "/" + entry.check.movie, std::chrono::milliseconds::max(),
                                              &reason, &picture, &seconds);
        const bool made = found == MovieCheck::Readable || found == MovieCheck::Refused;
        const bool kept = made && m_keep(entry.check, found, reason, picture);

        lock.lock();
        Person& after = m_people.at(id);
        after.checking = false;
        m_runningLarge -= !entry.check.small;
        if (made)
            m_checkSeconds = m_checkSeconds > 0 ? (1 - newestCheckWeight) * m_checkSeconds + newestCheckWeight * seconds : seconds;
        if (m_stopping) {
            // Stopped: its record in the store has it checked at the next start.
        } else if (!kept) {
            // The service's own fault, never the movie's: the check is made again later, first in its person's turn.
            // (A movie program that cannot run is told once by the movie work.)
            m_unavailable = found == MovieCheck::Unavailable ? reason : std::string();
            if (found != MovieCheck::Unavailable)
                std::fprintf(stderr, "kelmora-service: the check of %s is made again in %lld s: %s\n",
                             entry.check.movie.c_str(), static_cast<long long>(m_retryDelay.count() / 1000),
                             made ? "what it found could not be stored" : reason.c_str());
            Entry again = entry;
            again.notBefore = CheckClock::now() + m_retryDelay;
            after.waiting.push_front(again);
            m_retryDelay = std::min(2 * m_retryDelay, longestCheckRetry);
        } else {
            m_unavailable.clear();
            m_retryDelay = firstCheckRetry;
            endLocked(id);
        }
        m_changed.notify_all();
    }
}

bool MovieChecks::waitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] {
        return m_stopping
            || std::none_of(m_people.begin(), m_people.end(),
                            [](const auto& person) { return person.second.checking || !person.second.waiting.empty(); });
    });
}

}
