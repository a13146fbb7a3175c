#include "platform/kit/Animation.h"

#include "platform/base/Clock.h"
#include "platform/kit/View.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kit {

namespace detail {

using Completion = std::function<void(bool)>;

struct AnimationGroup {
    ~AnimationGroup();

    // The completion belongs to the timer that is to run it: it may hold the group's views, which hold the group,
    // so the group only refers to it. A timer dropped unrun (its clock replaced, its application gone) takes the
    // completion, and what it holds, with it.
    std::weak_ptr<Completion> completion;
    std::vector<std::weak_ptr<View>> views;
    int running = 0;           // property animations not yet interrupted
    bool counted = false;      // among the running groups
    bool finished = true;
    bool done = false;
    base::TimerHandle endTimer;
};

struct AnimationContext {
    double duration;
    double begin;
    AnimationCurve curve;
    std::shared_ptr<AnimationGroup> group;
};

namespace {

std::vector<AnimationContext>& contexts()
{
    static std::vector<AnimationContext> stack;
    return stack;
}

std::vector<bool>& transactions()
{
    static std::vector<bool> stack;
    return stack;
}

int& activeGroups()
{
    static int count = 0;
    return count;
}

void uncount(AnimationGroup& group)
{
    if (group.counted) {
        group.counted = false;
        --activeGroups();
    }
}

}

// A group whose timer was dropped unrun (its clock replaced, its application gone) no longer counts as running.
AnimationGroup::~AnimationGroup()
{
    uncount(*this);
}

namespace {

void complete(const std::shared_ptr<AnimationGroup>& group)
{
    if (group->done)
        return;
    group->done = true;
    group->endTimer.cancel();
    uncount(*group);
    // The completion runs once and then lets go of what it captured.
    const auto completion = group->completion.lock();
    group->completion.reset();
    if (completion && *completion) {
        const Completion run = std::move(*completion);
        *completion = nullptr;
        run(group->finished);
    }
}

double eased(AnimationCurve curve, double progress)
{
    // The platform's standard timing curves as cubic Béziers.
    static const auto make = [](double x1, double y1, double x2, double y2) {
        QEasingCurve easing(QEasingCurve::BezierSpline);
        easing.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
        return easing;
    };
    static const QEasingCurve easeInOut = make(0.42, 0, 0.58, 1);
    static const QEasingCurve easeIn = make(0.42, 0, 1, 1);
    static const QEasingCurve easeOut = make(0, 0, 0.58, 1);
    switch (curve) {
    case AnimationCurve::EaseInOut: return easeInOut.valueForProgress(progress);
    case AnimationCurve::EaseIn: return easeIn.valueForProgress(progress);
    case AnimationCurve::EaseOut: return easeOut.valueForProgress(progress);
    case AnimationCurve::Linear: break;
    }
    return progress;
}

double mix(double a, double b, double t) { return a + (b - a) * t; }

// An affine transform as translation, rotation, scale and shear, so rotations interpolate as turns.
struct Decomposed {
    double tx, ty, angle, sx, sy, shear;
};

Decomposed decompose(const QTransform& m)
{
    double a = m.m11(), b = m.m12(), c = m.m21(), d = m.m22();
    double sx = std::hypot(a, b);
    if (sx > 0) {
        a /= sx;
        b /= sx;
    }
    double shear = a * c + b * d;
    c -= a * shear;
    d -= b * shear;
    double sy = std::hypot(c, d);
    if (sy > 0) {
        c /= sy;
        d /= sy;
        shear /= sy;
    }
    if (a * d - b * c < 0) {
        sx = -sx;
        a = -a;
        b = -b;
    }
    return {m.dx(), m.dy(), std::atan2(b, a), sx, sy, shear};
}

QTransform recompose(const Decomposed& p)
{
    const double cs = std::cos(p.angle), sn = std::sin(p.angle);
    // rows: scale/shear first, then rotation, then translation (Qt maps row vectors)
    const double a = p.sx * cs, b = p.sx * sn;
    const double c = p.sy * (p.shear * cs - sn), d = p.sy * (p.shear * sn + cs);
    return QTransform(a, b, c, d, p.tx, p.ty);
}

QTransform mixTransforms(const QTransform& from, const QTransform& to, double t)
{
    Decomposed a = decompose(from), b = decompose(to);
    double delta = b.angle - a.angle;
    if (delta > std::numbers::pi)
        delta -= 2 * std::numbers::pi;
    else if (delta < -std::numbers::pi)
        delta += 2 * std::numbers::pi;
    return recompose({mix(a.tx, b.tx, t), mix(a.ty, b.ty, t), a.angle + delta * t, mix(a.sx, b.sx, t),
                      mix(a.sy, b.sy, t), mix(a.shear, b.shear, t)});
}

}

AnimatableValue interpolate(const AnimatableValue& from, const AnimatableValue& to, double t)
{
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    return std::visit([&](const auto& a) -> AnimatableValue {
        using T = std::decay_t<decltype(a)>;
        const T& b = std::get<T>(to);
        if constexpr (std::is_same_v<T, double>) {
            return mix(a, b, t);
        } else if constexpr (std::is_same_v<T, QPointF>) {
            return QPointF(mix(a.x(), b.x(), t), mix(a.y(), b.y(), t));
        } else if constexpr (std::is_same_v<T, QRectF>) {
            return QRectF(mix(a.x(), b.x(), t), mix(a.y(), b.y(), t), mix(a.width(), b.width(), t),
                          mix(a.height(), b.height(), t));
        } else if constexpr (std::is_same_v<T, QTransform>) {
            return mixTransforms(a, b, t);
        } else {
            return QColor::fromRgbF(float(mix(a.redF(), b.redF(), t)), float(mix(a.greenF(), b.greenF(), t)),
                                    float(mix(a.blueF(), b.blueF(), t)), float(mix(a.alphaF(), b.alphaF(), t)));
        }
    }, from);
}

AnimatableValue PropertyAnimation::valueAt(double time) const
{
    const double progress = duration > 0 ? std::clamp((time - begin) / duration, 0.0, 1.0) : 1.0;
    return interpolate(from, to, eased(curve, progress));
}

namespace {

// The animation block being run, or nullptr outside one or when actions are disabled.
const AnimationContext* currentAnimation()
{
    if (contexts().empty() || Transaction::actionsDisabled())
        return nullptr;
    return &contexts().back();
}

}

bool makeAnimation(AnimatableProperty property, const AnimatableValue& from, const AnimatableValue& to,
                   PropertyAnimation& animation)
{
    const AnimationContext* context = currentAnimation();
    if (!context || context->duration <= 0 || from == to)
        return false;
    animation = {property, from, to, context->begin, context->duration, context->curve, context->group};
    if (context->group->running++ == 0 && !context->group->counted) {
        context->group->counted = true;
        ++activeGroups();
    }
    return true;
}

void registerAnimatedView(AnimationGroup& group, std::weak_ptr<View> view)
{
    group.views.push_back(std::move(view));
}

void animationInterrupted(const std::shared_ptr<AnimationGroup>& group)
{
    --group->running;
    // A later change in the block being built replaces an earlier one; that is no interruption.
    for (const auto& context : contexts()) {
        if (context.group == group)
            return;
    }
    group->finished = false;
    if (group->running > 0 || group->done)
        return;
    // Nothing of the block runs any more; its completion hears of it after the interrupting code has run. The
    // completion is taken from the old timer before that timer, its only owner, is cancelled.
    auto keep = group->completion.lock();
    uncount(*group);
    group->endTimer.cancel();
    group->endTimer = base::after(0, [group, keep = std::move(keep)] { complete(group); });
}

void endGroup(const std::shared_ptr<AnimationGroup>& group)
{
    for (const auto& weak : group->views) {
        if (auto view = weak.lock())
            view->removeAnimationsOf(group.get());
    }
    complete(group);
}

}

