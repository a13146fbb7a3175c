#include "service/MovieGif.h"

#include "service/HttpServer.h"
#include "service/ServiceSecurity.h"

#include "platform/graphics/GifEncoder.h"
#include "platform/media/MovieInfo.h"
#include "platform/media/ThumbnailGenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

// Sanitizers reserve terabytes of address space at start, so their builds cannot cap a child's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELMORA_ADDRESS_SPACE_UNCAPPED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KELMORA_ADDRESS_SPACE_UNCAPPED 1
#endif
#endif

namespace service {

namespace {

std::string baseName(const std::string& movieName)
{
    const size_t dot = movieName.rfind('.');
    return dot == std::string::npos ? movieName : movieName.substr(0, dot);
}

bool withinPictureBound(QSize picture)
{
    const int longer = std::max(picture.width(), picture.height()), shorter = std::min(picture.width(), picture.height());
    return longer <= kMostMovieWidth && shorter <= kMostMovieHeight;
}

}

MovieFrames readFramesForGif(const std::string& path, const GifFrameTaker& take)
{
    MovieFrames read;
    // The picture's size from the headers first: the decoder itself refuses some sizes past the bound.
    const auto headers = media::readMovieHeaders(QString::fromStdString(path));
    if (!headers || !headers->hasVideo)
        return read;
    read.picture = headers->naturalSize;
    if (!withinPictureBound(headers->naturalSize)) {
        read.outcome = MovieFrames::PictureTooLarge;
        return read;
    }
    media::MediaError error;
    const auto reader = media::ThumbnailGenerator::open(QString::fromStdString(path), &error);
    if (!reader || !reader->info().hasVideo || reader->info().naturalSize != headers->naturalSize
        || headers->naturalSize.isEmpty())
        return read;
    const media::MovieInfo& info = reader->info();
    read.seconds = info.duration.seconds();
    // The decoder's own bound, for pictures larger than the headers said: twice the bound's pixels leave room for the
    // rows it pads.
    constexpr std::int64_t mostPixels = 2 * std::int64_t(kMostMovieWidth) * kMostMovieHeight;
    // The times are spread over the pictures; a sound that lasts longer only holds the last one on screen.
    const media::MediaTime span = info.videoEnd.isValid() && info.videoEnd > media::MediaTime::zero()
                                          && info.videoEnd < info.duration
                                      ? info.videoEnd
                                      : info.duration;
    const auto timeOf = [&](int i) { return span.isValid() ? span.multipliedBy(i, kGifFrames) : media::MediaTime::zero(); };
    // A movie whose every frame and byte the bounds hold is read exactly: its index lists its frames, which are all
    // the demuxer gives, and its file holds their bytes. Its times share what is left, in whatever order they need it.
    const bool whole = info.videoFrameCount > 0 && info.videoFrameCount <= kMostFramesDecoded
        && QFileInfo(QString::fromStdString(path)).size() <= kMostBytesDecoded;
    media::MediaTime given = media::MediaTime::invalid(), previous = media::MediaTime::zero();
    for (int i = 0; i < kGifFrames;) {
        const std::int64_t framesLeft = kMostFramesDecoded - reader->framesDecoded();
        const std::int64_t bytesLeft = kMostBytesDecoded - reader->bytesDecoded();
        if (framesLeft <= 0 || bytesLeft <= 0)
            break;
        // Frames larger than the bytes left for each time left spread what is left over the rest of the movie:
        // only every stride-th time is read.
        const int timesLeft = kGifFrames - i;
        const double frameBytes = double(reader->bytesDecoded()) / double(std::max<std::int64_t>(1, reader->framesDecoded()));
        const int stride =
            whole ? 1 : int(std::clamp(std::ceil(frameBytes * timesLeft / double(bytesLeft)), 1.0, double(timesLeft)));
        const int readsLeft = whole ? 1 : (timesLeft + stride - 1) / stride;
        reader->limitDecoding(int(std::max<std::int64_t>(1, framesLeft / readsLeft)),
                              std::max<std::int64_t>(1, bytesLeft / readsLeft), mostPixels);
        const media::MediaTime at = timeOf(i);
        const media::MediaTime before = std::exchange(previous, at);
        i += stride;
        // Of a movie not read whole, a key frame before the next time read (a millisecond, more than a tick of any
        // track's clock) is as good as the frame on screen at this one, and cheaper; but the first picture is the
        // movie's own (a key frame too), which the GIF shows from its start.
        const media::MediaTime margin = media::MediaTime::make(1, 1000);
        const media::MediaTime next = timeOf(std::min(i, kGifFrames));
        const bool keyFrameWillDo = !whole && given.isValid() && next - at > margin;
        const media::Frame frame =
            reader->frameAt(at, media::MediaTime::zero(), keyFrameWillDo ? next - at - margin : media::MediaTime::zero());
        read.framesDecoded = reader->framesDecoded();
        if (frame.isNull()) {
            if (reader->error() || !given.isValid())
                return read;
            break;
        }
        // A frame on screen at several of the times is given at the first: from its own time when it came after
        // the time read before (the decoding keeps up), else from this time.
        const bool first = !given.isValid();
        if (!first && frame.time() <= given)
            continue;
        given = frame.time();
        const double seconds = first ? 0 : frame.time() > before ? frame.time().seconds() : at.seconds();
        if (!take(frame.sharedImage(QImage::Format_RGB32), info.transform, seconds))
            break;
    }
    read.outcome = MovieFrames::Read;
    return read;
}

double expectedLeft(double expected, double spent)
{
    const double left = expected - std::max(0.0, spent);
    return left > 0 ? left : std::min(expected, kOverrunStepSeconds);
}

double toldWait(double expected)
{
    return std::min(expected, kLongestWaitTold);
}

bool writeMovieGif(const std::string& dir, const std::string& movieName, bool* unwritten)
{
    if (unwritten)
        *unwritten = false;
    graphics::GifEncoder encoder;
    std::vector<double> times;
    QImage still;
    bool failed = false;
    const MovieFrames read = readFramesForGif(dir + "/" + movieName, [&](const QImage& stored, const QTransform& shown, double seconds) {
        // Made small before it is turned: a whole picture turned costs more than the GIF's own work.
        QImage image = std::max(stored.width(), stored.height()) > kGifSide
                           ? stored.scaled(kGifSide, kGifSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           : stored.copy();
        image = media::pictureAsShown(image, shown);
        if (still.isNull())
            still = image;
        failed = !encoder.addFrame(image);
        times.push_back(seconds);
        return !failed;
    });
    if (read.outcome != MovieFrames::Read || failed || encoder.frameCount() == 0)
        return false;
    // Each frame lasts until the next one (the last one until the movie ends), in whole centiseconds counted from
    // the start, so the rounding never adds up and the GIF lasts as long as the movie (a GIF's longest frame aside).
    const double duration = read.seconds;
    std::vector<int> delays;
    long long shown = std::llround(times.front() * 100);
    for (size_t i = 0; i < times.size(); ++i) {
        const double last = duration > times[i] ? duration : times[i] + (i > 0 ? times[i] - times[i - 1] : 0.1);
        const double next = i + 1 < times.size() ? times[i + 1] : last;
        const int delay = int(std::clamp(std::llround(next * 100) - shown, 2ll, 0xffffll));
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

namespace {

// What a person's movie work cost fades: halved every minute.
constexpr double movieCostHalfLifeSeconds = 60;
// Costs kept of people, before those that faded to nothing are forgotten.
constexpr size_t mostCostsKept = 16384;

}

MovieTurns::MovieTurns(int atOnce) : m_atOnce(std::max(1, atOnce)) {}

double MovieTurns::costLocked(Id person, Clock::time_point now) const
{
    const auto cost = m_costs.find(person);
    if (cost == m_costs.end())
        return 0;
    const double age = std::chrono::duration<double>(now - cost->second.at).count();
    return cost->second.seconds * std::exp2(-std::max(0.0, age) / movieCostHalfLifeSeconds);
}

bool MovieTurns::fitsLocked(bool small) const
{
    return m_running <= m_atOnce && (small || m_runningLarge < m_atOnce);
}

bool MovieTurns::firstLocked(Id person, Kind kind, std::uint64_t order, Clock::time_point now) const
{
    // A lower cost goes first, then a check before a GIF, then the longer wait (the GIF offered waits longest).
    const auto key = [&](Id p, Kind k, std::uint64_t o) { return std::tuple(costLocked(p, now), k != Kind::Check, o); };
    const auto mine = key(person, kind, order);
    if (m_offered != 0 && !(m_offered == person && kind == Kind::Gif) && fitsLocked(m_offeredSmall)
        && key(m_offered, Kind::Gif, 0) < mine)
        return false;
    return std::none_of(m_waiting.begin(), m_waiting.end(), [&](const Waiter& other) {
        return other.order != order && fitsLocked(other.small) && key(other.person, other.kind, other.order) < mine;
    });
}

void MovieTurns::beginLocked(bool small)
{
    ++m_running;
    m_runningLarge += !small;
}

bool MovieTurns::begin(Id person, Kind kind, bool small, Clock::time_point until)
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t order = ++m_nextOrder;
    const auto me = m_waiting.insert(m_waiting.end(), Waiter{person, kind, small, order});
    bool began = false;
    while (!m_stopping) {
        if (fitsLocked(small) && firstLocked(person, kind, order, Clock::now())) {
            beginLocked(small);
            began = true;
            break;
        }
        if (until == Clock::time_point::max())
            m_changed.wait(lock);
        else if (m_changed.wait_until(lock, until) == std::cv_status::timeout && Clock::now() >= until)
            break;
    }
    m_waiting.erase(me);
    lock.unlock();
    // What waits after this may go first now, or have a turn too.
    changed();
    return began;
}

bool MovieTurns::tryBegin(Id person, Kind kind, bool small)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping || !fitsLocked(small) || !firstLocked(person, kind, ++m_nextOrder, Clock::now()))
        return false;
    beginLocked(small);
    return true;
}

void MovieTurns::end(Id person, double processorSeconds, bool small)
{
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        m_runningLarge -= !small;
        const Clock::time_point now = Clock::now();
        const double cost = costLocked(person, now) + std::max(0.0, processorSeconds);
        if (m_costs.size() >= mostCostsKept) {
            std::erase_if(m_costs, [&](const auto& entry) { return costLocked(entry.first, now) < 0.01; });
            if (m_costs.size() >= mostCostsKept)
                m_costs.clear();
        }
        m_costs[person] = {cost, now};
    }
    changed();
}

