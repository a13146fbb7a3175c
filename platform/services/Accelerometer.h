#pragma once

#include <QPointer>
#include <QSensor>

#include <memory>

namespace services {

// One reading in g along the device's axes, gravity included and pointing where the ground is: held upright
// in portrait it reads y = -1, lying face up z = -1.
struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
};

class AccelerometerDelegate {
public:
    virtual ~AccelerometerDelegate() = default;
    virtual void accelerometerDidAccelerate(const Acceleration&) {}
};

// The machine's accelerometer, shared by the app. Convertibles and tablets report it through Qt Sensors: an
// accelerometer, or the orientation that iio-sensor-proxy tells, which stands for the reading of that pose.
// The sensor runs only while a delegate is set, and reports to it on the main thread; a machine without a
// sensor never reports.
class Accelerometer {
public:
    static Accelerometer& shared();

    Accelerometer();
    ~Accelerometer();
    Accelerometer(const Accelerometer&) = delete;
    Accelerometer& operator=(const Accelerometer&) = delete;

    // Starts the sensor for a delegate, stops it for none.
    void setDelegate(std::weak_ptr<AccelerometerDelegate> delegate);
    const std::weak_ptr<AccelerometerDelegate>& delegate() const { return m_delegate; }
    bool isRunning() const;

private:
    void start();
    void stop();
    void report(const Acceleration& acceleration);

    std::weak_ptr<AccelerometerDelegate> m_delegate;
    QPointer<QSensor> m_sensor;   // a child of the application, so that it goes before the application does
};

}
