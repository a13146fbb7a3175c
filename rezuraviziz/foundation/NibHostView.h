#pragma once

#include "platform/kit/Nib.h"
#include "platform/kit/View.h"

#include <QString>

#include <memory>

// A view that draws what its nib holds: it loads the nib named after its class with itself as the owner, so
// the nib's top view lands in its `view` outlet and the nib's controls in its other outlets, and shows `view`
// as a subview. Made by the class's loadFromNib, or built by a nib that names the class.
class NibHostView : public kit::View {
public:
    // The nib's top view; nullptr when the nib did not load.
    const std::shared_ptr<kit::View>& view() const { return m_view; }

protected:
    NibHostView() : kit::View(QRectF()) {}

    // An owner table for a subclass's nib that already knows the `view` outlet.
    template<class Owner>
    static kit::NibOwnerClass<Owner> nibOwnerClass(const QString& className)
    {
        return kit::NibOwnerClass<Owner>(className).outlet(QStringLiteral("view"), &NibHostView::m_view);
    }

    // Loads the nib with this view (of class Owner) as the owner; false, with the reason logged, when the nib
    // is missing or refused.
    template<class Owner>
    bool loadNib(const QString& name, const kit::NibOwnerClass<Owner>& ownerClass)
    {
        auto owner = std::static_pointer_cast<Owner>(shared_from_this());
        return reportLoad(name, kit::Nib::load(name, owner, ownerClass));
    }
    // Adds `view` as a subview (nothing when the nib did not load).
    void addNibView();
    // The frame of `view`, or an empty frame without one: what loadFromNib gives the host.
    QRectF nibViewFrame() const;

    // The end of every loadFromNib: the host made, sent awakeFromNib and given its nib's frame.
    template<class T>
    static std::shared_ptr<T> finishLoading(std::shared_ptr<T> host)
    {
        host->awakeFromNib();
        host->setFrame(host->nibViewFrame());
        return host;
    }

private:
    static bool reportLoad(const QString& name, const kit::NibResult& result);

    std::shared_ptr<kit::View> m_view;
};
