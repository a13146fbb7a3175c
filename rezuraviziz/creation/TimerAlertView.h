/*
 * Declares the nib-backed banner: a pair of factories that both end in loadFromNib, the outlet
 * table, an on/off flag, and the calls that show and dismiss it.
 */
#pragma once

#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <memory>

// A small "Quick Capture" banner that drops into the top of a view and fades away again.
class TimerAlertView final : public NibHostView {
public:
    // Same as loadFromNib.
    static std::shared_ptr<TimerAlertView> timerAlertView() { return loadFromNib(); }
    static std::shared_ptr<TimerAlertView> loadFromNib();
    static const kit::NibOwnerClass<TimerAlertView>& nibOwnerClass();
    void awakeFromNib() override;

    bool onState() const { return m_onState; }
    void setOnState(bool on);
    void updateAppearance();
    void showInView(const std::shared_ptr<kit::View>& host);
    void dismiss();
    std::shared_ptr<kit::Label> label() const { return m_label.lock(); }

private:
    TimerAlertView() = default;

    // Bound by the nib's outlet table; each one is empty until awakeFromNib loads the nib.
    std::weak_ptr<kit::ImageView> m_bgView;
    std::weak_ptr<kit::Label> m_label;
    std::weak_ptr<kit::ImageView> m_imageView;
    bool m_onState = false;
};
