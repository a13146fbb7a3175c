#pragma once

#include "platform/base/KeyedArchive.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

// How a property of type T is kept in a keyed archive. The types the archive coder knows (bool, int, qint64,
// double, QString, QByteArray, QDateTime, QStringList, QSet<QString>) are kept as they are; float, enums,
// archivable objects, lists of them and JSON values are specialised below. A model with a value type of its
// own specialises the template for it. decode leaves value alone and answers false when the key is missing
// or holds something else, so the property keeps its default.
template<class T, class Enable = void>
struct SerializableValue {
    static void encode(base::ArchiveEncoder& coder, const QString& key, const T& value) { coder.encode(key, value); }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, T& value) { return coder.decode(key, value); }
};

// A value archived as another type the coder knows.
template<class T, class Stored>
struct SerializableValueStoredAs {
    static void encode(base::ArchiveEncoder& coder, const QString& key, T value) { coder.encode(key, Stored(value)); }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, T& value)
    {
        Stored stored {};
        if (!coder.decode(key, stored))
            return false;
        value = T(stored);
        return true;
    }
};

template<>
struct SerializableValue<float> : SerializableValueStoredAs<float, double> {};

template<class T>
struct SerializableValue<T, std::enable_if_t<std::is_enum_v<T>>> : SerializableValueStoredAs<T, qint64> {};

template<class T>
struct SerializableValue<std::shared_ptr<T>> {
    static void encode(base::ArchiveEncoder& coder, const QString& key, const std::shared_ptr<T>& value)
    {
        coder.encodeObject(key, value);
    }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, std::shared_ptr<T>& value)
    {
        if (coder.value(key).isNull()) {
            value = nullptr;
            return true;
        }
        auto object = coder.decodeObject<T>(key);
        if (!object)
            return false;
        value = std::move(object);
        return true;
    }
};

template<class T>
struct SerializableValue<std::vector<std::shared_ptr<T>>> {
    static void encode(base::ArchiveEncoder& coder, const QString& key, const std::vector<std::shared_ptr<T>>& value)
    {
        coder.encodeObjects(key, value);
    }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, std::vector<std::shared_ptr<T>>& value)
    {
        if (!coder.value(key).isArray())
            return false;
        value = coder.decodeObjects<T>(key);
        return true;
    }
};

// JSON kept from the service (published actions, contact entries) is archived as the equal CBOR value.
template<class T>
struct SerializableValue<T, std::enable_if_t<std::is_same_v<T, QJsonValue> || std::is_same_v<T, QJsonObject>
                                             || std::is_same_v<T, QJsonArray>>> {
    static void encode(base::ArchiveEncoder& coder, const QString& key, const T& value)
    {
        coder.encodeValue(key, QCborValue::fromJsonValue(QJsonValue(value)));
    }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, T& value)
    {
        if (!coder.contains(key))
            return false;
        const QJsonValue json = coder.value(key).toJsonValue();
        if constexpr (std::is_same_v<T, QJsonValue>) {
            value = json;
        } else if constexpr (std::is_same_v<T, QJsonObject>) {
            if (!json.isObject())
                return false;
            value = json.toObject();
        } else {
            if (!json.isArray())
                return false;
            value = json.toArray();
        }
        return true;
    }
};

// The base of every model object: a server id plus the properties its class lists in a property table,
// which drives archiving, copying and key-value access. A model class lists each property once:
//
//     const SerializableObject::PropertyTable& Comment::objectPropertiesToSerialize() const
//     {
//         static const PropertyTable table = {
//             property("text", &Comment::m_text),
//             property("createdAt", &Comment::createdAt, &Comment::setCreatedAt),   // read under the lock
//         };
//         return table;
//     }
//
// Defaults are the constructor's (member initialisers), so a restored object starts from them and keeps them
// for every name its archive lacks. Subclasses are registered with base::ArchiveClassRegistry by name.
class SerializableObject : public base::Archivable, public std::enable_shared_from_this<SerializableObject> {
public:
    struct Property {
        QString name;
        std::function<void(const SerializableObject&, base::ArchiveEncoder&)> encode;
        std::function<void(SerializableObject&, const base::ArchiveDecoder&)> decode;
        std::function<void(SerializableObject& target, const SerializableObject& source)> copy;
        std::function<QVariant(const SerializableObject&)> value;
        std::function<bool(SerializableObject&, const QVariant&)> setValue;
    };
    using PropertyTable = std::vector<Property>;

