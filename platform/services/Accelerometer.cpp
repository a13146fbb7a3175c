/*
 * Feeds readings from a Qt Sensors backend to the delegate of the shared Accelerometer. start()
 * picks a real accelerometer backend or, failing that, an orientation backend, and turns each
 * reading into an Acceleration in g. setDelegate() starts or stops the sensor, and report() stops
 * it once the delegate is gone.
 */
#include "platform/services/Accelerometer.h"

#include <QAccelerometer>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QOrientationSensor>

#include <optional>

namespace services {

namespace {

Q_LOGGING_CATEGORY(lcAccelerometer, "kelmora.accelerometer")

constexpr double kStandardGravity = 9.80665;

// Qt's dummy backends answer a fixed reading without any device, and its generic orientation is worked out
// from such an accelerometer: neither tells how the machine is held.
bool isRealBackend(const QByteArray& identifier)
{
    // Backends whose identifiers start with "dummy." or "generic." are skipped.
    return !identifier.startsWith("dummy.") && !identifier.startsWith("generic.");
}

QByteArray realBackend(const QByteArray& type)
{
    for (const QByteArray& identifier : QSensor::sensorsForType(type)) {
        if (isRealBackend(identifier))
            return identifier;
    }
    // Empty when the type has no real backend.
    return {};
}

// What an accelerometer reads, at rest, in each pose an orientation sensor tells.
std::optional<Acceleration> accelerationForOrientation(int orientation)
{
    switch (orientation) {
    case QOrientationReading::TopUp: return Acceleration{0, -1, 0};
    case QOrientationReading::TopDown: return Acceleration{0, 1, 0};
    case QOrientationReading::LeftUp: return Acceleration{1, 0, 0};
    case QOrientationReading::RightUp: return Acceleration{-1, 0, 0};
    case QOrientationReading::FaceUp: return Acceleration{0, 0, -1};
    case QOrientationReading::FaceDown: return Acceleration{0, 0, 1};
    // Other orientations, such as an undefined one, report nothing.
    default: return std::nullopt;
    }
}

}

Accelerometer& Accelerometer::shared()
{
    static Accelerometer accelerometer;
    return accelerometer;
}

Accelerometer::Accelerometer() = default;

Accelerometer::~Accelerometer()
{
    // A sensor parented to the application is left for Qt to delete, and the QPointer is already
    // null when the application went first.
    if (m_sensor && !m_sensor->parent())
        delete m_sensor;
}

void Accelerometer::setDelegate(std::weak_ptr<AccelerometerDelegate> delegate)
{
    m_delegate = std::move(delegate);
    // An empty weak pointer counts as expired, so clearing the delegate stops the sensor.
    if (m_delegate.expired())
        stop();
    else
        start();
}

bool Accelerometer::isRunning() const
{
    return m_sensor && m_sensor->isActive();
}

void Accelerometer::start()
{
    if (isRunning())
        return;
    // A stopped sensor from an earlier start is dropped and made anew, and the QPointer then reads
    // null, so a machine with no real backend leaves m_sensor empty.
    delete m_sensor;
    if (const QByteArray identifier = realBackend(QAccelerometer::sensorType); !identifier.isEmpty()) {
        auto* sensor = new QAccelerometer(QCoreApplication::instance());
        m_sensor = sensor;
        sensor->setIdentifier(identifier);
        // The sensor is the connection's context, so the handler is removed along with the sensor.
        QObject::connect(sensor, &QSensor::readingChanged, sensor, [this, sensor] {
            // Qt reads the push that holds the device up; a phone's reading is the pull of the ground, in g.
            const QAccelerometerReading* reading = sensor->reading();
            // Held upright in portrait, Qt reads y = 9.80665, which becomes -1.
            report({-reading->x() / kStandardGravity, -reading->y() / kStandardGravity, -reading->z() / kStandardGravity});
        });
    } else if (const QByteArray identifier = realBackend(QOrientationSensor::sensorType); !identifier.isEmpty()) {
        auto* sensor = new QOrientationSensor(QCoreApplication::instance());
        m_sensor = sensor;
        sensor->setIdentifier(identifier);
        QObject::connect(sensor, &QSensor::readingChanged, sensor, [this, sensor] {
            if (const auto acceleration = accelerationForOrientation(sensor->reading()->orientation()))
                report(*acceleration);
        });
    } else {
        return;
    }
    if (!m_sensor->start()) {
        qCWarning(lcAccelerometer) << "the sensor" << m_sensor->identifier() << "did not start";
        // Deleting clears m_sensor, so isRunning() is false and the next delegate that is set
        // tries again.
        delete m_sensor;
    }
}

void Accelerometer::stop()
{
    // The sensor object is kept, and start() later replaces it.
    if (m_sensor)
        m_sensor->stop();
}

void Accelerometer::report(const Acceleration& acceleration)
{
    auto delegate = m_delegate.lock();
    if (!delegate) {
        // A delegate destroyed without being cleared stops the sensor at the next reading.
        stop();
        return;
    }
    delegate->accelerometerDidAccelerate(acceleration);
}

}
