/*
 * Answers where the device's top points: a value given to setOrientation wins, then the
 * "orientation" setting, and any value outside 1 to 4 falls back to portrait.
 */
#include "platform/services/Orientation.h"

#include "platform/base/Settings.h"

namespace services {

OrientationSource& OrientationSource::shared()
{
    static OrientationSource source;
    return source;
}

OrientationSource::Orientation OrientationSource::orientation() const
{
    // The override starts at 0, which is out of range, so until setOrientation is called the
    // setting decides.
    if (m_override >= Portrait && m_override <= LandscapeRight)
        return Orientation(m_override);
    const int configured = base::setting(QStringLiteral("orientation")).toInt();
    return configured >= Portrait && configured <= LandscapeRight ? Orientation(configured) : Portrait;
}

}
