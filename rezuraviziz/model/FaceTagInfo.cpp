/*
 * Maps a face tag's four fields to their archive keys; the table is built once and shared by every
 * instance.
 */
#include "rezuraviziz/model/FaceTagInfo.h"

#include "rezuraviziz/model/SerializableGraphics.h"

const SerializableObject::PropertyTable& FaceTagInfo::objectPropertiesToSerialize() const
{
    static const PropertyTable table = {
        property("name", &FaceTagInfo::m_name),
        property("email", &FaceTagInfo::m_email),
        property("image", &FaceTagInfo::m_image),
        property("facebookID", &FaceTagInfo::m_facebookID),
    };
    return table;
}
