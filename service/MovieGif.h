#pragma once

#include "service/ServiceStore.h"

#include <QImage>
#include <QSize>
#include <QTransform>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace service {

// The largest picture a stored movie may have, either way up: the app's own are 640 x 480 (480 x 360 on slower
// phones), with room to spare. A movie's length and frames are not bounded (the app makes cines of any length up to
// the upload cap): what reading one costs is, by the frames read below.
inline constexpr int kMostMovieWidth = 800, kMostMovieHeight = 600;
// A GIF shows at most this many frames, spread over the whole movie, at most kGifSide pixels on its longer side.
inline constexpr int kGifFrames = 150;
inline constexpr int kGifSide = 320;
// The most frames one read of a movie decodes (four times the GIF's), and about the most bytes of them, however many
// it has, however far apart its key frames lie and however large they are: the app's movies of up to 600 frames are
// read whole (at its highest bit rate, 2.4 Mbit/s, 12 MB hold 40 s of them), and one of a million costs no more.
inline constexpr int kMostFramesDecoded = 4 * kGifFrames;
inline constexpr std::int64_t kMostBytesDecoded = std::int64_t(12) << 20;

// Seconds a piece of movie work expected to take `expected` seconds is still expected to take once it has taken
// `spent`: what is left of the estimate, and once it has run past it, a short step at a time (at most
// kOverrunStepSeconds), so that whoever waits for it asks again soon after it ends, however much busier than before the
// machine has become.
inline constexpr double kOverrunStepSeconds = 2;
double expectedLeft(double expected, double spent);
// The wait told for movie work expected to end in `expected` seconds: at most kLongestWaitTold of it. What a busy
// machine takes is foretold roughly, by a part of the estimate that grows with it (other work comes and goes): told in
// short parts, each asked again is re-estimated, so that one asked again at each wait told comes within a few seconds
// of the work's end, whether it ends sooner or later than first foretold.
inline constexpr double kLongestWaitTold = 4;
double toldWait(double expected);

// A movie of at most this many bytes is small: the app's cines of up to 15 s at its highest bit rate (2.4 Mbit/s,
// 4.5 MB). Reading one decodes a fraction of what a large one's read may, and a turn of movie work is kept for
// small movies' work (see MovieTurns).
inline constexpr std::int64_t kSmallMovieBytes = std::int64_t(5) << 20;
// Whether the movie file is small; a file that cannot be looked at is not.
bool isSmallMovie(const std::string& path);

// What reading a movie's GIF frames found.
struct MovieFrames {
    enum Outcome { Read, PictureTooLarge, Unreadable };
    Outcome outcome = Unreadable;
    QSize picture;         // the stored picture's size, as the movie's headers state it
    double seconds = 0;    // how long the movie lasts (its longest track), as its headers state it
    std::int64_t framesDecoded = 0;
};

using GifFrameTaker = std::function<bool(const QImage& stored, const QTransform& shown, double seconds)>;

// Reads the frames a movie's GIF shows: kGifFrames times spread evenly over the whole movie, and at each the frame
// then on screen, given once (a frame on screen at several of the times is given at the first) to `take` with the
// time it is given from and the track's display transform; `take` gives false to stop the read. A movie whose index
// lists at most kMostFramesDecoded frames in a file of at most kMostBytesDecoded bytes is read exactly so. Of a larger
// one, each time may decode its share of the frames and bytes left, and takes a key frame before the next time when
// there is one: one the decoding cannot reach within its share gets the last frame decoded before it (seeking from
// key frames, decoding on from where the last one stopped), and frames larger than a time's share leave times out,
// evenly over the rest of the movie. Either way no read decodes more than kMostFramesDecoded frames and about
// kMostBytesDecoded bytes. A picture past kMostMovieWidth x kMostMovieHeight (either way up) is refused from the
// headers before any frame is decoded, and the decoder refuses any later picture much larger than the headers'
// bound. The first frame given is the still.
MovieFrames readFramesForGif(const std::string& path, const GifFrameTaker& take);

