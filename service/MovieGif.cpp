#include "service/MovieGif.h"

#include "service/ServiceSecurity.h"

#include "platform/graphics/GifEncoder.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/MovieInfo.h"
#include "platform/media/MovieReader.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace service {

namespace {

constexpr int maxSide = 320;
constexpr int maxFrames = 150;

std::string baseName(const std::string& movieName)
{
    const size_t dot = movieName.rfind('.');
    return dot == std::string::npos ? movieName : movieName.substr(0, dot);
}

}

bool writeMovieGif(const std::string& dir, const std::string& movieName, bool* unwritten)
{
    if (unwritten)
        *unwritten = false;
    media::MediaError error;
    auto reader = media::MovieReader::open(media::MovieAsset::file(QString::fromStdString(dir + "/" + movieName)), {}, &error);
    if (!reader)
        return false;
    graphics::GifEncoder encoder;
    std::vector<double> times;
    QImage still;
    // A movie with more frames than the GIF holds gives every step-th frame, so the GIF covers the whole movie.
    const media::MovieInfo& info = reader->info();
    const double duration = info.duration.seconds();
    const int expected = int(duration * info.nominalFrameRate + 0.5);
    const int step = std::max(1, (expected + maxFrames - 1) / maxFrames);
    for (int index = 0; encoder.frameCount() < maxFrames; ++index) {
        const media::Frame frame = reader->readFrame();
        if (frame.isNull())
            break;
        if (index % step != 0)
            continue;
        QImage image = media::pictureAsShown(frame.toImage().convertToFormat(QImage::Format_RGB32), info.transform);
        if (std::max(image.width(), image.height()) > maxSide)
            image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (still.isNull())
            still = image;
        if (!encoder.addFrame(image))
            return false;
        times.push_back(frame.time().seconds());
    }
    if (encoder.frameCount() == 0)
        return false;
    // Each frame lasts until the next one (the last one until the movie ends), in whole centiseconds counted from
    // the start, so the rounding never adds up and the GIF lasts as long as the movie.
    std::vector<int> delays;
    long shown = std::lround(times.front() * 100);
    for (size_t i = 0; i < times.size(); ++i) {
        const double last = duration > times[i] ? duration : times[i] + (i > 0 ? times[i] - times[i - 1] : 0.1);
        const double next = i + 1 < times.size() ? times[i + 1] : last;
        const int delay = std::max(2, int(std::lround(next * 100) - shown));
        delays.push_back(delay);
        shown += delay;
    }
    // The still that feeds and grids show before the movie: the first picture as a JPEG, written first so a GIF in
    // place always has its still beside it.
    const std::string stillTemporary = dir + "/.incoming-" + randomHex(8) + ".jpg";
    if (!still.save(QString::fromStdString(stillTemporary), "JPG", 85)
        || std::rename(stillTemporary.c_str(), (dir + "/" + baseName(movieName) + ".jpg").c_str()) != 0) {
        std::remove(stillTemporary.c_str());
        if (unwritten)
            *unwritten = true;
        return false;
    }
    const std::string temporary = dir + "/.incoming-" + randomHex(8) + ".gif";
    if (!encoder.write(QString::fromStdString(temporary), delays, 0)
        || std::rename(temporary.c_str(), (dir + "/" + baseName(movieName) + ".gif").c_str()) != 0) {
        std::remove(temporary.c_str());
        if (unwritten)
            *unwritten = true;
        return false;
    }
    return true;
}

ProcessStarter::ProcessStarter() : m_thread([this] { run(); }) {}

ProcessStarter::~ProcessStarter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

pid_t ProcessStarter::start(std::function<pid_t()> fork)
{
    std::packaged_task<pid_t()> task(std::move(fork));
    std::future<pid_t> child = task.get_future();
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_all();
    return child.get();
}