void MovieTurns::offerGif(Id creator, bool small)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_offered == creator && m_offeredSmall == small)
            return;
        m_offered = creator;
        m_offeredSmall = small;
    }
    m_changed.notify_all();
}

Id MovieTurns::offeredGif()
{
    std::lock_guard lock(m_mutex);
    return m_offered;
}

void MovieTurns::whenFree(std::function<void()> freed)
{
    std::unique_lock lock(m_mutex);
    m_freed = std::move(freed);
    // The one it replaces is not running once this returns: its owner may go.
    m_changed.wait(lock, [this] { return m_telling == 0; });
}

void MovieTurns::changed()
{
    m_changed.notify_all();
    std::unique_lock lock(m_mutex);
    if (!m_freed)
        return;
    const std::function<void()> freed = m_freed;
    ++m_telling;
    lock.unlock();
    freed();
    lock.lock();
    --m_telling;
    lock.unlock();
    m_changed.notify_all();
}

double MovieTurns::lateCost(Id person)
{
    std::lock_guard lock(m_mutex);
    return costLocked(person, Clock::now());
}

int MovieTurns::waiting()
{
    std::lock_guard lock(m_mutex);
    return int(m_waiting.size());
}

void MovieTurns::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    changed();
}

namespace {

// The caps of a movie program's child: its address space (the program itself maps about 300 MB) and processor
// seconds. A check reads as the GIF will; a GIF also scales and encodes 150 pictures.
constexpr rlim_t movieMemory = 640ull << 20;
constexpr rlim_t checkSeconds = 10;
constexpr rlim_t gifSeconds = 60;
// The movie program's answers: what the check of a readable movie and of a picture too large exit with (both
// printing "<width> <height>"), and what a GIF that could not be written exits with.
constexpr int readableExit = 0, pictureTooLargeExit = 3, unwrittenExit = 2, cannotRunExit = 127;

const char* const tooBusy = "the service is too busy to check the movie now";

// How a child of the movie program ended.
struct ChildEnd {
    bool started = false;
    bool stopped = false;        // by its wait or the service's stop
    int status = 0;              // as wait4 gives it
    int execError = 0;           // why the program could not be run, when it could not
    double processorSeconds = 0;
    std::string output;          // the end of what it wrote to its standard output
};

// Keeps what can be read of fd now at the end of text, which holds at most its last 4 KB.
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

// Runs the movie program with the arguments, held to its caps at the movie work's priority, until it ends, `until`
// comes or the turns stop (the last two end it).
ChildEnd runMovieProgram(const std::string& program, const std::vector<std::string>& arguments, rlim_t cpuSeconds,
                         MovieTurns::Clock::time_point until, const MovieTurns& turns)
{
    ChildEnd end;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int output[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0)
        return end;
    // Closed by a successful exec; otherwise the child writes why it failed.
    int execFailure[2] = {-1, -1};
    if (::pipe2(execFailure, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return end;
    }
    // Every child runs at the priority of the server's workers that take any call, below the event thread and the
    // workers kept for cheap calls (whichever thread starts it). Never the lowest: on a machine that other programs
    // keep busy the lowest gets only what they leave, and a cine would wait for all of them to end before it is
    // published.
    const int childNice = anyCallWorkerNice();
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec. The child ends with the service.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(cannotRunExit);
#ifndef KELMORA_ADDRESS_SPACE_UNCAPPED
        const rlimit memory{movieMemory, movieMemory};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        const rlimit cpu{cpuSeconds, cpuSeconds};
        ::setrlimit(RLIMIT_CPU, &cpu);
        ::setpriority(PRIO_PROCESS, 0, childNice);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 2);
        }
        // What it writes waits in the pipe; a full pipe would only slow it.
        ::fcntl(output[1], F_SETFL, 0);
        ::dup2(output[1], 1);
        ::execv(program.c_str(), argv.data());
        const int error = errno;
        (void)!::write(execFailure[1], &error, sizeof error);
        ::_exit(cannotRunExit);
    }
    ::close(output[1]);
    ::close(execFailure[1]);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeOutput{output[0]}, closeExecFailure{execFailure[0]};
    if (child < 0)
        return end;
    end.started = true;
    rusage usage{};
    for (;;) {
        readAvailable(output[0], end.output);
        const pid_t done = ::wait4(child, &end.status, WNOHANG, &usage);
        if (done == child)
            break;
        if ((done < 0 && errno != EINTR) || MovieTurns::Clock::now() >= until || turns.stopping()) {
            ::kill(child, SIGKILL);
            while (::wait4(child, &end.status, 0, &usage) < 0 && errno == EINTR) {
            }
            end.stopped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    readAvailable(output[0], end.output);
    // The child has ended: the pipe holds its exec's error, or nothing.
    int execError = 0;
    if (::read(execFailure[0], &execError, sizeof execError) == ssize_t(sizeof execError))
        end.execError = execError;
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    end.processorSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return end;
}

bool exitedWith(const ChildEnd& end, int code)
{
    return end.started && !end.stopped && WIFEXITED(end.status) && WEXITSTATUS(end.status) == code;
}

// The "<width> <height>" a check printed.
std::optional<QSize> pictureSize(const std::string& output)
{
    int width = 0, height = 0;
    char rest = 0;
    if (std::sscanf(output.c_str(), "%9d %9d%c", &width, &height, &rest) < 2 || width <= 0 || height <= 0
        || (rest != 0 && rest != '\n'))
        return std::nullopt;
    return QSize(width, height);
}

}

