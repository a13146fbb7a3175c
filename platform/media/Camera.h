#pragma once

#include "platform/base/Clock.h"
#include "platform/media/Frame.h"
#include "platform/media/SampleBuffer.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace media {

class CaptureSource;

// Where a camera's pictures and sound come from: FFmpeg device inputs (format name and address).
struct CaptureInputs {
    QString frontFormat, front;        // empty address: no such camera
    QString backFormat, back;
    QString microphoneFormat, microphone;
    bool live = true;                  // read on a thread of its own, as the devices deliver
};

// A camera with a front and a back picture source and a microphone. Pictures (BGRA) and sound (16-bit mono at
// 44,100 Hz) reach the handlers on the main thread, both stamped by the app's clock, so they stay in step. A
// live camera is read on a thread of its own and only its newest picture is handed on at each tick (late ones
// are dropped); a synthetic camera (a test pattern and a tone, for machines without a camera) is read at each
// tick. Without a camera or without a microphone the camera has no session and never delivers anything.
// Starts and stops are queued: each runs after the ones asked before it, and each completion runs exactly once,
// on the main thread, in the order they were asked.
class Camera : public std::enable_shared_from_this<Camera> {
public:
    using Completion = std::function<void()>;

    // The machine's cameras (the setting "camera": "synthetic" forces the synthetic camera, "devices" the
    // device cameras), or the synthetic camera when the machine has none.
    static std::shared_ptr<Camera> make();
    static std::shared_ptr<Camera> makeSynthetic();
    static std::shared_ptr<Camera> makeWithInputs(CaptureInputs inputs);
    ~Camera();

    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    bool hasFrontCamera() const { return !m_inputs.front.isEmpty(); }
    bool hasBackCamera() const { return !m_inputs.back.isEmpty(); }
    bool hasMicrophone() const { return !m_inputs.microphone.isEmpty(); }
    bool hasSession() const { return (hasFrontCamera() || hasBackCamera()) && hasMicrophone(); }
    bool isSynthetic() const { return !m_inputs.live; }
    // Desktop cameras have no torch and no focus point.
    bool hasTorch() const { return false; }
    // Desktop cameras (and the synthetic one) deliver their pictures upright and as the scene is, front camera
    // included: a recording keeps them as they come, whatever the device's orientation.
    bool picturesAreUpright() const { return true; }

    // 1 front, 2 back. A change takes effect at once on a running camera (the source is opened again).
    int cameraType() const { return m_cameraType; }
    void setCameraType(int type);

    // The picture size asked of the source; the delivered size is resolution().
    void setCaptureSize(QSize size) { m_captureSize = size; }
    QSize captureSize() const { return m_captureSize; }
    double framesPerSecond() const { return m_framesPerSecond; }
    // The delivered pictures' size; empty until the first picture after a start or a camera switch.
    QSize resolution() const { return m_resolution; }

    // Off the main thread, queued; completion (may be empty) on the main thread.
    void startRunning(Completion completion);
    void stopRunning(Completion completion);
    // On the caller's (main) thread. While queued requests are pending, the request joins the queue instead.
    void startRunningNow();
    void stopRunningNow();
    bool isRunning() const { return m_running; }
    bool isBusy() const { return m_busy; }

    void setFrameHandler(std::function<void(const Frame&)> handler) { m_frameHandler = std::move(handler); }

    // One still picture: the next picture delivered goes to taken (on the main thread), the camera being started
    // for it when it is not running and stopped again after. A camera without a session answers a null image.
    void takeStillPicture(std::function<void(const QImage& picture)> taken);
    void setSoundHandler(std::function<void(const SampleBuffer&)> handler) { m_soundHandler = std::move(handler); }

private:
    explicit Camera(CaptureInputs inputs);
    struct Request {
        bool start;
        Completion completion;
    };
    void enqueue(bool start, Completion completion);
    void runNext();
    std::shared_ptr<CaptureSource> openSource() const;
    void began(std::shared_ptr<CaptureSource> source);
    void ended();
    void tick();

    CaptureInputs m_inputs;
    int m_cameraType = 2;
    QSize m_captureSize = QSize(480, 360);
    double m_framesPerSecond = 30.0;
    QSize m_resolution;
    bool m_running = false;
    bool m_busy = false;
    std::deque<Request> m_requests;
    std::shared_ptr<CaptureSource> m_source;
    base::TimerHandle m_ticker;
    double m_soundStart = 0;           // clock time of the first sample delivered since the start
    std::int64_t m_samplesDelivered = 0;
    std::function<void(const Frame&)> m_frameHandler;
    std::function<void(const SampleBuffer&)> m_soundHandler;
    std::vector<std::function<void(const QImage&)>> m_stillRequests;
    bool m_startedForStill = false;
};

}
