#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <memory>
#include <variant>

namespace kit {

class View;

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

struct AnimationOptions {
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
};

// Animates the changes that `animations` makes to views' frame, center, bounds, alpha, transform and background
// colour over `duration` seconds of the clock. The views hold their new values at once; painting shows the
// values in between. completion runs on the main thread after the animations end, with finished false when one
// of them was interrupted (the same property set again, animated or not, or the animations removed). A change
// starts from what is shown at that moment.
void animate(double duration, const std::function<void()>& animations,
             std::function<void(bool finished)> completion = {});
void animate(double duration, const AnimationOptions& options, const std::function<void()>& animations,
             std::function<void(bool finished)> completion = {});

// True while any animation is in flight (a window shown on a desktop keeps repainting).
bool hasRunningAnimations();

// A scope of changes. With actions disabled, changes inside it take effect at once, even inside an animation
// block. Transactions nest; an inner one starts with the outer one's setting.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void setDisableActions(bool disable);
    static bool actionsDisabled();
};

namespace detail {

enum class AnimatableProperty { Center, Bounds, Alpha, Transform, BackgroundColor };
using AnimatableValue = std::variant<double, QPointF, QRectF, QTransform, QColor>;

struct AnimationGroup;

struct PropertyAnimation {
    AnimatableProperty property;
    AnimatableValue from;
    AnimatableValue to;
    double begin;
    double duration;
    AnimationCurve curve;
    std::shared_ptr<AnimationGroup> group;

    AnimatableValue valueAt(double time) const;
};

// Makes an animation of property from -> to in the current block, or returns false when changes are immediate.
bool makeAnimation(AnimatableProperty property, const AnimatableValue& from, const AnimatableValue& to,
                   PropertyAnimation& animation);
void registerAnimatedView(AnimationGroup& group, std::weak_ptr<View> view);
// An animation of the group stopped before its end.
void animationInterrupted(const std::shared_ptr<AnimationGroup>& group);
// The group's time is up: its animations leave their views and its completion runs.
void endGroup(const std::shared_ptr<AnimationGroup>& group);

AnimatableValue interpolate(const AnimatableValue& from, const AnimatableValue& to, double progress);

}

}