MovieWork::MovieWork(std::string program, int atOnce, std::chrono::milliseconds gifWallTime)
    : m_program(std::move(program)), m_gifWallTime(std::max(std::chrono::milliseconds(1), gifWallTime)), m_turns(atOnce)
{
}

MovieCheck MovieWork::check(Id person, const std::string& path, std::chrono::milliseconds wait, std::string* reason,
                            QSize* picture, double* turnSeconds)
{
    const auto now = MovieTurns::Clock::now();
    const auto until = wait >= std::chrono::duration_cast<std::chrono::milliseconds>(MovieTurns::Clock::time_point::max() - now)
                           ? MovieTurns::Clock::time_point::max()
                           : now + wait;
    const bool small = isSmallMovie(path);
    if (!m_turns.begin(person, MovieTurns::Kind::Check, small, until)) {
        *reason = tooBusy;
        return MovieCheck::Unfinished;
    }
    const auto began = MovieTurns::Clock::now();
    const ChildEnd end = runMovieProgram(m_program, {"check", path}, checkSeconds, until, m_turns);
    m_turns.end(person, end.processorSeconds, small);
    if (turnSeconds)
        *turnSeconds = std::chrono::duration<double>(MovieTurns::Clock::now() - began).count();
    if (!end.started) {
        *reason = tooBusy;
        return MovieCheck::Unfinished;
    }
    if (end.execError != 0 || exitedWith(end, cannotRunExit)) {
        // Told once until the program runs again: every upload meanwhile is answered 503.
        if (!m_toldUnavailable.exchange(true)) {
            const std::string cause = end.execError != 0 ? std::strerror(end.execError)
                                                         : "it ended with status 127 as it started";
            std::fprintf(stderr, "kelmora-service: the movie program %s cannot be run (%s); uploads are answered 503 "
                                 "until it can\n", m_program.c_str(), cause.c_str());
        }
        *reason = "the service cannot check movies now";
        return MovieCheck::Unavailable;
    }
    m_toldUnavailable = false;
    const auto size = pictureSize(end.output);
    if (size && exitedWith(end, readableExit)) {
        *picture = *size;
        return MovieCheck::Readable;
    }
    if (size && exitedWith(end, pictureTooLargeExit)) {
        *picture = *size;
        *reason = "the movie's picture of " + std::to_string(size->width()) + " x " + std::to_string(size->height()) +
                  " is larger than a cine's (at most " + std::to_string(kMostMovieWidth) + " x " +
                  std::to_string(kMostMovieHeight) + ", either way up)";
        return MovieCheck::Refused;
    }
    // Stopped by the wait, or killed from outside (the system short of memory) before it used its processor time.
    const bool spentItsTime = end.processorSeconds >= double(checkSeconds);
    if (!spentItsTime && (end.stopped || (WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGKILL))) {
        *reason = tooBusy;
        return MovieCheck::Unfinished;
    }
    *reason = "the upload is not a movie this service can read (it must decode within 640 MB and 10 s)";
    return MovieCheck::Refused;
}

