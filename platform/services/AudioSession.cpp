/*
 * Records each audio session set-up choice in the shared instance and logs it; no step touches a
 * device, so every step returns true and leaves the error argument untouched.
 */
#include "platform/services/AudioSession.h"

#include <QLoggingCategory>

namespace services {
namespace {

Q_LOGGING_CATEGORY(lcAudio, "kelmora.services.audio")

}

AudioSession& AudioSession::shared()
{
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(Category category, QString*)
{
    m_category = category;
    qCDebug(lcAudio) << "category" << (category == Category::PlayAndRecord ? "play and record" : "solo ambient");
    return true;
}

bool AudioSession::setMixWithOthers(bool mix, QString*)
{
    m_mixWithOthers = mix;
    qCDebug(lcAudio) << "mix with others" << mix;
    return true;
}

bool AudioSession::setDuckOthers(bool duck, QString*)
{
    m_duckOthers = duck;
    qCDebug(lcAudio) << "duck others" << duck;
    return true;
}

bool AudioSession::overrideRouteToSpeaker(QString*)
{
    m_speakerOverride = true;
    qCDebug(lcAudio) << "route overridden to the speaker";
    return true;
}

bool AudioSession::setActive(bool active, QString*)
{
    m_active = active;
    qCDebug(lcAudio) << "active" << active;
    return true;
}

// Assigning a default-built session puts every field back to its initializer, including the route
// name "Speaker".
void AudioSession::reset()
{
    *this = AudioSession();
}

}
