#pragma once

#include "platform/media/Camera.h"
#include "platform/media/Frame.h"
#include "platform/media/SampleBuffer.h"

#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class MivoCamera;

// The receiver of the camera's pictures and sound, on the main thread.
class MivoCameraDelegate {
public:
    virtual ~MivoCameraDelegate() = default;
    virtual void processNewCameraFrame(const media::Frame& frame, media::MediaTime presentationTime) = 0;
    virtual void processNewAudioFrame(const media::SampleBuffer& sound, media::MediaTime presentationTime) = 0;
};

// The app's one camera: the front or back camera and the microphone of the machine (or the synthetic camera),
// its pictures and sound handed to one delegate on the main thread. Desktop cameras have no torch and no focus
// or exposure point: those settings are kept and do nothing.
class MivoCamera : public std::enable_shared_from_this<MivoCamera> {
public:
    static std::shared_ptr<MivoCamera> make(std::shared_ptr<media::Camera> device = media::Camera::make());

    // The picture size asked of the camera: 640 x 480 on a fast device with a recent system, else 480 x 360.
    static QSize sessionPreset();

    void setDelegate(std::weak_ptr<MivoCameraDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<MivoCameraDelegate> delegate() const { return m_delegate.lock(); }

    // Queued starts and stops; each completion runs once, on the main thread, in the order asked.
    void startRunning(std::function<void()> completion);
    void stopRunning(std::function<void()> completion);
    // On the caller's thread (or after the pending requests).
    void startRunning();
    void stopRunning();
    bool isRunning() const { return m_device->isRunning(); }
    // The desktop camera never reports adjusting its focus, white balance or exposure.
    bool isBusy() const { return false; }
    // The system's "hw.machine" and "hw.model" values.
    QString platform() const;
    QString hwmodel() const;

    bool hasFrontCamera() const { return m_device->hasFrontCamera(); }
    bool hasBackCamera() const { return m_device->hasBackCamera(); }
    bool hasFlash() const { return m_device->hasTorch(); }
    // The pictures come upright and unmirrored: no orientation turn or front-camera mirror applies to them.
    bool picturesAreUpright() const { return m_device->picturesAreUpright(); }
    bool flashOn() const { return m_flashOn; }
    void setFlashOn(bool on) { m_flashOn = on; }
    // 1 front, 2 back; a switch needs a front camera.
    int cameraType() const { return m_device->cameraType(); }
    void setCameraType(int type);
    // Pixel size of the current camera's pictures; empty until the first picture after a start or a switch.
    QSizeF resolution() const { return QSizeF(m_device->resolution()); }

    void focusAtPoint(QPointF point) { m_focusPoint = point; }
    void exposureAtPoint(QPointF point) { m_exposurePoint = point; }
    void startAutoFocus() { m_autoFocus = true; }
    void stopAutoFocus() { m_autoFocus = false; }
    bool isAutoFocusOn() const { return m_autoFocus; }
    QPointF focusPoint() const { return m_focusPoint; }
    QPointF exposurePoint() const { return m_exposurePoint; }

    media::Camera& device() const { return *m_device; }

private:
    explicit MivoCamera(std::shared_ptr<media::Camera> device) : m_device(std::move(device)) {}

    std::shared_ptr<media::Camera> m_device;
    std::weak_ptr<MivoCameraDelegate> m_delegate;
    bool m_flashOn = false;
    bool m_autoFocus = true;
    QPointF m_focusPoint{0.5, 0.5};
    QPointF m_exposurePoint{0.5, 0.5};
};

// Installs the shared camera's hooks (MivoMakeSharedCamera and its kin make a MivoCamera).
void MivoInstallCameraHooks(std::function<std::shared_ptr<media::Camera>()> makeDevice = [] { return media::Camera::make(); });