void ProcessStarter::run()
{
    for (;;) {
        std::packaged_task<pid_t()> task;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // What was asked for before the stop is still started: its caller waits for it.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

MovieCheck checkMovie(const std::string& path, std::chrono::milliseconds wait, ProcessStarter& starter,
                      std::string* reason)
{
    // The limits of the checking process: address space (FFmpeg itself maps about 300 MB) and processor seconds.
    constexpr rlim_t memoryLimit = 640ull << 20;
    constexpr rlim_t cpuSeconds = 10;
    const char* const arguments[] = {"ffmpeg", "-nostdin", "-v", "quiet", "-threads", "1", "-i", path.c_str(),
                                     "-map", "0:v:0", "-frames:v", "2", "-f", "null", "-", nullptr};
    const pid_t child = starter.start([&] {
        const pid_t forked = ::fork();
        if (forked == 0) {
            // Only async-signal-safe calls between fork and exec.
            const rlimit memory{memoryLimit, memoryLimit};
            const rlimit cpu{cpuSeconds, cpuSeconds};
            ::setrlimit(RLIMIT_AS, &memory);
            ::setrlimit(RLIMIT_CPU, &cpu);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execvp("ffmpeg", const_cast<char* const*>(arguments));
            ::_exit(127);
        }
        return forked;
    });
    if (child < 0) {
        *reason = "the service is too busy to check the movie now";
        return MovieCheck::Unfinished;
    }
    // The processor limit ends a movie that costs too much to decode. The wall-clock wait only keeps a worker from
    // waiting for ever on a check the machine gives no time: what that stops says nothing of the movie.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int status = 0;
    rusage usage{};
    bool stopped = false;
    for (;;) {
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR) {
            *reason = "the service is too busy to check the movie now";
            return MovieCheck::Unfinished;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            stopped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const bool spentItsTime = seconds(usage.ru_utime) + seconds(usage.ru_stime) >= double(cpuSeconds);
    if (!stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return MovieCheck::Readable;
    if (!stopped && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        std::fprintf(stderr, "kelmora-service: ffmpeg cannot be run, so no upload can be checked\n");
        *reason = "the service cannot check movies now";
        return MovieCheck::Unavailable;
    }
    // Stopped by the wait, or killed from outside (the system short of memory) before it used its processor time.
    if (!spentItsTime && (stopped || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))) {
        *reason = "the service is too busy to check the movie now";
        return MovieCheck::Unfinished;
    }
    *reason = "the upload is not a movie this service can read (it must decode within 640 MB and 10 s)";
    return MovieCheck::Refused;
}

namespace {

constexpr size_t mostPending = 10000;
// The first try again of a GIF that could not be written, and the longest wait between tries.
constexpr std::chrono::milliseconds firstRetry{2000}, longestRetry{60000};

}

GifQueue::GifQueue(std::string dir) : m_dir(std::move(dir)), m_retryDelay(firstRetry), m_thread([this] { run(); }) {}

GifQueue::~GifQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_pending.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void GifQueue::add(const std::string& movieName)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.size() >= mostPending) {
            std::fprintf(stderr, "kelmora-service: too many GIFs waiting; the GIF of %s is made at the next start\n",
                         movieName.c_str());
            return;
        }
        m_pending.push_back(movieName);
    }
    m_changed.notify_all();
}

void GifQueue::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopping || (m_pending.empty() && !m_busy); });
}

void GifQueue::recover(const std::function<bool(const std::string&)>& isStored)
{
    QDir folder(QString::fromStdString(m_dir));
    const QStringList movies = folder.entryList({QStringLiteral("*.mov")}, QDir::Files);
    for (const QString& movie : movies) {
        if (!isStored(movie.toStdString())) {
            std::fprintf(stderr, "kelmora-service: removing %s, which no cine holds\n", qPrintable(movie));
            folder.remove(movie);
        }
    }
    for (const QString& made : folder.entryList({QStringLiteral("*.gif"), QStringLiteral("*.jpg")}, QDir::Files)) {
        if (!folder.exists(made.chopped(4) + QStringLiteral(".mov")))
            folder.remove(made);
    }
    for (const QString& movie : folder.entryList({QStringLiteral("*.mov")}, QDir::Files)) {
        if (!folder.exists(movie.chopped(4) + QStringLiteral(".gif")) || !folder.exists(movie.chopped(4) + QStringLiteral(".jpg")))
            add(movie.toStdString());
    }
}

void GifQueue::run()
{
    for (;;) {
        std::string movie;
        bool retry = false;
        {
            std::unique_lock lock(m_mutex);
            m_busy = false;
            m_changed.notify_all();
            const auto ready = [this] { return m_stopping || !m_pending.empty(); };
            if (m_unwritten.empty())
                m_changed.wait(lock, ready);
            else
                retry = !m_changed.wait_for(lock, m_retryDelay, ready);
            if (m_stopping)
                return;
            std::deque<std::string>& from = retry ? m_unwritten : m_pending;
            movie = from.front();
            from.pop_front();
            m_busy = true;
        }
        bool unwritten = false;
        if (!writeMovieGif(m_dir, movie, &unwritten)) {
            std::lock_guard lock(m_mutex);
            if (unwritten && m_unwritten.size() < mostPending) {
                std::fprintf(stderr, "kelmora-service: no GIF for %s yet (it is tried again once the disk has room)\n",
                             movie.c_str());
                m_unwritten.push_back(movie);
                if (retry)
                    m_retryDelay = std::min(2 * m_retryDelay, longestRetry);
            } else {
                std::fprintf(stderr, "kelmora-service: no GIF for %s yet (it is tried again at the next start)\n",
                             movie.c_str());
            }
            continue;
        }
        {
            // There is room again: the GIFs that waited for it are made next.
            std::lock_guard lock(m_mutex);
            m_pending.insert(m_pending.end(), m_unwritten.begin(), m_unwritten.end());
            m_unwritten.clear();
            m_retryDelay = firstRetry;
        }
        // The movie may have been deleted or replaced while its GIF was made.
        if (!QFile::exists(QString::fromStdString(m_dir + "/" + movie))) {
            std::remove((m_dir + "/" + baseName(movie) + ".gif").c_str());
            std::remove((m_dir + "/" + baseName(movie) + ".jpg").c_str());
        }
    }
}

void removeUnfinishedFiles(const std::string& dir)
{
    QDir folder(QString::fromStdString(dir));
    for (const QString& name : folder.entryList({QStringLiteral(".incoming-*")}, QDir::Files | QDir::Hidden))
        folder.remove(name);
}

}
