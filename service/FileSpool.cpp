/*
 * Moves upload bytes to disk on one background thread, so callers never block on writes. A caller
 * fills its File's current buffer in write. When the buffer is full, or on close, queue hands it
 * to m_jobs as a Write job. run takes jobs in order and does the disk work in work without the
 * mutex. settle then subtracts the written bytes, recycles the buffer and may return a resume
 * callback, which run calls with the mutex released. Close and Remove jobs travel the same queue,
 * so a file is closed only after all its earlier writes.
 */
#include "service/FileSpool.h"

#include "service/ServiceSecurity.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace service {

namespace {

// Buffers kept for reuse when given back, at most: the work of a few uploads at once.
constexpr std::size_t mostFreeBuffers = 32;

}

class FileSpool::File {
public:
    // The caller's alone: the buffer it copies into.
    Buffer current;
    // With m_mutex held.
    std::size_t queued = 0;   // bytes handed to the writing thread and not yet written
    bool closed = false;
    bool done = false;        // closed, and all of it written or dropped
    bool removed = false;
    std::string path;
    std::uint64_t bytes = 0;  // written
    int error = 0;
    // The threshold resume waits for: 0 means wait until done; otherwise wait until queued falls
    // to or below this.
    std::size_t resumeAt = 0;
    std::function<void()> resume;
    // The writing thread's alone.
    int fd = -1;
};

FileSpool::FileSpool(std::string dir, std::uint64_t mostBytes, int nice) : m_dir(std::move(dir)), m_mostBytes(mostBytes)
{
    m_writer = std::thread([this, nice] {
        ::setpriority(PRIO_PROCESS, pid_t(::gettid()), nice);
        run();
    });
    ::pthread_setname_np(m_writer.native_handle(), "http-spool");
}

FileSpool::~FileSpool()
{
    stop();
}

bool FileSpool::reserve(std::uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    // Room is computed with min so that a reservation total above the bound gives zero room
    // instead of wrapping. With a bound of 100 and 70 reserved, 30 bytes fit and 31 are refused.
    if (bytes > m_mostBytes - std::min(m_mostBytes, m_reserved))
        return false;
    m_reserved += bytes;
    return true;
}

void FileSpool::release(std::uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    // Clamped at zero: releasing more than is reserved cannot wrap the total.
    m_reserved -= std::min(m_reserved, bytes);
}

std::uint64_t FileSpool::reserved() const
{
    std::lock_guard lock(m_mutex);
    return m_reserved;
}

std::shared_ptr<FileSpool::File> FileSpool::open()
{
    return std::make_shared<File>();
}

void FileSpool::write(const std::shared_ptr<File>& file, std::string_view bytes)
{
    while (!bytes.empty()) {
        // Buffers are taken lazily and under the mutex, since m_free is shared with the writing
        // thread.
        if (!file->current.data) {
            std::lock_guard lock(m_mutex);
            file->current = takeBuffer();
        }
        Buffer& buffer = file->current;
        // With 200 KiB already in the 256 KiB buffer and 100 KiB given, 56 KiB fill it and are
        // queued. The next turn of the loop takes a fresh buffer for the remaining 44 KiB.
        const std::size_t taken = std::min(bufferBytes - buffer.size, bytes.size());
        std::memcpy(buffer.data.get() + buffer.size, bytes.data(), taken);
        buffer.size += taken;
        bytes.remove_prefix(taken);
        if (buffer.size == bufferBytes) {
            std::lock_guard lock(m_mutex);
            queue(file);
        }
    }
}

void FileSpool::close(const std::shared_ptr<File>& file)
{
    std::lock_guard lock(m_mutex);
    if (file->closed)
        return;
    // The partial last buffer is queued before the Close job, so FIFO order writes it before the
    // close.
    queue(file);
    file->closed = true;
    // After stop the writing thread may have ended, so no Close job is queued: the file is
    // finished here as cancelled.
    if (m_stopping) {
        file->done = true;
        file->error = file->error ? file->error : ECANCELED;
        return;
    }
    m_jobs.push_back({file, Step::Close, {}});
    m_wake.notify_one();
}

bool FileSpool::overfull(const File& file) const
{
    std::lock_guard lock(m_mutex);
    return file.queued >= buffersPerFile * bufferBytes;
}

bool FileSpool::done(const File& file) const
{
    std::lock_guard lock(m_mutex);
    return file.done;
}

bool FileSpool::resumeWhen(const std::shared_ptr<File>& file, std::size_t queued, std::function<void()> resume)
{
    std::lock_guard lock(m_mutex);
    // The check and the store share the mutex with settle, so the condition cannot become true
    // unseen between them. On false the caller resumes itself.
    if (m_stopping || (queued == 0 ? file->done : file->queued <= queued))
        return false;
    file->resumeAt = queued;
    file->resume = std::move(resume);
    return true;
}