MovieWork::Made MovieWork::makeGif(const std::string& dir, const std::string& movie)
{
    const auto until = MovieTurns::Clock::now() + m_gifWallTime;
    const ChildEnd end = runMovieProgram(m_program, {"gif", dir, movie}, gifSeconds, until, m_turns);
    if (end.started && !end.stopped && WIFSIGNALED(end.status))
        std::fprintf(stderr, "kelmora-service: the GIF of %s was stopped by signal %d after %.1f s of processor time\n",
                     movie.c_str(), WTERMSIG(end.status), end.processorSeconds);
    // Ended by its wall-clock time rather than by the service's stop.
    const bool overran = end.stopped && !m_turns.stopping() && MovieTurns::Clock::now() >= until;
    const std::string wallTime = std::to_string((m_gifWallTime.count() + 999) / 1000) + " s";
    if (overran)
        std::fprintf(stderr, "kelmora-service: the GIF of %s was ended: it had not ended within %s (%.1f s of processor "
                             "time)\n", movie.c_str(), wallTime.c_str(), end.processorSeconds);
    // As a check is judged: a program that could not run, was stopped, or was killed from outside (the system short of
    // memory) before it used its processor time, says nothing of the movie.
    const bool ran = end.started && !end.stopped && end.execError == 0 && !exitedWith(end, cannotRunExit);
    const bool killedEarly = WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGKILL
                             && end.processorSeconds < double(gifSeconds);
    const bool made = exitedWith(end, 0), unwritten = exitedWith(end, unwrittenExit);
    const bool refused = ran && !killedEarly && !made && !unwritten;
    std::string refusal;
    if (refused)
        refusal = "no GIF can be made of the movie (it must decode within 640 MB and " + std::to_string(gifSeconds) + " s)";
    else if (overran)
        refusal = "no GIF can be made of the movie (its making did not end within " + wallTime + ", twice)";
    return {made, unwritten, end.processorSeconds, refused, overran, refusal};
}

