#pragma once

#include "service/ServiceStore.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/types.h>

namespace media {
struct MovieInfo;
}

namespace service {

// The most a stored movie may hold: what the app makes, with room to spare. Its longest cine is a slideshow of ten
// photos (22.5 s) slowed ten times and played forwards then backwards (about 450 s); its most frames come from a 6 s
// clip of a movie of 60 frames a second played forwards then backwards (543; its own camera's 30 frames a second
// give at most 273); its pictures are at most 640 x 480. A GIF's work grows with frames and pixels: these bound it.
inline constexpr double kMaxMovieSeconds = 600;
inline constexpr int kMaxMovieFrames = 1200;
inline constexpr std::int64_t kMaxMoviePixels = 1920 * 1080;

// Writes the GIF of a stored movie beside it ("<name>.gif" for "<name>.mov"), at most 320 pixels on its longer
// side and 150 frames long (taken evenly across a longer movie), lasting as long as the movie and looping for ever,
// and its first picture as "<name>.jpg"; both stand as players show the movie. The files appear whole or not at
// all. At most kMaxMovieFrames frames are read, on one thread. False when the movie cannot be read or the GIF
// cannot be written; unwritten (if given) tells the second (a full disk, say), when the GIF may be made later.
bool writeMovieGif(const std::string& dir, const std::string& movieName, bool* unwritten = nullptr);

class ProcessStarter;

// What the check of an uploaded movie found.
enum class MovieCheck {
    Readable,
    Refused,      // not a movie FFmpeg decodes within the memory and processor time it is given, or more than a cine
    Unfinished,   // the machine gave the check no time to finish: the same movie may pass later
    Unavailable,  // FFmpeg cannot be run here
};

// Checks, in a child process held to 640 MB and 10 s of processor time, that FFmpeg decodes the movie's first video
// track, counting its frames and how long they last as decoded (never as the file's headers say), up to one frame
// past kMaxMovieFrames: a movie it cannot decode, whose index alone would take hundreds of MB, or with more frames
// or a longer run than kMaxMovieFrames and kMaxMovieSeconds, is refused before the service itself opens it. A movie
// is judged by what its check uses, never by how busy the machine is: a check still running after `wait` of
// wall-clock time is stopped and reads as unfinished. A yielding check (of a person with other movies in hand) runs
// at a lower priority, as the workers that take any call do, so that it takes the processor only from what others
// leave. reason is set unless readable.
MovieCheck checkMovie(const std::string& path, std::chrono::milliseconds wait, ProcessStarter& starter,
                      std::string* reason, bool yielding = false);

// Why a movie whose check passed is still more than a cine, by its headers: a picture larger than a movie is read
// at, or of more pixels than kMaxMoviePixels, or a track that lasts longer than kMaxMovieSeconds. Empty when none.
std::string pastCineBounds(const media::MovieInfo& info);

// The uploads of each person being checked, at most two at once (a phone and another device of theirs): however many
// addresses they come from, one person's uploads take no more of the workers and processors that check movies.
class UploadsInCheck {
public:
    // Counts one more of the person's uploads in its check; false, and nothing counted, when two already are.
    // alongside: whether another of theirs is in its check.
    bool begin(Id person, bool* alongside);
    void end(Id person);

private:
    std::mutex m_mutex;
    std::unordered_map<Id, int> m_checking;
};

// Starts child processes from a thread of its own, which has the priority of the thread that made it: made at the
// service's start, it gives upload checks the service's own priority (a yielding one lowers its own), whichever
// worker (those of costly calls run at a lower one) asks for them.
class ProcessStarter {
public:
    ProcessStarter();
    ~ProcessStarter();
    // Runs fork (which forks and gives back the child's id) on the starter's thread, and gives back its result.
    pid_t start(std::function<pid_t()> fork);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::packaged_task<pid_t()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

// The GIFs still to make, kept per creator. The makers take the creators in turn, one movie each, and never two
// movies of one creator at once, so that a person's uploads delay only their own GIFs: another person's new GIF
// waits for none of theirs. The queue holds names only, at most a thousand of one creator's; the GIFs past that,
// and those a stop interrupts, are made at the next start (recover()). A GIF that could not be written waits for
// room: the oldest such is tried again now and then (less often the longer it fails), and once one is made, or any
// other GIF is, all that waited are made.
class GifQueue {
public:
    // Makes one movie's GIF and still as writeMovieGif does.
    using Maker = std::function<bool(const std::string& movieName, bool* unwritten)>;

    // make defaults to writeMovieGif in dir.
    explicit GifQueue(std::string dir, Maker make = {}, int makers = 2);
    // Finishes the GIFs being made; the rest are made at the next start.
    ~GifQueue();

    void add(Id creator, const std::string& movieName);
    // How many of the creator's GIFs wait or are being made.
    int inHand(Id creator);
    // Waits until no GIF waits for its turn or is being made.
    void waitUntilIdle();
    // Run at start, before any upload, with each stored movie's creator by its file name: removes movies the store
    // does not know (left by a stop between storing the file and recording it), GIFs and stills without their
    // movie, and queues the GIFs and stills that stored movies lack, each creator's oldest first.
    void recover(const std::map<std::string, Id>& stored);

private:
    struct Creator {
        std::deque<std::string> pending;
        bool making = false;
    };
    struct Unwritten {
        Id creator;
        std::string movie;
    };

    void run();
    void addLocked(Id creator, const std::string& movieName, bool first = false);
    void finishedLocked(Id creator, const std::string& movie, bool made, bool unwritten);

    std::string m_dir;
    Maker m_make;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::unordered_map<Id, Creator> m_creators;   // those with movies waiting or being made
    std::deque<Id> m_turns;   // creators with movies waiting and none being made, in the order they are served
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