// Writes the GIF of a stored movie beside it ("<name>.gif" for "<name>.mov") from readFramesForGif, at most kGifSide
// pixels on its longer side, lasting as long as the movie and looping for ever, and its first picture as
// "<name>.jpg"; both stand as players show the movie. The files appear whole or not at all. False when the movie
// cannot be read or the GIF cannot be written; unwritten (if given) tells the second (a full disk, say), when the GIF
// may be made later.
bool writeMovieGif(const std::string& dir, const std::string& movieName, bool* unwritten = nullptr);

// The turns of movie work (the checks of uploads, and GIFs and stills): at most `atOnce` pieces at once, and one more
// when it is the work of a small movie (isSmallMovie), so that work on the movies the app makes never waits for
// large movies' work, however much of that there is. Whose work goes next, of those that fit the turns free, is
// decided by what each person's movies have lately cost: the one whose have cost the least processor time goes
// first (a check before a GIF, then the one waiting longest), so that however many accounts one uploader makes,
// another person's movie waits only for the pieces of work already running. Checks wait for their turn (begin); the
// GIF queue offers its next GIF whenever one of its makers is free (offerGif) and takes a turn for it without
// waiting (tryBegin), told when one may have come free.
class MovieTurns {
public:
    enum class Kind { Check, Gif };
    using Clock = std::chrono::steady_clock;

    explicit MovieTurns(int atOnce);

    // Waits for a turn for the person's work (of a small movie's or not); false when `until` came first or the turns
    // stopped.
    bool begin(Id person, Kind kind, bool small = false, Clock::time_point until = Clock::time_point::max());
    // Takes a turn for the person's work when one is free and nothing waiting goes first; false otherwise.
    bool tryBegin(Id person, Kind kind, bool small = false);
    // Ends a turn begun (small as it began), counting what its work cost against its person.
    void end(Id person, double processorSeconds, bool small = false);
    // The creator of the GIF that a free maker would make next (of a small movie or not), which waiting checks let
    // go first when its movies have cost less than theirs; 0: none.
    void offerGif(Id creator, bool small = false);
    Id offeredGif();
    // Runs whenever a turn may have come free for the GIF offered (never while the turns' own lock is held); once
    // it returns, the one it replaces is not running.
    void whenFree(std::function<void()> freed);
    // What the person's movie work has lately cost, in processor seconds, halved every minute.
    double lateCost(Id person);
    // The pieces of work waiting for a turn (the GIF offered aside).
    int waiting();
    // Ends every wait (begin gives false) and refuses new turns; stopping() tells the work running.
    void stop();
    bool stopping() const { return m_stopping; }

private:
    struct Waiter {
        Id person;
        Kind kind;
        bool small;
        std::uint64_t order;
    };
    struct Cost {
        double seconds = 0;
        Clock::time_point at;
    };
    double costLocked(Id person, Clock::time_point now) const;
    // Whether a small movie's work, or another's, has a turn free.
    bool fitsLocked(bool small) const;
    // Whether nothing waiting that has a turn free (the GIF offered included) goes before this work.
    bool firstLocked(Id person, Kind kind, std::uint64_t order, Clock::time_point now) const;
    void beginLocked(bool small);
    void changed();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const int m_atOnce;
    int m_running = 0;
    int m_runningLarge = 0;   // of them, work of movies that are not small
    std::list<Waiter> m_waiting;
    std::uint64_t m_nextOrder = 0;
    std::unordered_map<Id, Cost> m_costs;
    Id m_offered = 0;
    bool m_offeredSmall = false;
    std::function<void()> m_freed;
    int m_telling = 0;   // calls of m_freed under way
    std::atomic<bool> m_stopping = false;
};