bool isSmallMovie(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    return !error && bytes <= std::uintmax_t(kSmallMovieBytes);
}

int processorsAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

namespace {

// The most names one creator's queue holds, and the most GIFs that wait for room.
constexpr size_t mostOfOneCreator = 1000;
constexpr size_t mostUnwritten = 10000;
// The first try again of a GIF that could not be written, and the longest wait between tries.
constexpr std::chrono::milliseconds firstRetry{2000}, longestRetry{60000};
// What a GIF is expected to take before any has been made: the GIF and still of one of the app's movies take a second
// or two of processor time.
constexpr double firstGifSeconds = 2;
// How much of what GIFs have lately taken the newest one makes.
constexpr double newestGifWeight = 0.3;

}

GifQueue::GifQueue(std::string dir, Maker make, int makers, MovieTurns* turns, Keep keep, Now now)
    : m_dir(std::move(dir)), m_make(std::move(make)), m_keep(std::move(keep)),
      m_now(now ? std::move(now) : Now([] { return Clock::now(); })), m_movieTurns(turns), m_retryDelay(firstRetry)
{
    if (m_movieTurns) {
        // Told under the queue's lock, so that a maker between asking for a turn and waiting for one hears it.
        m_movieTurns->whenFree([this] {
            std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        });
    }
    for (int i = 0; i < std::max(1, makers); ++i)
        m_threads.emplace_back([this] { run(); });
}

