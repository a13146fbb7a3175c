#pragma once

#include <QString>

namespace services {

// The app's one audio session. The desktop has no session to configure: every set-up step succeeds at once
// and is logged, and the current route is whatever setCurrentRouteName() last set ("Speaker" at start).
// Main thread only.
class AudioSession {
public:
    enum class Category { SoloAmbient, PlayAndRecord };

    static AudioSession& shared();

    // Each step answers whether it succeeded; a failure fills error (when given) with a description.
    bool setCategory(Category category, QString* error = nullptr);
    bool setMixWithOthers(bool mix, QString* error = nullptr);
    bool setDuckOthers(bool duck, QString* error = nullptr);
    bool overrideRouteToSpeaker(QString* error = nullptr);
    bool setActive(bool active, QString* error = nullptr);

    // The name of the current output route ("Speaker", "Headphone", "HeadsetInOut"); null when unknown.
    QString currentRouteName() const { return m_routeName; }
    void setCurrentRouteName(QString name) { m_routeName = std::move(name); }

    Category category() const { return m_category; }
    bool mixesWithOthers() const { return m_mixWithOthers; }
    bool ducksOthers() const { return m_duckOthers; }
    bool isRouteOverriddenToSpeaker() const { return m_speakerOverride; }
    bool isActive() const { return m_active; }

    // Back to the state at start: nothing set up, route "Speaker".
    void reset();

private:
    Category m_category = Category::SoloAmbient;
    bool m_mixWithOthers = false;
    bool m_duckOthers = false;
    bool m_speakerOverride = false;
    bool m_active = false;
    QString m_routeName = QStringLiteral("Speaker");
};

}
