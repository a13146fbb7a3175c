#include "fuzz/FuzzTarget.h"

#include "platform/kit/Nib.h"

namespace {

// An owner with every outlet and action a nib may name.
class AcceptingBinder final : public kit::NibBinder {
public:
    QString ownerClassName() const override { return QStringLiteral("FuzzOwner"); }
    QString checkOutlet(const QString&, const std::shared_ptr<kit::View>&) const override { return {}; }
    bool hasAction(const QString&) const override { return true; }
    void bindOutlet(const QString&, const std::shared_ptr<kit::View>&) override {}
    void bindAction(const QString& name, kit::Control& control, kit::ControlEvents events) override
    {
        control.addAction(events, [](kit::Control&) {}, {}, name);
    }
};

}

// A nib file, loaded with an owner that takes every outlet and action, and its views laid out.
KELMORA_FUZZ_TARGET(nib)
{
    AcceptingBinder binder;
    const kit::NibResult result = kit::Nib::loadData(fuzz::bytes(data, size), &binder);
    for (const auto& view : result.views)
        view->layoutIfNeeded();
}