GifQueue::~GifQueue()
{
    stop();
    for (std::thread& thread : m_threads)
        thread.join();
    if (m_movieTurns) {
        m_movieTurns->whenFree({});
        m_movieTurns->offerGif(0);
    }
}

void GifQueue::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
}

void GifQueue::add(Id creator, const std::string& movieName, QSize checked)
{
    const bool small = isSmallMovie(m_dir + "/" + movieName);
    {
        std::lock_guard lock(m_mutex);
        addLocked(creator, {movieName, small, checked});
    }
    m_changed.notify_all();
}

// first: the movie goes before the creator's others, and the creator before the creators waiting their turn.
void GifQueue::addLocked(Id creator, const Movie& movie, bool first)
{
    if (m_queued.count(movie.name) && !first)
        return;
    Creator& queue = m_creators[creator];
    if (queue.pending.size() >= mostOfOneCreator && !first) {
        std::fprintf(stderr, "kelmora-service: too many GIFs of one person waiting; the GIF of %s is made at the next "
                             "start\n", movie.name.c_str());
        return;
    }
    const bool waitsItsTurn = !queue.pending.empty() || queue.making;
    if (first) {
        queue.pending.push_front(movie);
        if (!waitsItsTurn)
            m_turns.push_front(creator);
    } else {
        queue.pending.push_back(movie);
        if (!waitsItsTurn)
            m_turns.push_back(creator);
    }
    m_queued.insert(movie.name);
}

int GifQueue::inHand(Id creator)
{
    std::lock_guard lock(m_mutex);
    const auto queue = m_creators.find(creator);
    return queue == m_creators.end() ? 0 : int(queue->second.pending.size()) + int(queue->second.making);
}

bool GifQueue::waitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_stopping || m_creators.empty(); });
}

