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
    media::ReaderOptions options;
    options.decoderThreads = 1;   // one processor a GIF, however large the movie
    auto reader = media::MovieReader::open(media::MovieAsset::file(QString::fromStdString(dir + "/" + movieName)), options, &error);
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
    for (int index = 0; index < kMaxMovieFrames && encoder.frameCount() < maxFrames; ++index) {
        const media::Frame frame = reader->readFrame();
        if (frame.isNull())
            break;
        if (index % step != 0)
            continue;
        // Made small before it is turned: a whole picture turned costs more than the GIF's own work.
        const QImage picture = frame.sharedImage(QImage::Format_RGB32);
        QImage image = std::max(picture.width(), picture.height()) > maxSide
                           ? picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           : picture.copy();
        image = media::pictureAsShown(image, info.transform);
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

bool UploadsInCheck::begin(Id person, bool* alongside)
{
    std::lock_guard lock(m_mutex);
    int& checking = m_checking[person];
    if (checking >= 2)
        return false;
    *alongside = checking > 0;
    ++checking;
    return true;
}

void UploadsInCheck::end(Id person)
{
    std::lock_guard lock(m_mutex);
    if (--m_checking[person] <= 0)
        m_checking.erase(person);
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

namespace {

// The priority of a yielding check: that of the workers that take costly calls.
constexpr int yieldingNice = 10;

std::string lastsTooLong(double seconds)
{
    char text[128];
    std::snprintf(text, sizeof text, "the movie lasts %.2f s (a cine lasts at most %.0f s)", seconds, kMaxMovieSeconds);
    return text;
}

// The frames FFmpeg decoded and how long they last, from the last block of its progress report (-progress);
// nothing when the report did not reach its end.
std::optional<std::pair<long long, double>> decodedFigures(const std::string& report)
{
    const size_t end = report.rfind("\nprogress=end");
    if (end == std::string::npos)
        return std::nullopt;
    const auto value = [&](const std::string& key) -> std::optional<long long> {
        const size_t at = report.rfind("\n" + key + "=", end);
        if (at == std::string::npos)
            return std::nullopt;
        const char* digits = report.c_str() + at + key.size() + 2;
        char* stop = nullptr;
        errno = 0;
        const long long number = std::strtoll(digits, &stop, 10);
        if (stop == digits || *stop != '\n' || errno != 0)
            return std::nullopt;
        return number;
    };
    const auto frames = value("frame");
    const auto microseconds = value("out_time_us");
    if (!frames || !microseconds)
        return std::nullopt;
    return std::pair(*frames, double(*microseconds) / 1e6);
}

// Keeps what can be read of fd now at the end of text, which holds at most its last 4 KB: the end of a report.
void readAvailable(int fd, std::string& text)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text.append(buffer, size_t(n));
        if (text.size() > sizeof buffer)
            text.erase(0, text.size() - sizeof buffer);
    }
}

}