void FileSpool::remove(const std::shared_ptr<File>& file)
{
    std::unique_lock lock(m_mutex);
    // A second remove does nothing.
    if (std::exchange(file->removed, true))
        return;
    // The unfilled buffer is dropped; later buffers are dropped in queue because removed is set.
    if (file->current.data)
        giveBack(std::exchange(file->current, {}));
    if (!m_stopping) {
        m_jobs.push_back({file, Step::Remove, {}});
        m_wake.notify_one();
        return;
    }
    // The writing thread has ended: the file is removed here.
    lock.unlock();
    // work takes m_mutex itself, hence the unlock; dropping closes the descriptor and unlinks the
    // file here.
    Job job{file, Step::Remove, {}};
    work(job, true);
}

FileSpool::Written FileSpool::written(const File& file) const
{
    std::lock_guard lock(m_mutex);
    return {file.path, file.bytes, file.error};
}

void FileSpool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

void FileSpool::Unmap::operator()(char* data) const
{
    ::munmap(data, bufferBytes);
}

FileSpool::Buffer FileSpool::takeBuffer()
{
    if (m_free.empty()) {
        void* pages = ::mmap(nullptr, bufferBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        ::madvise(pages, bufferBytes, MADV_DONTFORK);
        return {std::unique_ptr<char, Unmap>(static_cast<char*>(pages)), 0};
    }
    Buffer buffer = std::move(m_free.back());
    m_free.pop_back();
    return buffer;
}

void FileSpool::giveBack(Buffer buffer)
{
    buffer.size = 0;
    // At most mostFreeBuffers are kept; any other buffer is unmapped as it is destroyed.
    if (buffer.data && m_free.size() < mostFreeBuffers)
        m_free.push_back(std::move(buffer));
}

void FileSpool::queue(const std::shared_ptr<File>& file)
{
    Buffer buffer = std::exchange(file->current, {});
    // Empty buffers, and those of removed files or a stopping spool, are never queued.
    if (buffer.size == 0 || file->removed || m_stopping) {
        giveBack(std::move(buffer));
        return;
    }
    file->queued += buffer.size;
    m_jobs.push_back({file, Step::Write, std::move(buffer)});
    m_wake.notify_one();
}

void FileSpool::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        // The loop ends only once stopping and the queue is empty, so jobs queued before stop are
        // still worked through as drops.
        if (m_jobs.empty())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        const bool dropping = m_stopping;
        lock.unlock();
        work(job, dropping);
        lock.lock();
        if (std::function<void()> resume = settle(job)) {
            lock.unlock();
            // Called unlocked, as the callback may call back into the spool.
            resume();
            lock.lock();
        }
    }
}

std::function<void()> FileSpool::settle(Job& job)
{
    File& file = *job.file;
    if (job.step == Step::Write) {
        file.queued -= job.buffer.size;
        giveBack(std::move(job.buffer));
    } else if (job.step == Step::Close) {
        file.done = true;
    }
    // Once stopping, any kept resume is handed back whatever its threshold, so no suspended caller
    // is left waiting.
    if (file.resume && (m_stopping || (file.resumeAt == 0 ? file.done : file.queued <= file.resumeAt)))
        return std::exchange(file.resume, nullptr);
    return nullptr;
}

void FileSpool::work(Job& job, bool dropping)
{
    File& file = *job.file;
    bool removed = false, failed = false;
    {
        std::lock_guard lock(m_mutex);
        removed = file.removed;
        failed = file.error != 0;
        // A file still healthy when its jobs are dropped is marked ECANCELED, so written reports
        // it as failed.
        if (dropping && job.step != Step::Remove && !removed && !failed)
            file.error = ECANCELED;
    }
    if (job.step == Step::Remove) {
        if (file.fd >= 0)
            ::close(std::exchange(file.fd, -1));
        std::lock_guard lock(m_mutex);
        // path is read under the mutex, as written reads it. A file never made has an empty path
        // and nothing is unlinked.
        if (!file.path.empty())
            ::unlink(file.path.c_str());
        return;
    }
    int error = 0;
    std::string made;
    // The file is made on its first Write or Close job, so a closed file with no bytes still gets
    // an empty file. O_EXCL with a random name never reuses an existing path.
    if (!removed && !failed && !dropping && file.fd < 0) {
        made = m_dir + "/.incoming-" + randomHex(8);
        file.fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        error = file.fd < 0 ? errno : 0;
        if (error)
            made.clear();
    }
    std::uint64_t wrote = 0;
    if (job.step == Step::Write && !removed && !failed && !dropping && !error) {
        const char* data = job.buffer.data.get();
        while (wrote < job.buffer.size) {
            const ssize_t n = ::write(file.fd, data + wrote, job.buffer.size - wrote);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of zero bytes is taken as a full disk.
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            wrote += std::uint64_t(n);
        }
    }
    // A close failure is recorded only when no earlier error failed the file.
    if (job.step == Step::Close && file.fd >= 0 && ::close(std::exchange(file.fd, -1)) != 0 && !failed)
        error = error ? error : errno;
    std::lock_guard lock(m_mutex);
    if (!made.empty())
        file.path = std::move(made);
    file.bytes += wrote;
    // The first error recorded is kept.
    if (error && !file.error)
        file.error = error;
}

}
