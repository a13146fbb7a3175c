/*
 * Every access by name, every archive and every copy walks forEachProperty, which visits objectId
 * first and then the subclass's table.
 */
#include "rezuraviziz/foundation/SerializableObject.h"

QString SerializableObject::objectId() const
{
    // The id is read and written under the object's mutex, which is why its property goes through
    // these accessors rather than the member.
    std::lock_guard lock(m_mutex);
    return m_objectId;
}

void SerializableObject::setObjectId(QString objectId)
{
    std::lock_guard lock(m_mutex);
    m_objectId = std::move(objectId);
}

const SerializableObject::PropertyTable& SerializableObject::objectPropertiesToSerialize() const
{
    // The base answers an empty table, so a plain object archives only version and objectId.
    static const PropertyTable none;
    return none;
}

const SerializableObject::Property& SerializableObject::objectIdProperty()
{
    static const Property p = property(QStringLiteral("objectId"), &SerializableObject::objectId, &SerializableObject::setObjectId);
    return p;
}

SerializableObject::PropertyTable SerializableObject::extendTable(const PropertyTable& inherited, PropertyTable own)
{
    PropertyTable table = inherited;
    // Inherited entries come first. A repeated name in own is still archived, but lookups by name
    // find the inherited entry.
    table.insert(table.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return table;
}

QStringList SerializableObject::baseObjectPropertiesToSerialize() const
{
    QStringList names;
    forEachProperty([&](const Property& p) { names.append(p.name); });
    return names;
}

const SerializableObject::Property* SerializableObject::findProperty(const QString& key) const
{
    const Property* found = nullptr;
    forEachProperty([&](const Property& p) {
        // The first match is kept, so objectId and inherited entries shadow later ones with the
        // same name.
        if (!found && p.name == key)
            found = &p;
    });
    return found;
}

QVariant SerializableObject::valueForKey(const QString& key) const
{
    const Property* p = findProperty(key);
    return p ? p->value(*this) : QVariant();
}

bool SerializableObject::setValueForKey(const QString& key, const QVariant& value)
{
    const Property* p = findProperty(key);
    return p && p->setValue(*this, value);
}

void SerializableObject::encodeWithCoder(base::ArchiveEncoder& coder) const
{
    // The version is written before the properties; initWithCoder never reads it.
    coder.encode(QStringLiteral("version"), 0);
    forEachProperty([&](const Property& p) { p.encode(*this, coder); });
}

void SerializableObject::initWithCoder(const base::ArchiveDecoder& coder)
{
    // A missing or mistyped key leaves that property at its constructor default, since decode sets
    // a value only on success.
    forEachProperty([&](const Property& p) { p.decode(*this, coder); });
}
