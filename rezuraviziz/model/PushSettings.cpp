/*
 * Maps each of the five push switches to the key it is archived under, so the serializable base
 * can read and write them.
 */
#include "rezuraviziz/model/PushSettings.h"

const SerializableObject::PropertyTable& PushSettings::objectPropertiesToSerialize() const
{
    // Built once and shared by every instance.
    static const PropertyTable table = {
        property("fbCreationsEnabled", &PushSettings::m_fbCreationsEnabled),
        property("likesEnabled", &PushSettings::m_likesEnabled),
        property("repostsEnabled", &PushSettings::m_repostsEnabled),
        property("commentsEnabled", &PushSettings::m_commentsEnabled),
        property("followsEnabled", &PushSettings::m_followsEnabled),
    };
    return table;
}
