#pragma once

#include "platform/kit/ImageView.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <atomic>

// Three dots in a row that light up one after the other, one second each; it fades in when started, fades
// out when stopped, and never takes touches.
class ActivityIndicator final : public NibHostView {
public:
    static constexpr double fadeDuration = 0.5;
    static constexpr double stepDuration = 1.0 / 3;

    static std::shared_ptr<ActivityIndicator> loadFromNib();
    static const kit::NibOwnerClass<ActivityIndicator>& nibOwnerClass();

    void awakeFromNib() override;
    void startAnimating();
    void stopAnimating();
    bool animating() const { return m_animating; }

    // The dot groups (tags 50, 51, 52) and their circle views (tags 100 and 200).
    std::shared_ptr<kit::View> dotGroup(int index) const;

private:
    ActivityIndicator() = default;
    void initialize();
    void animateIndicator(const std::shared_ptr<kit::View>& group);

    std::atomic<bool> m_animating = false;
};
