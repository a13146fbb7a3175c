/*
 * Makes the media that playback tests read and check against. syntheticClip runs ffmpeg through
 * posix_spawn and, for a rotated shape, rewrites the video track header's display matrix in the
 * written file. indexedClip writes frames from indexedFrame through MovieWriter. Each of the two
 * keeps its own mutex-guarded map from a shape key to a file in the process's temporary folder, so
 * a shape once made is returned from the map afterwards. indexedFrame writes an index as grey
 * levels that frameIndexOf reads back after lossy decoding, while colorError checks its colours;
 * SoundRecording holds samples under a mutex, and RecordingAudioSink fills it beside a
 * NullAudioSink.
 */
#include "tests/support/MediaFixtures.h"

#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// The process environment, handed unchanged to the spawned ffmpeg.
extern char** environ;

namespace {

// Each byte is cast to uint8_t before shifting so that a negative char does not sign-extend into
// the upper bits.
std::uint32_t readBig32(const char* p)
{
    return (std::uint32_t(std::uint8_t(p[0])) << 24) | (std::uint32_t(std::uint8_t(p[1])) << 16)
        | (std::uint32_t(std::uint8_t(p[2])) << 8) | std::uint32_t(std::uint8_t(p[3]));
}

// Stores the two's-complement bits of value most significant byte first, so negative matrix
// entries such as -1 keep their sign.
void writeBig32(char* p, std::int32_t value)
{
    const auto v = std::uint32_t(value);
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

// Writes the display matrix into the header of every video track (a track header with a width).
bool patchTrackMatrix(QByteArray& data, qsizetype begin, qsizetype end, const QTransform& t)
{
    bool patched = false;
    // Walks sibling boxes, each a 4-byte size that counts its own 8-byte header and then a 4-byte
    // type; a size under 8 or running past end stops the walk, which also keeps a size of 0 from
    // looping forever.
    for (qsizetype at = begin; at + 8 <= end;) {
        const qsizetype size = readBig32(data.constData() + at);
        const QByteArray type = data.mid(at + 4, 4);
        if (size < 8 || at + size > end)
            break;
        // Only moov and trak are entered, so tkhd is found at moov/trak/tkhd; every other box is
        // skipped whole.
        if (type == "moov" || type == "trak") {
            patched |= patchTrackMatrix(data, at + 8, at + size, t);
        } else if (type == "tkhd") {
            const qsizetype body = at + 8;
            const int version = std::uint8_t(data[body]);
            // The matrix follows version, flags, times, track id and reserved fields: 40 bytes
            // into a version-0 body, 52 into a version-1 body whose times and duration are 64-bit.
            const qsizetype matrixAt = body + (version == 1 ? 52 : 40);
            if (readBig32(data.constData() + matrixAt + 36) != 0) {   // width: only video tracks have one
                char* m = data.data() + matrixAt;
                const double values[9] = {t.m11(), t.m12(), 0, t.m21(), t.m22(), 0, t.dx(), t.dy(), 1};
                // The third column is 2.30 fixed point and the rest 16.16; e.g. a dx of 120 is
                // written as 120 × 65536 = 7864320 and the final 1 as 1 << 30.
                for (int i = 0; i < 9; ++i)
                    writeBig32(m + 4 * i, std::int32_t(std::lround(values[i] * ((i % 3 == 2) ? (1 << 30) : 65536))));
                patched = true;
            }
        }
        at += size;
    }
    return patched;
}

// Runs ffmpeg with args and waits for it; what it wrote to its error output when it failed, else nothing. Started
// with posix_spawn rather than QProcess, whose clone-based start ThreadSanitizer cannot follow.
QString runFfmpeg(const QStringList& args, const QString& logPath)
{
    // argv points into the data of words, so words must outlive the spawn.
    std::vector<QByteArray> words{QByteArrayLiteral("ffmpeg")};
    for (const QString& arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray log = logPath.toLocal8Bit();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is discarded and error output goes to a fresh log file that is read back
    // once ffmpeg exits.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawnp finds ffmpeg on PATH and returns an error number instead of setting errno.
    const int started = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return QStringLiteral("cannot start ffmpeg: %1").arg(QString::fromLocal8Bit(std::strerror(started)));
    int status = 0;
    // waitpid is retried whenever a signal interrupts it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    QFile errors(logPath);
    const QString written = errors.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(errors.readAll()) : QString();
    // The log is removed whether ffmpeg succeeded or not.
    errors.remove();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    // A failure with an empty log is reported by its raw wait status.
    return written.isEmpty() ? QStringLiteral("ffmpeg failed (status %1)").arg(status) : written;
}

}

QByteArray encodedImage(const QImage& image, const char* format)
{
    // Encodes through a QBuffer over bytes, so nothing touches the disk.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray solidPng(const QColor& color, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return encodedImage(image);
}

QString fixtureFolder()
{
    // Made on the first call and kept for the whole process; the clips written into it share its
    // lifetime.
    static QTemporaryDir folder;
    return folder.path();
}

QTransform rotationTransform(int degrees, QSize size)
{
    // Degrees are first brought into 0 to 359, so -90 takes the 270 case and any angle not a
    // multiple of 90 gets the identity; for 90 on 160x120, (x, y) goes to (120 − y, x), a 120x160
    // picture with no negative coordinates.
    switch (((degrees % 360) + 360) % 360) {
    case 90: return QTransform(0, 1, -1, 0, size.height(), 0);
    case 180: return QTransform(-1, 0, 0, -1, size.width(), size.height());
    case 270: return QTransform(0, -1, 1, 0, 0, size.width());
    default: return QTransform();
    }
}

QString syntheticClip(const ClipShape& shape)
{
    // One mutex and map serve every caller, from any thread; a failed make returns before insert,
    // so the next call tries again.
    static std::mutex mutex;
    static QMap<QString, QString> made;
    std::lock_guard lock(mutex);

    // Every field of the shape is in the key, which names both the map entry and the file; the
    // default shape gives clip_160x120_30-1_1s_r0_av.
    const QString key = QStringLiteral("clip_%1x%2_%3-%4_%5s_r%6_%7%8")
                            .arg(shape.width).arg(shape.height).arg(shape.rateNum).arg(shape.rateDen)
                            .arg(shape.seconds).arg(shape.rotation)
                            .arg(shape.sound ? QStringLiteral("a") : QString())
                            .arg(shape.video ? QStringLiteral("v") : QString());
    if (made.contains(key))
        return made.value(key);

    const QString path = fixtureFolder() + QLatin1Char('/') + key + QStringLiteral(".mov");
    const QString seconds = QString::number(shape.seconds);
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y")};
    // Each wanted stream gets its own lavfi input; with video off, only the sine input and its
    // audio options remain.
    if (shape.video)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc2=size=%1x%2:rate=%3/%4:duration=%5")
                    .arg(shape.width).arg(shape.height).arg(shape.rateNum).arg(shape.rateDen).arg(seconds);
    if (shape.sound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
    if (shape.video)
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
             << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (shape.sound)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-ac") << QStringLiteral("1")
             << QStringLiteral("-b:a") << QStringLiteral("64k");
    // +faststart puts the movie header before the media data.
    args << QStringLiteral("-movflags") << QStringLiteral("+faststart") << path;

    if (const QString failure = runFfmpeg(args, path + QStringLiteral(".log")); !failure.isEmpty()) {
        ADD_FAILURE() << "ffmpeg could not make " << key.toStdString() << ": " << failure.toStdString();
        return {};
    }
    // The whole file is read, the tkhd matrix rewritten in place at the same size, and the bytes
    // written back over it.
    if (shape.rotation % 360 != 0) {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite)) {
            ADD_FAILURE() << "cannot open " << path.toStdString();
            return {};
        }
        QByteArray data = file.readAll();
        if (!patchTrackMatrix(data, 0, data.size(), rotationTransform(shape.rotation, QSize(shape.width, shape.height)))) {
            ADD_FAILURE() << "no video track header in " << path.toStdString();
            return {};
        }
        file.seek(0);
        file.write(data);
    }
    made.insert(key, path);
    return path;
}

namespace {

constexpr unsigned bottomLeft = 0xffc83228;
constexpr unsigned bottomRight = 0xff28a0dc;

// Maps a nibble of 0 to 15 to the middle of its 16-wide band, 8 to 248, so that a decoded value
// may drift and still round back; e.g. 5 gives 88.
int level(int nibble) { return nibble * 16 + 8; }

// Fills the half-open rectangle [x0, x1) × [y0, y1), treating each scan line as 32-bit pixels.
void fill(media::Frame& frame, int x0, int y0, int x1, int y1, unsigned argb)
{
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame.scanLine(y));
        std::fill(row + x0, row + x1, argb);
    }
}

