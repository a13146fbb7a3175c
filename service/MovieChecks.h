#pragma once

#include "service/MovieGif.h"

#include <QSize>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace service {

// The checks of uploaded movies, made after their uploads are answered. An upload is answered once its movie is on
// disk and its check recorded in the store (which a restart takes up again), so that no answer waits on a check,
// which runs below answering cheap calls (see MovieWork) and is slowed by all the machine's other work. The
// checkers take the people whose movies wait by what their movie work has lately cost, the least first (among
// equals, the one waiting longest), one movie each and never two of one person's at once, each check in a turn of the
// movie work, so that one person's uploads delay only their own checks. One checker more than the turns for large
// movies is kept for small ones (see isSmallMovie), as the turns keep one. What a check found is handed to `keep`
// (the store, then the GIF queue); a check the service could not make (its movie program cannot run, or the store
// could not keep what it found) is made again later, less often the longer it fails. A stop leaves the checks not
// made for the next start.
class MovieChecks {
public:
    // The most movies of one person stored and waiting for their checks: what the app's own pace never meets (it
    // uploads one cine after another, three calls in flight at most, and a check of one of its movies takes about a
    // second of processor time), while an uploader who sends faster than the movies are checked is held to what it
    // has sent, and its movies to what so many take of the disk.
    static constexpr int mostWaiting = 4;
    // What an upload past them is answered (429).
    static constexpr const char* refusal = "this person's earlier movies are still being checked; send it again once one is done";
    // What a cine's first update waiting for its movie's check is answered (503).
    static constexpr const char* checking = "the cine's movie is still being checked";
    // What every update of a cine whose movie its check refused is answered, with the reason, until the cine's next
    // upload: 415, the movie its upload sent is refused, not anything the update says (400, 413).
    static constexpr int refusedStatus = 415;

    struct Check {
        Id person = 0;
        Id cine = 0;
        std::string movie;   // its file name in the uploads folder
        bool small = false;  // isSmallMovie
    };
    // Keeps what a check found: of a readable movie its picture's size, of a refused one the reason. False when it
    // could not be kept now (the store busy, or its disk full): the check is made again later.
    using Keep = std::function<bool(const Check&, MovieCheck found, const std::string& reason, QSize picture)>;

    // checkers: how many checks may wait for a turn or run at once; at least two, one of them for small movies.
    MovieChecks(std::string dir, MovieWork& work, Keep keep, int checkers);
    // Stops, and waits for the checks being made to end (those stopped are made at the next start).
    ~MovieChecks();
    void stop();

    // Counts a movie of the person's about to be stored, sent with the token of that digest; false, and nothing
    // counted, when mostWaiting already wait. Either way the token is known as the person's until none of theirs
    // waits. A movie counted is then added, or given back (uncount) when it was not stored.
    bool count(Id person, const std::string& tokenDigest);
    void uncount(Id person);
    // Queues the check of a stored movie after the person's others: one counted, or (at start) one the store recorded.
    void add(Check check, bool counted = true);
    // Forgets the check of a movie not yet begun (a newer upload of its cine took its place, or its cine was deleted);
    // one being made ends as it would, and finds its record gone.
    void forget(const std::string& movie);

    // The person whose uploads with this token (one sent while any of theirs waited) are at the bound; none for a
    // token not known.
    std::optional<Id> fullFor(const std::string& tokenDigest);
    // Seconds until the check of the cine's movie is expected to end, from the checks that go before it and what
    // checks have lately taken (one that runs past that in short steps: see expectedLeft); none when no movie of the
    // cine waits or is being checked here.
    std::optional<double> expectedEnd(Id cine);
    // Seconds until the first of the person's checks is expected to end (0: none waits).
    double expectedFirstEnd(Id person);
    // Why checks cannot be made now (the movie program cannot run); empty when they can.
    std::string unavailable();
    // Waits until no check waits or is being made, or the checks stop; false when `limit` passed first.
    bool waitUntilIdle(std::chrono::milliseconds limit);

private:
    struct Entry {
        Check check;
        std::uint64_t order = 0;
        std::chrono::steady_clock::time_point notBefore{};   // a check made again later: not before then
    };
    struct Person {
        std::deque<Entry> waiting;
        int counted = 0;                 // movies counted: waiting, being checked, or about to be stored
        bool checking = false;           // one of theirs is being checked
        Id checkingCine = 0;
        std::chrono::steady_clock::time_point checkingSince{};
        std::vector<std::string> tokens;   // the digests known as theirs
    };

    void run();
    // The person whose check goes next, of those with one due; 0 when none may go now (next: when one may).
    Id nextLocked(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point* next);
    void endLocked(Id person);
    // What a check is expected to take, from what checks have lately taken.
    double checkSecondsLocked() const;
    // Seconds the person's check being made is expected to go on for.
    double checkLeftLocked(const Person& person, std::chrono::steady_clock::time_point now) const;
    double expectedEndLocked(Id person, std::size_t index, std::chrono::steady_clock::time_point now) const;

    std::string m_dir;
    MovieWork& m_work;
    Keep m_keep;
    const int m_checkers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unordered_map<Id, Person> m_people;   // those with movies counted
    std::unordered_map<std::string, Id> m_tokens;
    std::uint64_t m_nextOrder = 0;
    int m_runningLarge = 0;
    double m_checkSeconds = 0;   // what checks have lately taken, their turns' wall-clock time; 0: none made yet
    std::chrono::milliseconds m_retryDelay;
    std::string m_unavailable;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}