MovieCheck checkMovie(const std::string& path, std::chrono::milliseconds wait, ProcessStarter& starter,
                      std::string* reason, bool yielding)
{
    // The limits of the checking process: address space (FFmpeg itself maps about 300 MB) and processor seconds.
    constexpr rlim_t memoryLimit = 640ull << 20;
    constexpr rlim_t cpuSeconds = 10;
    const std::string mostFrames = std::to_string(kMaxMovieFrames + 1);
    // Every frame decoded, as shown (never doubled or dropped to a rate), until one past the most a cine has; the
    // count and how long they last are reported on standard output.
    const char* const arguments[] = {"ffmpeg", "-nostdin", "-v", "quiet", "-threads", "1", "-i", path.c_str(),
                                     "-map", "0:v:0", "-fps_mode", "passthrough", "-frames:v", mostFrames.c_str(),
                                     "-f", "null", "-progress", "pipe:1", "-", nullptr};
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) {
        *reason = "the service is too busy to check the movie now";
        return MovieCheck::Unfinished;
    }
    const pid_t child = starter.start([&] {
        const pid_t forked = ::fork();
        if (forked == 0) {
            // Only async-signal-safe calls between fork and exec.
            const rlimit memory{memoryLimit, memoryLimit};
            const rlimit cpu{cpuSeconds, cpuSeconds};
            ::setrlimit(RLIMIT_AS, &memory);
            ::setrlimit(RLIMIT_CPU, &cpu);
            if (yielding)
                ::setpriority(PRIO_PROCESS, 0, yieldingNice);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 2);
            }
            // The report is written as it comes; a full pipe would only slow it.
            ::fcntl(report[1], F_SETFL, 0);
            ::dup2(report[1], 1);
            ::execvp("ffmpeg", const_cast<char* const*>(arguments));
            ::_exit(127);
        }
        return forked;
    });
    ::close(report[1]);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeReport{report[0]};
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
    std::string progress = "\n";
    for (;;) {
        readAvailable(report[0], progress);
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
    readAvailable(report[0], progress);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const bool spentItsTime = seconds(usage.ru_utime) + seconds(usage.ru_stime) >= double(cpuSeconds);
    const auto figures = decodedFigures(progress);
    if (!stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0 && figures && figures->first > 0) {
        const auto [frames, lasts] = *figures;
        if (frames > kMaxMovieFrames) {
            *reason = "the movie has more than " + std::to_string(kMaxMovieFrames) + " frames (a cine has at most " +
                      std::to_string(kMaxMovieFrames) + ")";
            return MovieCheck::Refused;
        }
        if (lasts > kMaxMovieSeconds) {
            *reason = lastsTooLong(lasts);
            return MovieCheck::Refused;
        }
        return MovieCheck::Readable;
    }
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

std::string pastCineBounds(const media::MovieInfo& info)
{
    const QSize size = info.naturalSize;
    const std::string picture = "the movie's picture of " + std::to_string(size.width()) + " x " + std::to_string(size.height());
    // Movies are read at most this large: a larger one's GIF and still could never be made.
    if (size.width() > media::kMaxPictureSide || size.height() > media::kMaxPictureSide)
        return picture + " is larger than " + std::to_string(media::kMaxPictureSide) + " x " +
               std::to_string(media::kMaxPictureSide);
    if (std::int64_t(size.width()) * size.height() > kMaxMoviePixels)
        return picture + " has more pixels than 1920 x 1080";
    if (info.duration.seconds() > kMaxMovieSeconds)
        return lastsTooLong(info.duration.seconds());
    return {};
}

namespace {

// The most names one creator's queue holds, and the most GIFs that wait for room.
constexpr size_t mostOfOneCreator = 1000;
constexpr size_t mostUnwritten = 10000;
// The first try again of a GIF that could not be written, and the longest wait between tries.
constexpr std::chrono::milliseconds firstRetry{2000}, longestRetry{60000};

}

GifQueue::GifQueue(std::string dir, Maker make, int makers)
    : m_dir(std::move(dir)), m_make(std::move(make)), m_retryDelay(firstRetry)
{
    if (!m_make)
        m_make = [dir = m_dir](const std::string& movie, bool* unwritten) { return writeMovieGif(dir, movie, unwritten); };
    for (int i = 0; i < std::max(1, makers); ++i)
        m_threads.emplace_back([this] { run(); });
}

GifQueue::~GifQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void GifQueue::add(Id creator, const std::string& movieName)
{
    {
        std::lock_guard lock(m_mutex);
        addLocked(creator, movieName);
    }
    m_changed.notify_all();
}

// first: the movie goes before the creator's others, and the creator before the creators waiting their turn.
void GifQueue::addLocked(Id creator, const std::string& movieName, bool first)
{
    if (m_queued.count(movieName) && !first)
        return;
    Creator& queue = m_creators[creator];
    if (queue.pending.size() >= mostOfOneCreator && !first) {
        std::fprintf(stderr, "kelmora-service: too many GIFs of one person waiting; the GIF of %s is made at the next "
                             "start\n", movieName.c_str());
        return;
    }
    const bool waitsItsTurn = !queue.pending.empty() || queue.making;
    if (first) {
        queue.pending.push_front(movieName);
        if (!waitsItsTurn)
            m_turns.push_front(creator);
    } else {
        queue.pending.push_back(movieName);
        if (!waitsItsTurn)
            m_turns.push_back(creator);
    }
    m_queued.insert(movieName);
}

int GifQueue::inHand(Id creator)
{
    std::lock_guard lock(m_mutex);
    const auto queue = m_creators.find(creator);
    return queue == m_creators.end() ? 0 : int(queue->second.pending.size()) + int(queue->second.making);
}

void GifQueue::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_stopping || m_creators.empty(); });
}