unsigned grey(int value) { return 0xff000000u | unsigned(value) << 16 | unsigned(value) << 8 | unsigned(value); }

// The mean of one channel over the inner half of a quadrant.
int meanChannel(const media::Frame& frame, int qx, int qy, int shift)
{
    const int w = frame.width() / 2, h = frame.height() / 2;
    // The area runs from a quarter to three quarters of the quadrant in each direction, away from
    // its borders; in a 160x120 frame the top-left quadrant is 80x60 and is read over x 20 to 59
    // and y 15 to 44.
    const int x0 = qx * w + w / 4, x1 = qx * w + 3 * w / 4, y0 = qy * h + h / 4, y1 = qy * h + 3 * h / 4;
    long sum = 0, count = 0;
    for (int y = y0; y < y1; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(frame.scanLine(y));
        for (int x = x0; x < x1; ++x, ++count)
            sum += (row[x] >> shift) & 0xff;
    }
    // A frame too small to leave any pixel in the area gives 0.
    return count ? int(sum / count) : 0;
}

}

media::Frame indexedFrame(QSize size, int index)
{
    media::Frame frame = media::Frame::allocate(size.width(), size.height());
    // The low nibble of index goes to the top-left quadrant and the next one to the top-right;
    // e.g. 37 (0x25) gives grey 88 on the left and 40 on the right, and bits above 255 are
    // dropped.
    const int w = size.width() / 2, h = size.height() / 2;
    fill(frame, 0, 0, w, h, grey(level(index & 15)));
    fill(frame, w, 0, size.width(), h, grey(level((index >> 4) & 15)));
    fill(frame, 0, h, w, size.height(), bottomLeft);
    fill(frame, w, h, size.width(), size.height(), bottomRight);
    return frame;
}

