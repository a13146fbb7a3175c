/*
 * Finds capture inputs (v4l2 cameras under /dev, a PulseAudio or ALSA microphone, or FFmpeg's
 * lavfi test pattern and tone) and delivers their pictures and sound on the main thread.
 * DeviceInput opens one FFmpeg input and decodes it to BGRA pictures or 16-bit mono sound at
 * 44,100 Hz. CaptureSource pairs a picture input with a sound input: a live source reads both on
 * two threads, while a synthetic source decodes when asked. Camera runs queued start and stop
 * requests one at a time, opening sources on the global queue and installing them on the main
 * thread. While a camera runs, a ticker at the frame rate first delivers the sound owed up to now
 * and then the newest picture. Every factory calls registerCaptureInputs first, because input
 * formats can only be looked up after registration.
 */
#include "platform/media/Camera.h"

#include "platform/base/Dispatch.h"
#include "platform/base/Settings.h"
#include "platform/media/FFmpeg.h"

extern "C" {
#include <libavdevice/version.h>
#include <libavutil/macros.h>
}

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

Q_LOGGING_CATEGORY(lcCamera, "kelmora.camera")

namespace media {

namespace {

// Registers FFmpeg's capture inputs (v4l2, pulse, alsa and the lavfi test sources) with its format library, once.
// Their library is opened here, the first time a camera is made, rather than linked: it brings FFmpeg's filters and
// some eighty shared libraries more, which every start of every program that links this library would load, most of
// them never to make a camera. Without it, no capture input opens.
void registerCaptureInputs()
{
    // call_once keeps the registration to a single run, even when several threads make cameras at
    // once. A failed load is not tried again either.
    static std::once_flag once;
    std::call_once(once, [] {
        using RegisterAll = void (*)();
        // The soname carries the major version the headers were built with, so the library that
        // loads matches them. The handle is kept open, so the registered inputs stay usable.
        void* library = dlopen("libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        // dlsym is tried only when dlopen succeeded. If either step fails, registerAll stays null
        // and dlerror reports the last failure.
        const auto registerAll = library ? reinterpret_cast<RegisterAll>(dlsym(library, "avdevice_register_all")) : nullptr;
        if (registerAll)
            registerAll();
        else
            qCWarning(lcCamera) << "FFmpeg's device library did not load:" << dlerror();
    });
}

// One device input (pictures or sound), decoded and converted to the app's one format.
class DeviceInput {
public:
    // Returns false on any failure. Once m_format holds the context, an early return still closes
    // the input when the DeviceInput goes away. The size becomes the output size in nextPicture,
    // and an empty size keeps each picture's own size.
    bool open(const QString& formatName, const QString& address, AVMediaType type, QSize size, double fps)
    {
        const AVInputFormat* format = av_find_input_format(formatName.toUtf8().constData());
        if (!format) {
            qCWarning(lcCamera, "no input format %s", qPrintable(formatName));
            return false;
        }
        AVDictionary* options = nullptr;
        // lavfi sources carry their size and rate in the address (see openSource), so only device
        // video gets the options, for example "480x360" and "30".
        if (type == AVMEDIA_TYPE_VIDEO && formatName != QLatin1String("lavfi")) {
            av_dict_set(&options, "video_size", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toUtf8().constData(), 0);
            av_dict_set(&options, "framerate", QByteArray::number(fps).constData(), 0);
        }
        AVFormatContext* raw = nullptr;
        const int opened = avformat_open_input(&raw, address.toUtf8().constData(), format, &options);
        // Freed on both success and failure, which releases any options that avformat_open_input
        // did not consume.
        av_dict_free(&options);
        if (opened < 0) {
            qCWarning(lcCamera, "cannot open %s: %s", qPrintable(address), qPrintable(ff::errorText(opened)));
            return false;
        }
        m_format.reset(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0)
            return false;
        m_streamIndex = av_find_best_stream(raw, type, -1, -1, nullptr, 0);
        if (m_streamIndex < 0)
            return false;
        MediaError error;
        // The error detail is not used; success is judged by m_codec alone.
        m_codec = ff::openDecoder(raw->streams[m_streamIndex], 1, &error);
        m_packet = ff::makePacket();
        m_frame = ff::makeFrame();
        m_size = size;
        return m_codec != nullptr;
    }

    // The next decoded frame, or null at the end or after a failure. Valid until the next call.
    AVFrame* next()
    {
        // Takes a decoded frame when there is one. On EAGAIN it reads one packet, feeds it to the
        // decoder only if it belongs to the chosen stream, and tries again. A read failure or the
        // end of input gives null.
        while (true) {
            const int received = avcodec_receive_frame(m_codec.get(), m_frame.get());
            if (received == 0)
                return m_frame.get();
            if (received != AVERROR(EAGAIN))
                return nullptr;
            const int read = av_read_frame(m_format.get(), m_packet.get());
            if (read < 0)
                return nullptr;
            if (m_packet->stream_index == m_streamIndex)
                avcodec_send_packet(m_codec.get(), m_packet.get());
            // The decoder holds its own reference to the sent data, so the packet can be emptied
            // for the next read.
            av_packet_unref(m_packet.get());
        }
    }

    Frame nextPicture()
    {
        AVFrame* picture = next();
        if (!picture)
            return {};
        const QSize size = m_size.isEmpty() ? QSize(picture->width, picture->height) : m_size;
        // Ownership passes through sws_getCachedContext, which returns the same context when the
        // parameters match. A new one is built only when the source size or format changes.
        m_sws.reset(sws_getCachedContext(m_sws.release(), picture->width, picture->height, AVPixelFormat(picture->format),
                                         size.width(), size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!m_sws)
            return {};
        Frame frame = Frame::allocate(size.width(), size.height());
        // BGRA is packed, so there is only one plane and one stride.
        std::uint8_t* planes[4] = {frame.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {frame.stride(), 0, 0, 0};
        sws_scale(m_sws.get(), picture->data, picture->linesize, 0, picture->height, planes, strides);
        return frame;
    }

    // Appends the next run of sound as 16-bit mono at 44.1 kHz; false at the end or after a failure.
    bool nextSound(std::vector<std::int16_t>& into)
    {
        AVFrame* sound = next();
        if (!sound)
            return false;
        // The resampler is built once, from the first frame's layout, format and rate, and is
        // reused for every later frame.
        if (!m_swr) {
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            SwrContext* context = nullptr;
            if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_S16, SampleBuffer::sampleRate, &sound->ch_layout,
                                    AVSampleFormat(sound->format), sound->sample_rate, 0, nullptr) < 0
                || swr_init(context) < 0) {
                swr_free(&context);
                return false;
            }
            m_swr.reset(context);
        }
        // This is an upper bound that includes samples buffered inside the resampler. The vector
        // grows by that much and is then trimmed to what was converted. For example, 1024 input
        // samples at 48,000 Hz give about 941 at 44,100 Hz.
        const int capacity = swr_get_out_samples(m_swr.get(), sound->nb_samples);
        const std::size_t at = into.size();
        into.resize(at + std::size_t(std::max(capacity, 0)));
        // Mono S16 is a single packed plane, so the int16 storage serves as the byte output.
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(into.data() + at);
        const int converted = swr_convert(m_swr.get(), &out, capacity, const_cast<const std::uint8_t**>(sound->extended_data),
                                          sound->nb_samples);
        // A negative result trims back to the original size and returns false.
        into.resize(at + std::size_t(std::max(converted, 0)));
        return converted >= 0;
    }

private:
    ff::FormatPtr m_format;
    int m_streamIndex = -1;
    ff::CodecPtr m_codec;
    ff::PacketPtr m_packet;
    ff::FramePtr m_frame;
    std::unique_ptr<SwsContext, ff::SwsFree> m_sws;
    std::unique_ptr<SwrContext, ff::SwrFree> m_swr;
    QSize m_size;
};

bool hasInputFormat(const char* name)
{
    return av_find_input_format(name) != nullptr;
}

// Lists /dev/video* sorted by name. A node is skipped when its sysfs index reads anything other
// than "0"; a node whose index file cannot be read is kept.
QStringList videoDevices()
{
    QStringList devices;
    const QDir dev(QStringLiteral("/dev"));
    // QDir::System is needed because device nodes are not regular files.
    for (const QString& name : dev.entryList({QStringLiteral("video*")}, QDir::System, QDir::Name)) {
        // Each camera's first node captures; its other nodes (metadata) have a higher index.
        QFile indexFile(QStringLiteral("/sys/class/video4linux/%1/index").arg(name));
        if (indexFile.open(QIODevice::ReadOnly) && indexFile.readAll().trimmed() != "0")
            continue;
        devices << dev.filePath(name);
    }
    return devices;
}

std::optional<std::pair<QString, QString>> microphone()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // PulseAudio is chosen when FFmpeg has the pulse input and a server looks reachable:
    // PULSE_SERVER is set, or the per-user socket exists. No connection is tried here.
    const bool pulse = hasInputFormat("pulse")
                       && (qEnvironmentVariableIsSet("PULSE_SERVER")
                           || (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native"))));
    if (pulse)
        return std::make_pair(QStringLiteral("pulse"), QStringLiteral("default"));
    const QDir snd(QStringLiteral("/dev/snd"));
    // Falls back to ALSA when any capture PCM node exists; the trailing "c" in the name marks
    // capture.
    if (hasInputFormat("alsa") && !snd.entryList({QStringLiteral("pcmC*D*c")}, QDir::System).isEmpty())
        return std::make_pair(QStringLiteral("alsa"), QStringLiteral("default"));
    // With no microphone, hasSession() is false and the camera delivers nothing.
    return std::nullopt;
}

}

// The open inputs of a running camera. A live source reads each input on a thread of its own and keeps only the
// newest picture and the sound not yet taken; a synthetic source is read by the caller.
class CaptureSource {
public:
    // Joins the reading threads before the inputs they read are destroyed. stop() joins only
    // threads that are joinable, so calling it twice is harmless.
    ~CaptureSource() { stop(); }

    bool open(const CaptureInputs& inputs, int cameraType, QSize size, double fps)
    {
        // The front camera is used only for type 1 with a front address; every other case takes
        // the back address.
        const bool front = cameraType == 1 && !inputs.front.isEmpty();
        const QString& format = front ? inputs.frontFormat : inputs.backFormat;
        const QString& address = front ? inputs.front : inputs.back;
        m_live = inputs.live;
        // Both inputs must open. The microphone gets an empty size, and the fps does not matter
        // for audio.
        return m_video.open(format, address, AVMEDIA_TYPE_VIDEO, size, fps)
               && m_sound.open(inputs.microphoneFormat, inputs.microphone, AVMEDIA_TYPE_AUDIO, {}, fps);
    }

    void startReading()
    {
        if (!m_live)
            return;
        m_videoThread = std::thread([this] {
            // Each thread ends when m_stop is set or its input ends or fails. m_stop is checked
            // only between reads, so stop() waits for a blocking read to return.
            while (!m_stop) {
                Frame frame = m_video.nextPicture();
                if (!frame)
                    break;
                std::lock_guard lock(m_mutex);
                m_newest = std::move(frame);   // an older picture not yet taken is late: dropped
            }
        });
        m_soundThread = std::thread([this] {
            std::vector<std::int16_t> run;
            while (!m_stop) {
                run.clear();
                if (!m_sound.nextSound(run))
                    break;
                std::lock_guard lock(m_mutex);
                m_pendingSound.insert(m_pendingSound.end(), run.begin(), run.end());
                // Keeps only the newest second of sound. For example, with 50,000 samples pending,
                // the oldest 5,900 are dropped.
                const std::size_t limit = SampleBuffer::sampleRate;   // at most a second waits
                if (m_pendingSound.size() > limit)
                    m_pendingSound.erase(m_pendingSound.begin(), m_pendingSound.end() - std::ptrdiff_t(limit));
            }
        });
    }

    void stop()
    {
        m_stop = true;
        if (m_videoThread.joinable())
            m_videoThread.join();
        if (m_soundThread.joinable())
            m_soundThread.join();
    }

    // The newest picture since the last call, or null.
    Frame takePicture()
    {
        // A synthetic source decodes one picture on the caller's thread at each call.
        if (!m_live)
            return m_video.nextPicture();
        std::lock_guard lock(m_mutex);
        // Leaves a null frame behind, so a second call before a new picture arrives returns null.
        return std::exchange(m_newest, Frame());
    }

    // Sound for the caller: a synthetic source makes exactly `wanted` samples, a live one gives what arrived.
    std::vector<std::int16_t> takeSound(std::int64_t wanted)
    {
        if (m_live) {
            std::lock_guard lock(m_mutex);
            // A live source ignores wanted and hands over everything pending.
            return std::exchange(m_pendingSound, {});
        }
        // Decodes runs until at least wanted samples are buffered or the input ends, and keeps the
        // excess for the next call. For example, wanted 1,470 with runs of 1,024 decodes two runs,
        // returns 1,470 and keeps 578.
        while (std::int64_t(m_pendingSound.size()) < wanted && m_sound.nextSound(m_pendingSound)) {
        }
        const std::size_t count = std::size_t(std::min<std::int64_t>(wanted, std::int64_t(m_pendingSound.size())));
        std::vector<std::int16_t> run(m_pendingSound.begin(), m_pendingSound.begin() + std::ptrdiff_t(count));
        m_pendingSound.erase(m_pendingSound.begin(), m_pendingSound.begin() + std::ptrdiff_t(count));
        return run;
    }

private:
    bool m_live = true;
    DeviceInput m_video, m_sound;
    // Atomic because stop() writes it while the reading threads poll it.
    std::atomic<bool> m_stop = false;
    std::thread m_videoThread, m_soundThread;
    // Guards m_newest and m_pendingSound, which are shared with the threads only in live mode.
    std::mutex m_mutex;
    Frame m_newest;
    std::vector<std::int16_t> m_pendingSound;
};

std::shared_ptr<Camera> Camera::make()
{
    registerCaptureInputs();
    const QString choice = base::setting(QStringLiteral("camera"));
    if (choice == QLatin1String("synthetic"))
        return makeSynthetic();
    const QStringList devices = hasInputFormat("v4l2") ? videoDevices() : QStringList();
    // With the setting "devices" and no device found, the camera is still made but has no picture
    // source, so it has no session.
    if (devices.isEmpty() && choice != QLatin1String("devices"))
        return makeSynthetic();
    CaptureInputs inputs;
    // A desktop's first camera faces the user; a second one counts as the back camera.
    if (!devices.isEmpty())
        inputs.front = devices.value(0), inputs.frontFormat = QStringLiteral("v4l2");
    if (devices.size() > 1)
        inputs.back = devices.value(1), inputs.backFormat = QStringLiteral("v4l2");
    if (auto mic = microphone())
        inputs.microphoneFormat = mic->first, inputs.microphone = mic->second;
    return makeWithInputs(std::move(inputs));
}

std::shared_ptr<Camera> Camera::makeSynthetic()
{
    registerCaptureInputs();
    CaptureInputs inputs;
    inputs.live = false;
    inputs.frontFormat = inputs.backFormat = inputs.microphoneFormat = QStringLiteral("lavfi");
    // The size is filled in when the source opens (it follows captureSize()).
    inputs.front = QStringLiteral("testsrc=size=%1:rate=%2");
    inputs.back = QStringLiteral("testsrc2=size=%1:rate=%2");
    inputs.microphone = QStringLiteral("sine=frequency=440:sample_rate=44100");
    return makeWithInputs(std::move(inputs));
}

std::shared_ptr<Camera> Camera::makeWithInputs(CaptureInputs inputs)
{
    registerCaptureInputs();
    // The constructor is private so that every Camera lives in a shared_ptr, which
    // shared_from_this in runNext and began requires.
    return std::shared_ptr<Camera>(new Camera(std::move(inputs)));
}

Camera::Camera(CaptureInputs inputs) : m_inputs(std::move(inputs))
{
    // Front when the camera has one, otherwise back.
    m_cameraType = hasFrontCamera() ? 1 : 2;
}

Camera::~Camera()
{
    m_ticker.cancel();
}

void Camera::setCameraType(int type)
{
    // A switch happens only when both cameras exist and the type is 1 or 2 and differs from the
    // current one.
    if (!hasFrontCamera() || !hasBackCamera() || type == m_cameraType || (type != 1 && type != 2))
        return;
    m_cameraType = type;
    m_resolution = {};
    // With requests pending, the new type takes effect at the next open, because openSource reads
    // m_cameraType. Otherwise the camera is restarted synchronously here.
    if (m_running && m_requests.empty()) {
        stopRunningNow();
        startRunningNow();
    }
}

std::shared_ptr<CaptureSource> Camera::openSource() const
{
    // The stored addresses keep their placeholders for later opens; only the copy is filled in.
    CaptureInputs inputs = m_inputs;
    if (!inputs.live) {
        const QString size = QStringLiteral("%1x%2").arg(m_captureSize.width()).arg(m_captureSize.height());
        // For example, "testsrc=size=480x360:rate=30".
        inputs.front = inputs.front.arg(size).arg(m_framesPerSecond);
        inputs.back = inputs.back.arg(size).arg(m_framesPerSecond);
    }
    auto source = std::make_shared<CaptureSource>();
    // On failure the start request still completes, but the camera stays stopped.
    if (!source->open(inputs, m_cameraType, m_captureSize, m_framesPerSecond))
        return nullptr;
    source->startReading();
    return source;
}

void Camera::enqueue(bool start, Completion completion)
{
    m_requests.push_back({start, std::move(completion)});
    // Work starts here only when the queue was empty. Otherwise finish calls runNext once the
    // request before this one has completed.
    if (m_requests.size() == 1)
        runNext();
}

void Camera::runNext()
{
    if (m_requests.empty())
        return;
    const bool start = m_requests.front().start;
    std::weak_ptr<Camera> weak = shared_from_this();
    // Always runs on the main thread. It installs a started source, pops the front request, runs
    // its completion and then moves on to the next request.
    auto finish = [weak](std::shared_ptr<CaptureSource> source, bool start) {
        auto self = weak.lock();
        if (!self)
            return;
        if (start && source)
            self->began(std::move(source));
        Completion completion = std::move(self->m_requests.front().completion);
        self->m_requests.pop_front();
        if (completion)
            completion();
        self->runNext();
    };
    // m_running is checked when the request runs, not when it was asked, so two starts in a row
    // open the source once.
    if (start == m_running || !hasSession()) {
        // Nothing to do: the completion still runs, after the requests before it and on a later turn.
        base::dispatchMain([finish] { finish(nullptr, false); });
        return;
    }
    m_busy = true;
    if (start) {
        auto self = shared_from_this();
        // The start path holds the camera strongly until the opened source is back on the main
        // thread.
        base::dispatchGlobal([self, finish] {
            auto source = self->openSource();
            base::dispatchMain([self, finish, source] {
                self->m_busy = false;
                finish(source, true);
            });
        });
    } else {
        // Ticks stop at once on the main thread; the source itself is destroyed on the global
        // queue.
        std::shared_ptr<CaptureSource> source = std::move(m_source);
        ended();
        base::dispatchGlobal([source = std::move(source), finish, weak]() mutable {
            source.reset();   // joins the reading threads and closes the devices off the main thread
            base::dispatchMain([finish, weak] {
                if (auto self = weak.lock())
                    self->m_busy = false;
                finish(nullptr, false);
            });
        });
    }
}

void Camera::startRunning(Completion completion)
{
    enqueue(true, std::move(completion));
}

void Camera::stopRunning(Completion completion)
{
    enqueue(false, std::move(completion));
}

void Camera::startRunningNow()
{
    // Joining the queue without a completion keeps this request in order behind the pending ones.
    if (!m_requests.empty()) {
        enqueue(true, {});
        return;
    }
    if (m_running || !hasSession())
        return;
    // Opens the devices synchronously on the main thread. A failure leaves the camera stopped
    // without any report.
    if (auto source = openSource())
        began(std::move(source));
}

void Camera::stopRunningNow()
{
    if (!m_requests.empty()) {
        enqueue(false, {});
        return;
    }
    if (!m_running)
        return;
    auto source = std::move(m_source);
    ended();
    // Joins the reading threads and closes the devices on the caller's thread.
    source.reset();
}

void Camera::began(std::shared_ptr<CaptureSource> source)
{
    m_source = std::move(source);
    m_running = true;
    m_resolution = {};
    // Sound is counted from this instant, so the first sample after a start is stamped with the
    // start time.
    m_soundStart = base::now();
    m_samplesDelivered = 0;
    std::weak_ptr<Camera> weak = shared_from_this();
    // The interval is one frame, about 33 ms at 30 fps. Capturing a weak pointer keeps the timer
    // from keeping the camera alive.
    m_ticker = base::every(1.0 / m_framesPerSecond, [weak] {
        if (auto self = weak.lock())
            self->tick();
    });
}

void Camera::ended()
{
    // The ticker is cancelled first, so no tick runs against a cleared source.
    m_ticker.cancel();
    m_running = false;
    m_source.reset();
}

void Camera::tick()
{
    if (!m_source)
        return;
    auto source = m_source;   // a handler may stop the camera
    const double now = base::now();
    // Sound first, up to now: a picture stamped now then never leads the sound it belongs with.
    const std::int64_t due = std::int64_t(std::llround((now - m_soundStart) * SampleBuffer::sampleRate)) - m_samplesDelivered;
    if (due > 0) {
        std::vector<std::int16_t> run = source->takeSound(due);
        if (!run.empty()) {
            // Start time in samples plus the delivered count, so consecutive buffers join without
            // gaps. For example, a start at 10.0 s gives 441,000 plus the count.
            const std::int64_t first = std::llround(m_soundStart * SampleBuffer::sampleRate) + m_samplesDelivered;
            m_samplesDelivered += std::int64_t(run.size());
            SampleBuffer buffer(MediaTime::make(first, SampleBuffer::sampleRate), std::move(run));
            if (m_soundHandler)
                m_soundHandler(buffer);
        }
    }
    // The sound handler may have stopped the camera or switched its source; in either case this
    // picture is skipped.
    if (!m_running || m_source != source)
        return;
    Frame frame = source->takePicture();
    if (!frame)
        return;
    frame.setTime(MediaTime::fromSeconds(now, 600000));
    if (m_resolution.isEmpty())
        m_resolution = QSize(frame.width(), frame.height());
    if (!m_stillRequests.empty()) {
        const QImage picture = frame.toImage();
        // Still requests added by the callbacks wait for the next picture. A camera started only
        // for the still is stopped, through the queue, before the callbacks run.
        auto requests = std::exchange(m_stillRequests, {});
        if (std::exchange(m_startedForStill, false))
            stopRunning({});
        for (const auto& taken : requests)
            taken(picture);
    }
    if (m_frameHandler)
        m_frameHandler(frame);
}

void Camera::takeStillPicture(std::function<void(const QImage& picture)> taken)
{
    // The null image arrives on a later main-thread turn, never synchronously.
    if (!hasSession()) {
        base::dispatchMain([taken = std::move(taken)] { taken(QImage()); });
        return;
    }
    m_stillRequests.push_back(std::move(taken));
    // Starts the camera only when it is not running and has not already been started for a still.
    // It also checks that the last queued request is not a start, since that start will deliver a
    // picture anyway.
    if (!m_running && !m_startedForStill && (m_requests.empty() || !m_requests.back().start)) {
        m_startedForStill = true;
        startRunning({});
    }
}

}
