/*
 * Lists the five fields archived for SharingOptions, each under its key. The table is built once,
 * on the first call, and every instance shares it.
 */
#include "rezuraviziz/model/SharingOptions.h"

const SerializableObject::PropertyTable& SharingOptions::objectPropertiesToSerialize() const
{
    static const PropertyTable table = {
        property("sharingOnFacebook", &SharingOptions::m_sharingOnFacebook),
        property("sharingOnTumblr", &SharingOptions::m_sharingOnTumblr),
        property("sharingOnTwitter", &SharingOptions::m_sharingOnTwitter),
        property("sharingOnSinaWeibo", &SharingOptions::m_sharingOnSinaWeibo),
        property("facebookActionToShare", &SharingOptions::m_facebookActionToShare),
    };
    return table;
}
