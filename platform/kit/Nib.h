#pragma once

#include "platform/kit/Control.h"
#include "platform/kit/View.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace kit {

// The side of a nib's owner the loader talks to; NibOwnerClass makes one from an owner's table.
class NibBinder {
public:
    virtual ~NibBinder() = default;
    virtual QString ownerClassName() const = 0;
    // An empty answer when the outlet exists and takes view, else why not.
    virtual QString checkOutlet(const QString& name, const std::shared_ptr<View>& view) const = 0;
    virtual bool hasAction(const QString& name) const = 0;
    virtual void bindOutlet(const QString& name, const std::shared_ptr<View>& view) = 0;
    virtual void bindAction(const QString& name, Control& control, ControlEvents events) = 0;
};

// The outlets and actions an owner class offers its nibs, by name: outlets are members holding a view (shared
// or weak), actions are methods taking nothing or the sending control. Actions hold the owner weakly.
template<class Owner>
class NibOwnerClass {
public:
    explicit NibOwnerClass(QString className) : m_className(std::move(className)) {}

    const QString& className() const { return m_className; }

    template<class C, class V>
    NibOwnerClass& outlet(const QString& name, std::shared_ptr<V> C::*member)
    {
        static_assert(std::is_base_of_v<C, Owner>);
        m_outlets.insert(name, {&isKind<V>,
                                [member](Owner& owner, const std::shared_ptr<View>& view) {
                                    owner.*member = std::dynamic_pointer_cast<V>(view);
                                }});
        return *this;
    }

    template<class C, class V>
    NibOwnerClass& outlet(const QString& name, std::weak_ptr<V> C::*member)
    {
        static_assert(std::is_base_of_v<C, Owner>);
        m_outlets.insert(name, {&isKind<V>,
                                [member](Owner& owner, const std::shared_ptr<View>& view) {
                                    owner.*member = std::dynamic_pointer_cast<V>(view);
                                }});
        return *this;
    }

    template<class C, class... Args>
    NibOwnerClass& action(const QString& name, void (C::*method)(Args...))
    {
        static_assert(std::is_base_of_v<C, Owner>);
        static_assert(sizeof...(Args) <= 1, "an action takes nothing or the sending control");
        m_actions.insert(name, [method](Owner& owner, Control& sender) {
            if constexpr (sizeof...(Args) == 0) {
                (owner.*method)();
                (void)sender;
            } else {
                (owner.*method)(sender);
            }
        });
        return *this;
    }

    // Takes over a base class's outlets and actions.
    template<class Base>
    NibOwnerClass& inherit(const NibOwnerClass<Base>& base)
    {
        static_assert(std::is_base_of_v<Base, Owner>);
        for (auto it = base.m_outlets.begin(); it != base.m_outlets.end(); ++it) {
            auto bind = it->bind;
            m_outlets.insert(it.key(), {it->accepts, [bind](Owner& owner, const std::shared_ptr<View>& view) { bind(owner, view); }});
        }
        for (auto it = base.m_actions.begin(); it != base.m_actions.end(); ++it) {
            auto call = *it;
            m_actions.insert(it.key(), [call](Owner& owner, Control& sender) { call(owner, sender); });
        }
        return *this;
    }

    std::unique_ptr<NibBinder> binder(const std::shared_ptr<Owner>& owner) const;

private:
    template<class>
    friend class NibOwnerClass;

    template<class V>
    static bool isKind(const View& view)
    {
        if constexpr (std::is_base_of_v<V, View>) {
            (void)view;
            return true;
        } else {
            return dynamic_cast<const V*>(&view) != nullptr;
        }
    }

    struct Outlet {
        std::function<bool(const View&)> accepts;
        std::function<void(Owner&, const std::shared_ptr<View>&)> bind;
    };

    QString m_className;
    QHash<QString, Outlet> m_outlets;
    QHash<QString, std::function<void(Owner&, Control&)>> m_actions;
};

// What loading a nib gave: its top-level views, or why it was refused (then nothing was bound).
struct NibResult {
    std::vector<std::shared_ptr<View>> views;
    QString error;

    bool ok() const { return error.isEmpty(); }
    std::shared_ptr<View> first() const { return views.empty() ? nullptr : views.front(); }
};

// Builds view trees from resources/nibs/<Name>.xml: each element names a registered view class and sets its
// "frame" and properties by attribute; "outlet" binds the view to an owner's outlet, and a child
// <action event="touchUpInside" name="..."/> of a control binds an owner's action. A nib naming an unknown
// class, property, outlet or action, or a value that does not read, is refused whole.
class Nib {
public:
    static constexpr qint64 maximumSize = 1 << 20;

    // Without an owner: the views only, outlets and actions left unbound.
    static NibResult load(const QString& name);
    template<class Owner>
    static NibResult load(const QString& name, const std::shared_ptr<Owner>& owner, const NibOwnerClass<Owner>& ownerClass)
    {
        auto binder = ownerClass.binder(owner);
        return load(name, binder.get());
    }
    static NibResult load(const QString& name, NibBinder* binder);
    static NibResult loadData(const QByteArray& xml, NibBinder* binder);

    static QString path(const QString& name);
};

template<class Owner>
std::unique_ptr<NibBinder> NibOwnerClass<Owner>::binder(const std::shared_ptr<Owner>& owner) const
{
    class Binder final : public NibBinder {
    public:
        Binder(const NibOwnerClass& table, std::shared_ptr<Owner> owner) : m_table(table), m_owner(std::move(owner)) {}

        QString ownerClassName() const override { return m_table.m_className; }

        QString checkOutlet(const QString& name, const std::shared_ptr<View>& view) const override
        {
            auto it = m_table.m_outlets.find(name);
            if (it == m_table.m_outlets.end())
                return QStringLiteral("unknown outlet \"%1\" of %2").arg(name, m_table.m_className);
            if (!it->accepts(*view))
                return QStringLiteral("outlet \"%1\" of %2 does not take this class").arg(name, m_table.m_className);
            return {};
        }

        bool hasAction(const QString& name) const override { return m_table.m_actions.contains(name); }

        void bindOutlet(const QString& name, const std::shared_ptr<View>& view) override
        {
            m_table.m_outlets.value(name).bind(*m_owner, view);
        }

        void bindAction(const QString& name, Control& control, ControlEvents events) override
        {
            std::weak_ptr<Owner> weak = m_owner;
            auto call = m_table.m_actions.value(name);
            control.addAction(events, [weak, call](Control& sender) {
                if (auto owner = weak.lock())
                    call(*owner, sender);
            }, weak, name);
        }

    private:
        const NibOwnerClass& m_table;
        std::shared_ptr<Owner> m_owner;
    };
    return std::make_unique<Binder>(*this, owner);
}

}