void animate(double duration, const std::function<void()>& animations, std::function<void(bool finished)> completion)
{
    animate(duration, AnimationOptions{}, animations, std::move(completion));
}

void animate(double duration, const AnimationOptions& options, const std::function<void()>& animations,
             std::function<void(bool finished)> completion)
{
    auto group = std::make_shared<detail::AnimationGroup>();
    auto owned = completion ? std::make_shared<detail::Completion>(std::move(completion)) : nullptr;
    group->completion = owned;
    detail::contexts().push_back({std::max(0.0, duration), base::now() + std::max(0.0, options.delay), options.curve, group});
    if (animations)
        animations();
    detail::contexts().pop_back();
    const double delay = group->running > 0 ? std::max(0.0, options.delay) + std::max(0.0, duration) : 0.0;
    group->endTimer = base::after(delay, [group, keep = std::move(owned)] { detail::endGroup(group); });
}

bool hasRunningAnimations()
{
    return detail::activeGroups() > 0;
}

Transaction::Transaction()
{
    auto& stack = detail::transactions();
    stack.push_back(!stack.empty() && stack.back());
}

Transaction::~Transaction()
{
    detail::transactions().pop_back();
}

void Transaction::setDisableActions(bool disable)
{
    detail::transactions().back() = disable;
}

bool Transaction::actionsDisabled()
{
    const auto& stack = detail::transactions();
    return !stack.empty() && stack.back();
}

}
