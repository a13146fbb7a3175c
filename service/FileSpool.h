#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace service {

// Writes the files of request bodies as they come, on a thread of its own: the caller (the server's event thread)
// only copies each piece into a buffer kept for the file, and never waits on the disk, which under a writer's
// throttling or a busy journal can take seconds. A file holds at most a few buffers in memory whatever its size: past
// that its caller stops taking its bytes (see resumeWhen) until they are written. The files are named
// ".incoming-<random>" in the folder given, and are the caller's to move elsewhere on its file system or to remove.
// Bytes on disk and on their way there are counted against a bound that the caller reserves from (see reserve).
class FileSpool {
public:
    class File;

    // nice: the writing thread's priority, as the system's niceness.
    FileSpool(std::string dir, std::uint64_t mostBytes, int nice = 0);
    ~FileSpool();
    FileSpool(const FileSpool&) = delete;
    FileSpool& operator=(const FileSpool&) = delete;

    // Reserves room for bytes to come, against the bound; false (nothing reserved) when it has no room for them.
    bool reserve(std::uint64_t bytes);
    void release(std::uint64_t bytes);
    std::uint64_t reserved() const;

    // A new file, made on the writing thread with its first bytes (or once closed, when it has none).
    std::shared_ptr<File> open();
    // Copies bytes to the file's buffers, for the writing thread.
    void write(const std::shared_ptr<File>& file, std::string_view bytes);
    // No more bytes come for the file.
    void close(const std::shared_ptr<File>& file);
    // Whether the file holds more of its bytes in memory than it may: its caller stops taking them, and asks to be
    // told when they are written.
    bool overfull(const File& file) const;
    // Whether a closed file is all written (or failed).
    bool done(const File& file) const;
    // Calls resume (on the writing thread) once at most `queued` bytes of the file wait to be written (for 0, once the
    // file, closed, is done); false, without keeping resume, when that is so already (or the spool stops).
    bool resumeWhen(const std::shared_ptr<File>& file, std::size_t queued, std::function<void()> resume);
    // Forgets the file: what of it waits is dropped, and the file is removed on the writing thread (once its caller
    // has moved it, its name is no one's: the removal finds nothing).
    void remove(const std::shared_ptr<File>& file);
    // Ends the writing thread: what waits is dropped (its files fail), and every resume kept is called.
    void stop();

    // Once a closed file is done: its path and size, or the error (errno) that kept it from being written whole.
    struct Written {
        std::string path;
        std::uint64_t bytes = 0;
        int error = 0;
    };
    Written written(const File& file) const;

    // A file's buffers: what the caller copies into at once, and how many of them a file may fill before its caller
    // stops taking its bytes.
    static constexpr std::size_t bufferBytes = 256 * 1024;
    static constexpr std::size_t buffersPerFile = 4;

private:
    // Pages of their own, left out of the processes the service forks (its movie program's): after a fork, each
    // page the parent writes again would first be copied, which for buffers written as fast as bodies come would
    // cost more than the writing.
    struct Unmap {
        void operator()(char* data) const;
    };
    struct Buffer {
        std::unique_ptr<char, Unmap> data;
        std::size_t size = 0;
    };
    enum class Step { Write, Close, Remove };
    struct Job {
        std::shared_ptr<File> file;
        Step step = Step::Write;
        Buffer buffer;   // what a write writes
    };
    void run();
    // The rest with m_mutex held. A buffer from those kept, or a new one; and one given back.
    Buffer takeBuffer();
    void giveBack(Buffer buffer);
    // Hands the buffer the caller filled to the writing thread.
    void queue(const std::shared_ptr<File>& file);
    // What a job did once it is done: what it wrote no longer waits, and a caller waiting for that is resumed.
    std::function<void()> settle(Job& job);
    // Does a job's work on the disk (without m_mutex); dropping: the spool stops, and only closes and removes.
    void work(Job& job, bool dropping);

    const std::string m_dir;
    const std::uint64_t m_mostBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<Buffer> m_free;   // kept for reuse: a new one costs a page fault for each of its pages
    std::uint64_t m_reserved = 0;
    bool m_stopping = false;
    std::thread m_writer;
};

}
