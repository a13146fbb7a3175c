#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace service {

// Writes the GIF of a stored movie beside it ("<name>.gif" for "<name>.mov"), at most 320 pixels on its longer
// side and 150 frames long (taken evenly across a longer movie), lasting as long as the movie and looping for ever,
// and its first picture as "<name>.jpg"; both stand as players show the movie. The files appear whole or not at
// all. False when the movie cannot be read or the GIF cannot be written; unwritten (if given) tells the second
// (a full disk, say), when the GIF may be made later.
bool writeMovieGif(const std::string& dir, const std::string& movieName, bool* unwritten = nullptr);

// Checks, in a child process held to a memory and time cap, that FFmpeg opens the movie and decodes its first video
// frames: a movie it cannot decode, or whose index alone would take hundreds of MB, is refused before the service
// itself opens it. False with reason set when the movie is refused.
bool movieIsReadable(const std::string& path, std::string* reason);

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