// What the check of an uploaded movie found.
enum class MovieCheck {
    Readable,
    Refused,      // not a movie that reads within the memory and processor time it is given, or its picture too large
    Unfinished,   // the machine gave the check no time to finish: the same movie may pass later
    Unavailable,  // the movie program cannot be run here: the service's fault, never the movie's
};

// Movie work done in child processes of the movie program (kelmora-movie), so that the service never reads a movie
// itself: a child runs at kAnyCallWorkerNice, whatever the service's own priority, below answering cheap calls but never
// at the lowest, so that a busy machine slows a cine's publishing without holding it until the machine is idle; each
// is held to a cap of memory and processor time, in a turn of `turns`.
class MovieWork {
public:
    // program: the path of the movie program; gifWallTime: how long a GIF's child may run, whatever it does (see
    // ServiceOptions).
    MovieWork(std::string program, int atOnce, std::chrono::milliseconds gifWallTime);

    // Reads the movie as its GIF will be read (readFramesForGif), in a child held to 640 MB and 10 s of processor
    // time: a movie it cannot read, or whose picture is too large, is refused before the service attaches it. A check
    // is judged by what it uses, never by how busy the machine is: one that has not finished (its turn included)
    // after `wait` of wall-clock time (none for milliseconds::max()) is stopped and reads as unfinished. reason is set
    // unless readable; picture is the stored picture's size; turnSeconds (if given) gets the wall-clock time of its
    // turn, from when it began until the child ended.
    MovieCheck check(Id person, const std::string& path, std::chrono::milliseconds wait, std::string* reason,
                     QSize* picture, double* turnSeconds = nullptr);
    // Writes the GIF and still of a stored movie as writeMovieGif does, in a child (in a turn the GIF queue takes)
    // that is ended once it has run for the GIF's wall-clock time.
    struct Made {
        bool made = false;
        bool unwritten = false;         // as writeMovieGif tells it
        double processorSeconds = 0;    // what the child spent
        // No GIF can be made of the movie: the program found it does not read, or spent its processor time on it.
        // Neither made nor refused (the program could not run, or was stopped): it may be made later.
        bool refused = false;
        // Ended for running past its wall-clock time (it stopped, or waits on something that never comes): neither
        // made nor refused, it may be made again.
        bool overran = false;
        // Why the movie is refused: set when refused or overran (for a movie whose GIF overran before).
        std::string refusal;
    };
    Made makeGif(const std::string& dir, const std::string& movie);

    MovieTurns& turns() { return m_turns; }
    // Stops the children running; the work waiting is not done.
    void stop() { m_turns.stop(); }

private:
    std::string m_program;
    std::chrono::milliseconds m_gifWallTime;
    MovieTurns m_turns;
    std::atomic<bool> m_toldUnavailable = false;   // that the program cannot be run, since it last ran
};

// The processors this process may run on.
int processorsAvailable();

// The GIFs still to make, kept per creator. The makers take the creators whose movies have lately cost the least
// first (among equals, in turn), one movie each, in turns of `turns` when given (when none is free for the next GIF, a
// free maker takes the turn kept for small movies for the next small one), and never two movies of one creator at
// once, so that a person's uploads delay only their own GIFs: another person's new GIF waits for none of theirs.
// The queue holds names (and whether each movie is small, and the picture its check found) only, at most a thousand of
// one creator's; the GIFs past that, and those a stop interrupts, are made at the next start (recover(), or the check
// of a movie its cine has not taken yet). A GIF that could not be made now (a full disk, the movie program not
// running) waits: the oldest such is tried again now and then (less often the longer it fails), and once one is made,
// or any other GIF is, all that waited are made.
class GifQueue {
public:
    // Makes one movie's GIF and still as writeMovieGif does.
    using Maker = std::function<MovieWork::Made(Id creator, const std::string& movieName)>;
    // Hands over a checked movie (with the picture its check found) once its GIF and still are made (refusal empty), or
    // once none can be made of it (refusal says why); false when that could not be kept now: the GIF is made again
    // later.
    using Keep = std::function<bool(Id creator, const std::string& movieName, QSize picture, const std::string& refusal)>;
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // turns: the turns of movie work the makers take, and what each creator's movies have lately cost; none: the
    // creators in turn, as many at once as there are makers. now: the clock GIFs are timed by for their expected
    // ends (Clock's own when none); the tries again of GIFs not made wait on Clock's.
    GifQueue(std::string dir, Maker make, int makers = 2, MovieTurns* turns = nullptr, Keep keep = {}, Now now = {});
    // Finishes the GIFs being made; the rest are made at the next start.
    ~GifQueue();
    // Takes no more GIFs to make; the destructor finishes those being made.
    void stop();

