/*
 * A serializable value object of five booleans whose getters and setters only read and write their
 * fields. Which fields reach the archive, and under which keys, is decided by the table in
 * PushSettings.cpp.
 */
#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"

// The user's push-notification switches; all on until the user turns one off.
class PushSettings final : public SerializableObject {
public:
    QString archiveClassName() const override { return QStringLiteral("PushSettings"); }

    bool fbCreationsEnabled() const { return m_fbCreationsEnabled; }
    void setFbCreationsEnabled(bool on) { m_fbCreationsEnabled = on; }
    bool likesEnabled() const { return m_likesEnabled; }
    void setLikesEnabled(bool on) { m_likesEnabled = on; }
    bool repostsEnabled() const { return m_repostsEnabled; }
    void setRepostsEnabled(bool on) { m_repostsEnabled = on; }
    bool commentsEnabled() const { return m_commentsEnabled; }
    void setCommentsEnabled(bool on) { m_commentsEnabled = on; }
    bool followsEnabled() const { return m_followsEnabled; }
    void setFollowsEnabled(bool on) { m_followsEnabled = on; }

    std::shared_ptr<PushSettings> copy() const { return copyOf(*this); }

protected:
    // Returns the key table from PushSettings.cpp; a new switch needs both a field here and an
    // entry there, or it is never archived.
    const PropertyTable& objectPropertiesToSerialize() const override;

private:
    bool m_fbCreationsEnabled = true;
    bool m_likesEnabled = true;
    bool m_repostsEnabled = true;
    bool m_commentsEnabled = true;
    bool m_followsEnabled = true;
};