int openDescriptorsOn(const QString& path)
{
    // Each /proc/self/fd entry is a link to what the descriptor has open, and its target is
    // compared with the file's canonical path.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    int count = 0;
    for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        count += QFileInfo(descriptors.filePath(name)).symLinkTarget() == file ? 1 : 0;
    return count;
}

int processThreadCount()
{
    // Linux lists one directory per thread under /proc/self/task.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int frameIndexOf(const media::Frame& frame)
{
    if (frame.isNull())
        return -1;
    // Reads the green channel (bits 8 to 15) and rounds it to the nearest band; 93 gives 5, being
    // 5 from 88, but 97 rounds to 6 and lies 7 from 104, so it reads as no nibble.
    const auto nibble = [&](int qx) {
        const int value = meanChannel(frame, qx, 0, 8);
        const int n = int(std::lround((value - 8) / 16.0));
        return std::abs(level(n) - value) <= 6 && n >= 0 && n < 16 ? n : -1;
    };
    const int low = nibble(0), high = nibble(1);
    // Both top quadrants must read as nibbles, or the frame holds no index.
    return low < 0 || high < 0 ? -1 : high * 16 + low;
}

std::pair<unsigned, unsigned> indexedFrameColors() { return {bottomLeft, bottomRight}; }

int colorError(const media::Frame& frame)
{
    int worst = 0;
    // Blue, green and red (shifts 0, 8 and 16) are compared but alpha is not, over the same inner
    // area that meanChannel reads.
    const unsigned colors[2] = {bottomLeft, bottomRight};
    const int w = frame.width() / 2, h = frame.height() / 2;
    for (int qx = 0; qx < 2; ++qx) {
        for (int y = h + h / 4; y < h + 3 * h / 4; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(frame.scanLine(y));
            for (int x = qx * w + w / 4; x < qx * w + 3 * w / 4; ++x)
                for (int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(int((row[x] >> shift) & 0xff) - int((colors[qx] >> shift) & 0xff)));
        }
    }
    return worst;
}

media::Frame frameOfAssetAt(const media::MovieAsset& asset, media::MediaTime time)
{
    media::ReaderOptions options;
    options.range = media::MediaTimeRange{time, media::MediaTime::make(1, 1000)};
    media::MediaError error;
    const auto reader = media::MovieReader::open(asset, std::move(options), &error);
    // When the reader cannot be opened the result is a null frame.
    return reader ? reader->readFrame() : media::Frame();
}

media::SampleBuffer toneSamples(media::MediaTime time, int count, double frequency, double amplitude)
{
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    // The phase continues from the sample position of time, so buffers for consecutive times join
    // without a jump; at a rate of 44100, time 0.5 s starts at sample 22050.
    const double start = time.seconds() * media::SampleBuffer::sampleRate;
    for (int i = 0; i < count; ++i)
        samples[std::size_t(i)] = std::int16_t(std::lround(
            amplitude * 32767.0 * std::sin(2 * M_PI * frequency * (start + i) / media::SampleBuffer::sampleRate)));
    return media::SampleBuffer(time, std::move(samples));
}

QString indexedClip(QSize size, int count, int rate, bool sound)
{
    static std::mutex mutex;
    static QMap<QString, QString> made;
    std::lock_guard lock(mutex);
    // E.g. 160x120, 10 frames, rate 30 and sound give indexed_160x120_10_30_a.
    const QString key = QStringLiteral("indexed_%1x%2_%3_%4%5").arg(size.width()).arg(size.height()).arg(count).arg(rate)
                            .arg(sound ? QStringLiteral("_a") : QString());
    if (made.contains(key))
        return made.value(key);
    const QString path = fixtureFolder() + QLatin1Char('/') + key + QLatin1String(".mov");
    media::WriterSettings settings;
    settings.size = size;
    settings.frameRate = rate;
    settings.videoBitRate = 2400000;
    media::MediaError error;
    const auto writer = media::MovieWriter::create(path, settings, &error);
    EXPECT_TRUE(writer) << error.description.toStdString();
    if (!writer)
        return {};
    writer->startSession(media::MediaTime::zero());
    if (sound) {
        // The tone lasts count / rate seconds at 44100 samples a second, computed in 64 bits; 90
        // frames at 30 give 132300 samples.
        EXPECT_TRUE(writer->appendSamples(toneSamples(media::MediaTime::zero(), int(std::int64_t(44100) * count / rate))));
    }
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(writer->appendFrame(indexedFrame(size, i), media::MediaTime::make(i, rate)));
    // Only a finished file is put in the map.
    if (!writer->finish()) {
        ADD_FAILURE() << "cannot write " << key.toStdString();
        return {};
    }
    made.insert(key, path);
    return path;
}

std::vector<std::int16_t> SoundRecording::samples() const
{
    std::lock_guard lock(m_mutex);
    // A copy made under the lock, so the test can read it while the player keeps appending.
    return m_samples;
}

std::int64_t SoundRecording::count() const
{
    std::lock_guard lock(m_mutex);
    return std::int64_t(m_samples.size());
}

void SoundRecording::append(const std::int16_t* samples, std::int64_t count)
{
    std::lock_guard lock(m_mutex);
    m_samples.insert(m_samples.end(), samples, samples + count);
}

void SoundRecording::clear()
{
    std::lock_guard lock(m_mutex);
    m_samples.clear();
}

void RecordingAudioSink::write(const std::int16_t* samples, std::int64_t count)
{
    // Each sample goes to the null sink first and is then recorded.
    m_sink.write(samples, count);
    m_record->append(samples, count);
}

void RecordingAudioSink::flush()
{
    m_sink.flush();
    // Flushing empties the record as well, so it holds only what was written since the last flush.
    m_record->clear();
}