    SerializableObject() = default;
    SerializableObject(const SerializableObject&) = delete;
    SerializableObject& operator=(const SerializableObject&) = delete;

    // The object's id on the service; null for an object that exists only on this device.
    QString objectId() const;
    void setObjectId(QString objectId);

    // The names archived and copied: "objectId" and every name of the property table.
    QStringList baseObjectPropertiesToSerialize() const;

    // A property's value by name; an invalid QVariant for an unknown name.
    QVariant valueForKey(const QString& key) const;
    // Sets a property by name; false for an unknown name or a value of another type. An invalid QVariant
    // (nil) sets the type's empty value.
    bool setValueForKey(const QString& key, const QVariant& value);

    // "version" 0, then "objectId" and every property under its name.
    void encodeWithCoder(base::ArchiveEncoder& coder) const override;
    void initWithCoder(const base::ArchiveDecoder& coder) override;

    // A new T with source's id and property values. Shallow: objects held by properties are shared.
    template<class T>
    static std::shared_ptr<T> copyOf(const T& source)
    {
        static_assert(std::is_base_of_v<SerializableObject, T>);
        auto copy = std::make_shared<T>();
        copy->forEachProperty([&](const Property& p) { p.copy(*copy, source); });
        return copy;
    }

protected:
    // The class's properties. The base lists none; a subclass of a model class extends its base's table.
    virtual const PropertyTable& objectPropertiesToSerialize() const;

    // A property kept in a data member of C.
    template<class C, class T>
    static Property property(const QString& name, T C::*member)
    {
        return makeProperty<C, T>(
            name, [member](const C& object) { return object.*member; },
            [member](C& object, T value) { object.*member = std::move(value); });
    }

    // A property read and written through C's accessors (for values guarded by the object's lock).
    template<class C, class Get, class SetArgument>
    static Property property(const QString& name, Get (C::*getter)() const, void (C::*setter)(SetArgument))
    {
        using T = std::decay_t<Get>;
        return makeProperty<C, T>(
            name, [getter](const C& object) { return T((object.*getter)()); },
            [setter](C& object, T value) { (object.*setter)(std::move(value)); });
    }

    static PropertyTable extendTable(const PropertyTable& inherited, PropertyTable own);

    // The object's own lock, for values read by several threads.
    std::mutex& objectMutex() const { return m_mutex; }

private:
    template<class C, class T>
    static Property makeProperty(const QString& name, std::function<T(const C&)> get, std::function<void(C&, T)> set)
    {
        Property p;
        p.name = name;
        p.encode = [name, get](const SerializableObject& object, base::ArchiveEncoder& coder) {
            SerializableValue<T>::encode(coder, name, get(static_cast<const C&>(object)));
        };
        p.decode = [name, set](SerializableObject& object, const base::ArchiveDecoder& coder) {
            T value {};
            if (SerializableValue<T>::decode(coder, name, value))
                set(static_cast<C&>(object), std::move(value));
        };
        p.copy = [get, set](SerializableObject& target, const SerializableObject& source) {
            set(static_cast<C&>(target), get(static_cast<const C&>(source)));
        };
        p.value = [get](const SerializableObject& object) { return QVariant::fromValue(get(static_cast<const C&>(object))); };
        p.setValue = [set](SerializableObject& object, const QVariant& value) {
            if (!value.isValid()) {
                set(static_cast<C&>(object), T {});
                return true;
            }
            if (!value.canConvert<T>())
                return false;
            set(static_cast<C&>(object), value.value<T>());
            return true;
        };
        return p;
    }

    // objectId first, then the table.
    template<class Fn>
    void forEachProperty(Fn&& fn) const
    {
        fn(objectIdProperty());
        for (const Property& p : objectPropertiesToSerialize())
            fn(p);
    }
    static const Property& objectIdProperty();
    const Property* findProperty(const QString& key) const;

    mutable std::mutex m_mutex;
    QString m_objectId;
};
