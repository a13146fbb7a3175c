/*
 * Wraps a platform camera device and passes its pictures and sound on to one delegate. `make`
 * builds the wrapper, applies the `sessionPreset` capture size and installs device callbacks that
 * forward each frame or sound buffer to the current delegate. Start, stop and camera-type calls go
 * to the device. `MivoInstallCameraHooks` registers closures that create and drive cameras built
 * this way.
 */
#include "rezuraviziz/creation/MivoCamera.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"

std::shared_ptr<MivoCamera> MivoCamera::make(std::shared_ptr<media::Camera> device)
{
    auto camera = std::shared_ptr<MivoCamera>(new MivoCamera(std::move(device)));
    camera->m_device->setCaptureSize(sessionPreset());
    // The handlers capture only a weak pointer: a strong one would form a cycle of camera, device,
    // handler and back to the camera.
    std::weak_ptr<MivoCamera> weak = camera;
    camera->m_device->setFrameHandler([weak](const media::Frame& frame) {
        auto self = weak.lock();
        // A frame that arrives after the camera or its delegate is gone is dropped.
        if (auto delegate = self ? self->delegate() : nullptr)
            delegate->processNewCameraFrame(frame, frame.time());
    });
    camera->m_device->setSoundHandler([weak](const media::SampleBuffer& sound) {
        auto self = weak.lock();
        if (auto delegate = self ? self->delegate() : nullptr)
            delegate->processNewAudioFrame(sound, sound.time());
    });
    return camera;
}

QSize MivoCamera::sessionPreset()
{
    return MivoIsIOS7OrLater() && MivoIsFastDevice() ? QSize(640, 480) : QSize(480, 360);
}

void MivoCamera::startRunning(std::function<void()> completion)
{
    m_device->startRunning(std::move(completion));
}

void MivoCamera::stopRunning(std::function<void()> completion)
{
    m_device->stopRunning(std::move(completion));
}

void MivoCamera::startRunning()
{
    m_device->startRunningNow();
}

void MivoCamera::stopRunning()
{
    m_device->stopRunningNow();
}

void MivoCamera::setCameraType(int type)
{
    // Asking for the type already in use does nothing and leaves the capture size untouched.
    if (type == cameraType())
        return;
    // The preset is applied again before the switch, so the newly chosen camera is asked for the
    // current size.
    m_device->setCaptureSize(sessionPreset());
    m_device->setCameraType(type);
}

void MivoInstallCameraHooks(std::function<std::shared_ptr<media::Camera>()> makeDevice)
{
    MivoCameraHooks hooks;
    // Each call to `hooks.make` calls `makeDevice` again, so every camera gets its own device.
    hooks.make = [makeDevice] { return MivoCamera::make(makeDevice()); };
    hooks.startRunning = [](MivoCamera& camera) { camera.startRunning(); };
    hooks.isRunning = [](MivoCamera& camera) { return camera.isRunning(); };
    hooks.stopRunning = [](MivoCamera& camera) { camera.stopRunning(); };
    MivoSetCameraHooks(std::move(hooks));
}

QString MivoCamera::platform() const
{
    return MivoGetSysctlString("hw.machine");
}

QString MivoCamera::hwmodel() const
{
    return MivoGetSysctlString("hw.model");
}