void GifQueue::recover(const std::map<std::string, Id>& stored, const std::set<std::string>& unchecked)
{
    QDir folder(QString::fromStdString(m_dir));
    const QStringList movies = folder.entryList({QStringLiteral("*.mov")}, QDir::Files);
    for (const QString& movie : movies) {
        if (!stored.count(movie.toStdString()) && !unchecked.count(movie.toStdString())) {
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
        for (const QFileInfo& movie : folder.entryInfoList({QStringLiteral("*.mov")}, QDir::Files, QDir::Time | QDir::Reversed)) {
            const QString name = movie.fileName();
            const auto creator = stored.find(name.toStdString());
            if (creator != stored.end()
                && (!folder.exists(name.chopped(4) + QStringLiteral(".gif")) || !folder.exists(name.chopped(4) + QStringLiteral(".jpg"))))
                addLocked(creator->second, {creator->first, movie.size() <= kSmallMovieBytes, {}});
        }
    }
    m_changed.notify_all();
}

void GifQueue::run()
{
    std::unique_lock lock(m_mutex);
    ++m_free;
    while (!m_stopping) {
        offerLocked();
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
                m_retrying = oldest.movie.name;
                addLocked(oldest.creator, oldest.movie, true);
            }
            continue;
        }
        // The next GIF when a turn is free for it, else the next small movie's in the turn kept for those.
        auto turn = nextTurnLocked();
        const auto takes = [&](std::deque<Id>::iterator next) {
            return !m_movieTurns || m_movieTurns->tryBegin(*next, MovieTurns::Kind::Gif, m_creators[*next].pending.front().small);
        };
        if (!takes(turn)) {
            turn = nextTurnLocked(true);
            if (turn == m_turns.end() || !takes(turn)) {
                m_changed.wait(lock);
                continue;
            }
        }
        const Id creator = *turn;
        m_turns.erase(turn);
        Creator& queue = m_creators[creator];
        const Movie movie = queue.pending.front();
        queue.pending.pop_front();
        queue.making = true;
        queue.makingName = movie.name;
        const auto began = queue.makingSince = m_now();
        --m_free;
        offerLocked();
        lock.unlock();
        const MovieWork::Made made = m_make(creator, movie.name);
        const double seconds = std::chrono::duration<double>(m_now() - began).count();
        if (m_movieTurns)
            m_movieTurns->end(creator, made.processorSeconds, movie.small);
        // The movie may have been deleted or replaced while its GIF was made.
        if (made.made && !QFile::exists(QString::fromStdString(m_dir + "/" + movie.name))) {
            std::remove((m_dir + "/" + baseName(movie.name) + ".gif").c_str());
            std::remove((m_dir + "/" + baseName(movie.name) + ".jpg").c_str());
        }
        // One whose making was ended for its wall-clock time is made again, once: a movie whose GIF never ends is
        // refused as one of which none can be made.
        const bool again = made.overran && !movie.overran;
        const bool refused = made.refused || (made.overran && movie.overran);
        // A checked movie goes to its cine now that its pictures are there, or is refused when none can be made.
        const bool kept = !movie.checked.isValid() || !(made.made || refused) || !m_keep
                          || m_keep(creator, movie.name, movie.checked, made.made ? std::string() : made.refusal);
        lock.lock();
        ++m_free;
        if (made.made)
            m_gifSeconds = m_gifSeconds > 0 ? (1 - newestGifWeight) * m_gifSeconds + newestGifWeight * seconds : seconds;
        finishedLocked(creator, movie, made.made && kept, (!made.made && !refused && !again) || !kept, made.unwritten, again);
        m_changed.notify_all();
    }
    --m_free;
    offerLocked();
}

// The creator whose movies have lately cost the least, of those waiting; among equals the one waiting longest.
std::deque<Id>::iterator GifQueue::nextTurnLocked(bool smallOnly)
{
    auto next = m_turns.end();
    double least = 0;
    for (auto turn = m_turns.begin(); turn != m_turns.end(); ++turn) {
        if (smallOnly && !m_creators[*turn].pending.front().small)
            continue;
        if (!m_movieTurns)
            return turn;
        if (const double cost = m_movieTurns->lateCost(*turn); next == m_turns.end() || cost < least) {
            least = cost;
            next = turn;
        }
    }
    return next;
}

void GifQueue::offerLocked()
{
    if (!m_movieTurns)
        return;
    if (m_free == 0 || m_stopping || m_turns.empty())
        return m_movieTurns->offerGif(0);
    const Id next = *nextTurnLocked();
    m_movieTurns->offerGif(next, m_creators[next].pending.front().small);
}