    // checked: the picture the check of a movie found whose cine takes it once its GIF and still are made (see Keep);
    // empty for a movie its cine holds already.
    void add(Id creator, const std::string& movieName, QSize checked = {});
    // How many of the creator's GIFs wait or are being made.
    int inHand(Id creator);
    // Seconds until the GIF and still of the creator's movie are expected to be made, from the GIFs that go before it
    // and what GIFs have lately taken (one that runs past that in short steps: see expectedLeft); of a movie not here,
    // as if it were added now.
    double expectedEnd(Id creator, const std::string& movieName);
    // Waits until no GIF waits for its turn or is being made, or the queue stops; false when `limit` passed first.
    bool waitUntilIdle(std::chrono::milliseconds limit);
    // Run at start, before any upload, with each attached movie's creator by its file name and the movies waiting
    // for their checks: removes movies the store does not know (left by a stop between storing the file and recording
    // it), GIFs and stills without their movie, and queues the GIFs and stills that attached movies lack, each
    // creator's oldest first.
    void recover(const std::map<std::string, Id>& stored, const std::set<std::string>& unchecked = {});

private:
    struct Movie {
        std::string name;
        bool small = false;   // isSmallMovie
        QSize checked;        // see add()
        bool overran = false; // its GIF's making was ended once for running past its wall-clock time
    };
    struct Creator {
        std::deque<Movie> pending;
        bool making = false;
        std::string makingName;
        Clock::time_point makingSince{};
    };
    struct Unwritten {
        Id creator;
        Movie movie;
    };

    void run();
    void addLocked(Id creator, const Movie& movie, bool first = false);
    // later: the GIF could not be made now (unwritten: for want of room), and is made again later.
    // again: its making was ended for its wall-clock time, and it is made again.
    void finishedLocked(Id creator, const Movie& movie, bool made, bool later, bool unwritten, bool again = false);
    // What a GIF is expected to take, and of the one being made of the creator, what is left.
    double gifSecondsLocked() const;
    double gifLeftLocked(const Creator& creator, Clock::time_point now) const;
    // The creator whose GIF goes next (of those whose next GIF is of a small movie, with smallOnly), if any.
    std::deque<Id>::iterator nextTurnLocked(bool smallOnly = false);
    // Offers the next GIF to the turns while a maker is free for it.
    void offerLocked();

    std::string m_dir;
    Maker m_make;
    Keep m_keep;
    Now m_now;
    MovieTurns* m_movieTurns;
    double m_gifSeconds = 0;   // what GIFs have lately taken, their makers' wall-clock time; 0: none made yet
    int m_free = 0;   // makers waiting for a GIF to make or a turn to make it in
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unordered_map<Id, Creator> m_creators;   // those with movies waiting or being made
    std::deque<Id> m_turns;   // creators with movies waiting and none being made, in the order they came to wait
    std::unordered_set<std::string> m_queued;   // waiting, being made or waiting for room
    std::deque<Unwritten> m_unwritten;
    std::chrono::milliseconds m_retryDelay;
    std::chrono::steady_clock::time_point m_nextRetry;
    std::string m_retrying;   // the unwritten GIF being tried again, if any
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// Removes the temporary files of writes that a stopped process left unfinished.
void removeUnfinishedFiles(const std::string& dir);

}
