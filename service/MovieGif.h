#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

namespace service {

// Writes the GIF of a stored movie beside it ("<name>.gif" for "<name>.mov"), at most 320 pixels on its longer
// side and 150 frames long (taken evenly across a longer movie), lasting as long as the movie and looping for ever,
// and its first picture as "<name>.jpg"; both stand as players show the movie. The files appear whole or not at
// all. False when the movie cannot be read or the GIF cannot be written; unwritten (if given) tells the second
// (a full disk, say), when the GIF may be made later.
bool writeMovieGif(const std::string& dir, const std::string& movieName, bool* unwritten = nullptr);

class ProcessStarter;

// What the check of an uploaded movie found.
enum class MovieCheck {
    Readable,
    Refused,      // not a movie FFmpeg decodes within the memory and processor time it is given
    Unfinished,   // the machine gave the check no time to finish: the same movie may pass later
    Unavailable,  // FFmpeg cannot be run here
};

// Checks, in a child process held to 640 MB and 10 s of processor time, that FFmpeg opens the movie and decodes its
// first video frames: a movie it cannot decode, or whose index alone would take hundreds of MB, is refused before
// the service itself opens it. A movie is judged by what its check uses, never by how busy the machine is: a check
// still running after `wait` of wall-clock time is stopped and reads as unfinished. reason is set unless readable.
MovieCheck checkMovie(const std::string& path, std::chrono::milliseconds wait, ProcessStarter& starter,
                      std::string* reason);

// Starts child processes from a thread of its own, which has the priority of the thread that made it: made at the
// service's start, it gives upload checks the service's own priority, whichever worker (those of costly calls run
// at a lower one) asks for them.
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

// The GIFs still to make, made one after another on one thread so that uploads never pile up decoders. The queue
// holds names only and is bounded; a GIF it drops or that a stop interrupts is made at the next start (recover()).
// A GIF that could not be written waits for room: the oldest such is tried again now and then (less often the
// longer it fails), and once one is made, or any other GIF is, all that waited are made.
class GifQueue {
public:
    explicit GifQueue(std::string dir);
    // Finishes the GIF being made; the rest are made at the next start.
    ~GifQueue();

    void add(const std::string& movieName);
    // Waits until the queue is empty and no GIF is being made.
    void waitUntilIdle();
    // Run at start, before any upload: removes movies the store does not know (left by a stop between storing the
    // file and recording it), GIFs without their movie, and queues the GIFs that stored movies lack.
    void recover(const std::function<bool(const std::string& movieName)>& isStored);

private:
    void run();

    std::string m_dir;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_pending;
    std::deque<std::string> m_unwritten;
    std::chrono::milliseconds m_retryDelay;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// Removes the temporary files of writes that a stopped process left unfinished.
void removeUnfinishedFiles(const std::string& dir);

}