void GifQueue::finishedLocked(Id creator, const Movie& movie, bool made, bool later, bool unwritten, bool again)
{
    const bool retried = m_retrying == movie.name;
    if (retried)
        m_retrying.clear();
    if (made) {
        // There is room again: the GIFs that waited for it are made next, in their creators' turns.
        std::deque<Unwritten> waited;
        waited.swap(m_unwritten);
        for (const Unwritten& entry : waited) {
            m_queued.erase(entry.movie.name);
            addLocked(entry.creator, entry.movie);
        }
        m_retryDelay = firstRetry;
    }
    if (again) {
        // Stays queued: made again first of its creator's.
    } else if (!made && later && !m_stopping && m_unwritten.size() < mostUnwritten) {
        std::fprintf(stderr, "kelmora-service: no GIF for %s yet (it is tried again %s)\n", movie.name.c_str(),
                     unwritten ? "once the disk has room" : "later");
        m_unwritten.push_back({creator, movie});
        if (retried)
            m_retryDelay = std::min(2 * m_retryDelay, longestRetry);
        m_nextRetry = std::chrono::steady_clock::now() + m_retryDelay;
    } else {
        if (!made && !movie.checked.isValid())
            std::fprintf(stderr, "kelmora-service: no GIF for %s yet (it is tried again at the next start)\n", movie.name.c_str());
        m_queued.erase(movie.name);
    }
    Creator& queue = m_creators[creator];
    queue.making = false;
    queue.makingName.clear();
    if (again && !m_stopping) {
        Movie next = movie;
        next.overran = true;
        queue.pending.push_front(next);
    } else if (again) {
        m_queued.erase(movie.name);
    }
    if (!queue.pending.empty())
        m_turns.push_back(creator);
    else
        m_creators.erase(creator);
}

double GifQueue::gifSecondsLocked() const
{
    return m_gifSeconds > 0 ? m_gifSeconds : firstGifSeconds;
}

double GifQueue::gifLeftLocked(const Creator& creator, Clock::time_point now) const
{
    return expectedLeft(gifSecondsLocked(), std::chrono::duration<double>(now - creator.makingSince).count());
}

double GifQueue::expectedEnd(Id creator, const std::string& movieName)
{
    std::lock_guard lock(m_mutex);
    const auto now = m_now();
    const double gif = gifSecondsLocked();
    // Waiting to be made again: its next try, or the next GIF made, which makes all that wait.
    if (std::any_of(m_unwritten.begin(), m_unwritten.end(), [&](const Unwritten& entry) { return entry.movie.name == movieName; }))
        return std::max(0.0, std::chrono::duration<double>(m_nextRetry - Clock::now()).count()) + gif;
    const auto found = m_creators.find(creator);
    std::size_t index = 0;
    double own = gif;
    if (found != m_creators.end()) {
        const Creator& queue = found->second;
        if (queue.making && queue.makingName == movieName)
            return gifLeftLocked(queue, now);
        const auto at = std::find_if(queue.pending.begin(), queue.pending.end(),
                                     [&](const Movie& movie) { return movie.name == movieName; });
        index = std::size_t(at - queue.pending.begin());
        // Its creator's are made one at a time: the one being made, then those before it.
        own = (queue.making ? gifLeftLocked(queue, now) : 0) + double(index + 1) * gif;
    }
    // The GIFs that go before it as the makers take them, one of each creator in turn, those whose movies have cost
    // the least first; they share the makers with those being made.
    const double cost = m_movieTurns ? m_movieTurns->lateCost(creator) : 0;
    std::size_t ahead = index;
    double running = 0;
    for (const auto& [id, other] : m_creators) {
        if (other.making)
            running += gifLeftLocked(other, now);
        if (id == creator)
            continue;
        const bool before = !m_movieTurns || m_movieTurns->lateCost(id) <= cost;
        ahead += std::min(other.pending.size(), index + (before ? 1 : 0));
    }
    const double shared = (running + double(ahead) * gif) / double(std::max<std::size_t>(1, m_threads.size())) + gif;
    return std::max(own, shared);
}

void removeUnfinishedFiles(const std::string& dir)
{
    QDir folder(QString::fromStdString(dir));
    for (const QString& name : folder.entryList({QStringLiteral(".incoming-*")}, QDir::Files | QDir::Hidden))
        folder.remove(name);
}

}