void GifQueue::recover(const std::map<std::string, Id>& stored)
{
    QDir folder(QString::fromStdString(m_dir));
    const QStringList movies = folder.entryList({QStringLiteral("*.mov")}, QDir::Files);
    for (const QString& movie : movies) {
        if (!stored.count(movie.toStdString())) {
            std::fprintf(stderr, "kelmora-service: removing %s, which no cine holds\n", qPrintable(movie));
            folder.remove(movie);
        }
    }
    for (const QString& made : folder.entryList({QStringLiteral("*.gif"), QStringLiteral("*.jpg")}, QDir::Files)) {
        if (!folder.exists(made.chopped(4) + QStringLiteral(".mov")))
            folder.remove(made);
    }
    {
        std::lock_guard lock(m_mutex);
        for (const QString& movie : folder.entryList({QStringLiteral("*.mov")}, QDir::Files, QDir::Time | QDir::Reversed)) {
            const auto creator = stored.find(movie.toStdString());
            if (creator != stored.end()
                && (!folder.exists(movie.chopped(4) + QStringLiteral(".gif")) || !folder.exists(movie.chopped(4) + QStringLiteral(".jpg"))))
                addLocked(creator->second, creator->first);
        }
    }
    m_changed.notify_all();
}

void GifQueue::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_turns.empty()) {
            // Nothing waits its turn: the oldest GIF that could not be written is tried again when its time comes,
            // before any other.
            if (m_unwritten.empty() || !m_retrying.empty()) {
                m_changed.wait(lock);
            } else if (std::chrono::steady_clock::now() < m_nextRetry) {
                m_changed.wait_until(lock, m_nextRetry);
            } else {
                const Unwritten oldest = m_unwritten.front();
                m_unwritten.pop_front();
                m_retrying = oldest.movie;
                addLocked(oldest.creator, oldest.movie, true);
            }
            continue;
        }
        const Id creator = m_turns.front();
        m_turns.pop_front();
        Creator& queue = m_creators[creator];
        const std::string movie = queue.pending.front();
        queue.pending.pop_front();
        queue.making = true;
        lock.unlock();
        bool unwritten = false;
        const bool made = m_make(movie, &unwritten);
        // The movie may have been deleted or replaced while its GIF was made.
        if (made && !QFile::exists(QString::fromStdString(m_dir + "/" + movie))) {
            std::remove((m_dir + "/" + baseName(movie) + ".gif").c_str());
            std::remove((m_dir + "/" + baseName(movie) + ".jpg").c_str());
        }
        lock.lock();
        finishedLocked(creator, movie, made, unwritten);
        m_changed.notify_all();
    }
}

void GifQueue::finishedLocked(Id creator, const std::string& movie, bool made, bool unwritten)
{
    const bool retried = m_retrying == movie;
    if (retried)
        m_retrying.clear();
    if (made) {
        // There is room again: the GIFs that waited for it are made next, in their creators' turns.
        std::deque<Unwritten> waited;
        waited.swap(m_unwritten);
        for (const Unwritten& entry : waited) {
            m_queued.erase(entry.movie);
            addLocked(entry.creator, entry.movie);
        }
        m_retryDelay = firstRetry;
    }
    if (!made && unwritten && m_unwritten.size() < mostUnwritten) {
        std::fprintf(stderr, "kelmora-service: no GIF for %s yet (it is tried again once the disk has room)\n",
                     movie.c_str());
        m_unwritten.push_back({creator, movie});
        if (retried)
            m_retryDelay = std::min(2 * m_retryDelay, longestRetry);
        m_nextRetry = std::chrono::steady_clock::now() + m_retryDelay;
    } else {
        if (!made)
            std::fprintf(stderr, "kelmora-service: no GIF for %s yet (it is tried again at the next start)\n", movie.c_str());
        m_queued.erase(movie);
    }
    Creator& queue = m_creators[creator];
    queue.making = false;
    if (!queue.pending.empty())
        m_turns.push_back(creator);
    else
        m_creators.erase(creator);
}

void removeUnfinishedFiles(const std::string& dir)
{
    QDir folder(QString::fromStdString(dir));
    for (const QString& name : folder.entryList({QStringLiteral(".incoming-*")}, QDir::Files | QDir::Hidden))
        folder.remove(name);
}

}
