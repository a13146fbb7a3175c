/*
 * Plays mono 16-bit sound through PulseAudio. Callers append samples with write(), and a worker
 * thread moves them from a locked queue to the server in 10 ms chunks. That thread alone touches
 * the blocking pa_simple stream. After each pass it works out the played position from its
 * hand-over count and the server's latency. flush() and the destructor reach the thread only
 * through flags under the mutex plus a wakeup.
 */
#include "platform/media/AudioSink.h"

#ifdef KELMORA_HAVE_PULSE

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace media {
namespace {

// A PulseAudio stream fed by a thread of its own: pa_simple blocks and is not thread-safe, so every call on
// it happens on that thread. The played position is the samples handed to the server less its latency.
class PulseAudioSink final : public AudioSink {
public:
    explicit PulseAudioSink(pa_simple* stream) : m_stream(stream), m_thread([this] { run(); }) {}

    ~PulseAudioSink() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        // Freed only after the join, since the worker thread writes to and queries the stream
        // until it returns.
        pa_simple_free(m_stream);
    }

    void write(const std::int16_t* samples, std::int64_t count) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.insert(m_queue.end(), samples, samples + std::max<std::int64_t>(0, count));
            m_written += count;
        }
        m_wake.notify_all();
    }

    std::int64_t playedSamples() const override { return m_played.load(); }

    std::int64_t queuedSamples() const override
    {
        std::lock_guard lock(m_mutex);
        // Samples accepted but not yet heard: those still in the queue plus those the server
        // holds.
        return m_written - m_played.load();
    }

    void setPaused(bool paused) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_paused = paused;
        }
        m_wake.notify_all();
    }

    void flush() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.clear();
            m_written = 0;
            // The worker thread sees this flag, flushes the server and restarts its hand-over
            // count, so the position starts again from zero.
            m_flush = true;
            m_played = 0;
        }
        m_wake.notify_all();
    }

private:
    void run()
    {
        constexpr std::size_t chunk = 441;   // 10 ms
        std::vector<std::int16_t> buffer;
        buffer.reserve(chunk);
        std::int64_t handedOver = 0;
        for (;;) {
            bool flush = false;
            {
                std::unique_lock lock(m_mutex);
                // The 10 ms timeout lets the loop refresh the played position while paused or
                // idle, as the server drains what it already holds.
                m_wake.wait_for(lock, std::chrono::milliseconds(10),
                                [&] { return m_stop || m_flush || (!m_paused && !m_queue.empty()); });
                if (m_stop)
                    return;
                flush = std::exchange(m_flush, false);
                if (flush)
                    handedOver = 0;
                buffer.clear();
                if (!m_paused) {
                    const std::size_t n = std::min(chunk, m_queue.size());
                    buffer.assign(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n));
                    m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(n));
                }
            }
            int error = 0;
            if (flush)
                pa_simple_flush(m_stream, &error);
            if (!buffer.empty()) {
                pa_simple_write(m_stream, buffer.data(), buffer.size() * sizeof(std::int16_t), &error);
                handedOver += std::int64_t(buffer.size());
            }
            const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
            // Latency in microseconds becomes samples still buffered: 50,000 µs at 44,100 Hz is
            // 2,205 samples.
            const std::int64_t pending = std::int64_t(latency) * sampleRate / 1000000;
            std::lock_guard lock(m_mutex);
            // A flush that arrived while the lock was released would make handedOver belong to the
            // discarded stream, so the reset position stays at zero until the next pass handles
            // that flush.
            if (!m_flush)
                m_played = std::clamp<std::int64_t>(handedOver - pending, 0, m_written);
        }
    }

    pa_simple* m_stream;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::int16_t> m_queue;
    std::int64_t m_written = 0;
    std::atomic<std::int64_t> m_played = 0;
    bool m_paused = false;
    bool m_flush = false;
    bool m_stop = false;
    std::thread m_thread;   // last: starts once the members above exist
};

}

std::unique_ptr<AudioSink> makePulseAudioSink()
{
    pa_sample_spec sampleFormat{};
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = AudioSink::sampleRate;
    sampleFormat.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    // Asks the server for about 50 ms of buffering: sampleRate / 20 samples times 2 bytes each.
    // The fields set to -1 leave their values to the server.
    attr.tlength = std::uint32_t(AudioSink::sampleRate / 20 * sizeof(std::int16_t));   // 50 ms
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Kelmora", PA_STREAM_PLAYBACK, nullptr, "cine", &sampleFormat, nullptr, &attr, &error);
    // With no server available, the caller gets a null sink.
    if (!stream)
        return {};
    return std::make_unique<PulseAudioSink>(stream);
}

}

#else

namespace media {

// Built without PulseAudio support, there is never a sink.
std::unique_ptr<AudioSink> makePulseAudioSink() { return {}; }

}

#endif
