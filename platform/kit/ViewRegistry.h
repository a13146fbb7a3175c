#pragma once

#include "platform/kit/Geometry.h"
#include "platform/kit/Image.h"
#include "platform/kit/View.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kit {

// Reading the text of a nib attribute as a value: "x y w h" frames, "#rrggbb[aa]" or named colours, "medium 15"
// fonts, "true"/"false", "t l b r" insets, "Folder/Name.png" images with an optional " caps t l b r".
template<class T>
std::optional<T> parseNibValue(const QString& text);

template<> std::optional<QString> parseNibValue<QString>(const QString& text);
template<> std::optional<bool> parseNibValue<bool>(const QString& text);
template<> std::optional<int> parseNibValue<int>(const QString& text);
template<> std::optional<double> parseNibValue<double>(const QString& text);
template<> std::optional<QColor> parseNibValue<QColor>(const QString& text);
template<> std::optional<QFont> parseNibValue<QFont>(const QString& text);
template<> std::optional<QRectF> parseNibValue<QRectF>(const QString& text);
template<> std::optional<QPointF> parseNibValue<QPointF>(const QString& text);
template<> std::optional<QSizeF> parseNibValue<QSizeF>(const QString& text);
template<> std::optional<EdgeInsets> parseNibValue<EdgeInsets>(const QString& text);
template<> std::optional<Image> parseNibValue<Image>(const QString& text);

// A view class a nib may name: how to make one and the properties a nib may set on it (its own and those of
// the class it derives from).
class ViewClass {
public:
    using Setter = std::function<bool(View& view, const QString& value)>;

    const QString& name() const { return m_name; }
    const ViewClass* parent() const { return m_parent; }
    // Classes registered without a factory (Control) can only be derived from.
    bool canMake() const { return bool(m_make); }
    std::shared_ptr<View> make(const QRectF& frame) const { return m_make(frame); }
    // The setter of a property of this class or an ancestor, or nullptr.
    const Setter* property(const QString& name) const;
    // True for a class that is, or derives from, the named one.
    bool isA(const QString& name) const;

private:
    friend class ViewRegistry;
    template<class T>
    friend class ViewClassBuilder;

    QString m_name;
    const ViewClass* m_parent = nullptr;
    std::function<std::shared_ptr<View>(const QRectF&)> m_make;
    QHash<QString, Setter> m_properties;
};

// Adds properties to a registered class.
template<class T>
class ViewClassBuilder {
public:
    explicit ViewClassBuilder(ViewClass& entry) : m_entry(entry) {}

    // A property set through a one-argument setter; the value is read as the setter's argument type.
    template<class C, class V>
    ViewClassBuilder& property(const QString& name, void (C::*setter)(V))
    {
        static_assert(std::is_base_of_v<C, T>);
        using Value = std::remove_cvref_t<V>;
        m_entry.m_properties.insert(name, [setter](View& view, const QString& text) {
            std::optional<Value> value = parseNibValue<Value>(text);
            if (!value)
                return false;
            (static_cast<T&>(view).*setter)(*value);
            return true;
        });
        return *this;
    }

    // A property whose value is one of the given names.
    template<class C, class E>
    ViewClassBuilder& property(const QString& name, void (C::*setter)(E), std::initializer_list<std::pair<const char*, E>> names)
    {
        static_assert(std::is_base_of_v<C, T>);
        QHash<QString, E> table;
        for (const auto& [key, value] : names)
            table.insert(QString::fromLatin1(key), value);
        m_entry.m_properties.insert(name, [setter, table](View& view, const QString& text) {
            auto it = table.find(text.trimmed());
            if (it == table.end())
                return false;
            (static_cast<T&>(view).*setter)(*it);
            return true;
        });
        return *this;
    }

    // A property with its own reading and setting.
    template<class V>
    ViewClassBuilder& property(const QString& name, std::function<void(T&, const V&)> apply)
    {
        m_entry.m_properties.insert(name, [apply](View& view, const QString& text) {
            std::optional<V> value = parseNibValue<V>(text);
            if (!value)
                return false;
            apply(static_cast<T&>(view), *value);
            return true;
        });
        return *this;
    }

private:
    ViewClass& m_entry;
};

// The view classes nibs may name, by class name. The kit's own classes are registered on first use; a library
// adds its classes with add() before it loads nibs naming them.
class ViewRegistry {
public:
    static ViewRegistry& shared();

    template<class T>
    ViewClassBuilder<T> add(const QString& name, const QString& parentName,
                            std::function<std::shared_ptr<T>(const QRectF&)> make)
    {
        ViewClass& entry = insert(name, parentName);
        if (make)
            entry.m_make = [make](const QRectF& frame) { return std::static_pointer_cast<View>(make(frame)); };
        return ViewClassBuilder<T>(entry);
    }

    const ViewClass* find(const QString& name) const;

private:
    ViewRegistry();
    ViewClass& insert(const QString& name, const QString& parentName);
    void registerKitClasses();

    QHash<QString, std::shared_ptr<ViewClass>> m_classes;
};

}
