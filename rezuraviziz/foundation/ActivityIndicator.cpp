/*
 * Builds a three-dot loading indicator inside the view its nib provides, and moves a light across
 * the dots while it animates. initialize makes three groups tagged 50 to 52, each holding two
 * stacked circles tagged 100 and 200. startAnimating fades the content in and starts a chain of
 * completion blocks on group 50; the last step of each group hands on to the next group.
 * stopAnimating clears the flag that the chain checks, removes the circles' animations and fades
 * the content out.
 */
#include "rezuraviziz/foundation/ActivityIndicator.h"

#include "platform/kit/Animation.h"

std::shared_ptr<ActivityIndicator> ActivityIndicator::loadFromNib()
{
    return finishLoading(std::shared_ptr<ActivityIndicator>(new ActivityIndicator()));
}

const kit::NibOwnerClass<ActivityIndicator>& ActivityIndicator::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<ActivityIndicator>(QStringLiteral("ActivityIndicator"));
    return table;
}

void ActivityIndicator::awakeFromNib()
{
    // initialize must follow loadNib because it builds into view(), and it stops early if view()
    // is still null.
    loadNib(QStringLiteral("ActivityIndicator"), nibOwnerClass());
    initialize();
    addNibView();
}

void ActivityIndicator::initialize()
{
    m_animating = false;
    setUserInteractionEnabled(false);
    if (!view())
        return;
    view()->setAlpha(0);
    view()->setUserInteractionEnabled(false);
    const kit::Image first = kit::Image::named(QStringLiteral("LoadCircle2.png"));
    const kit::Image second = kit::Image::named(QStringLiteral("LoadCircle3.png"));
    const double width = view()->bounds().width(), height = view()->bounds().height();
    // Each group is centred in one third of the width: for a width of 90 the centres fall at 15,
    // 45 and 75.
    for (int k = 0; k < 3; ++k) {
        auto group = kit::ImageView::make(QRectF(QPointF(0, 0), first.size()));
        group->setTag(50 + k);
        for (const auto& [tag, image] : {std::pair{100, first}, std::pair{200, second}}) {
            auto circle = kit::ImageView::make(QRectF(QPointF(0, 0), first.size()));
            circle->setImage(image);
            circle->setTag(tag);
            circle->setAlpha(0);
            group->addSubview(circle);
        }
        group->setCenter(QPointF(width / 6 + k * width / 3, height / 2));
        view()->addSubview(group);
    }
}

std::shared_ptr<kit::View> ActivityIndicator::dotGroup(int index) const
{
    return view() ? view()->viewWithTag(50 + index) : nullptr;
}

void ActivityIndicator::startAnimating()
{
    if (m_animating || !view())
        return;
    m_animating = true;
    auto content = view();
    kit::animate(fadeDuration, [content] { content->setAlpha(1); });
    animateIndicator(dotGroup(0));
}

void ActivityIndicator::stopAnimating()
{
    // The flag is cleared first, so a step that still completes finds m_animating false in
    // animateIndicator and the chain ends there.
    m_animating = false;
    if (!view())
        return;
    for (const auto& subview : view()->subviews()) {
        if (subview->tag() == 99)
            continue;
        for (int tag : {100, 200}) {
            if (auto circle = subview->viewWithTag(tag)) {
                circle->removeAllAnimations();
                circle->setAlpha(0);
            }
        }
    }
    auto content = view();
    kit::animate(fadeDuration, [content] { content->setAlpha(0); });
}

void ActivityIndicator::animateIndicator(const std::shared_ptr<kit::View>& group)
{
    if (!m_animating || !group)
        return;
    auto first = group->viewWithTag(100), second = group->viewWithTag(200);
    if (!first || !second)
        return;
    // Held weakly so a running chain does not keep the indicator alive. shared_from_this needs the
    // shared_ptr that loadFromNib creates.
    std::weak_ptr<ActivityIndicator> weak = std::static_pointer_cast<ActivityIndicator>(shared_from_this());
    kit::animate(stepDuration, [first] { first->setAlpha(1); }, [weak, group, first, second](bool finished) {
        if (!finished)
            return;
        kit::animate(stepDuration, [second] { second->setAlpha(1); }, [weak, group, first, second](bool finished) {
            // The first circle goes dark once the second has lit, even when that step was cut
            // short.
            first->setAlpha(0);
            if (!finished)
                return;
            kit::animate(stepDuration, [second] { second->setAlpha(0); }, [weak, group](bool finished) {
                auto self = weak.lock();
                if (!finished || !self || !self->view())
                    return;
                // The next tag wraps around: 50 gives 51, 51 gives 52, and 52 gives (3 % 3) + 50 =
                // 50. Each dot takes three steps of stepDuration, which is one second.
                self->animateIndicator(self->view()->viewWithTag((group->tag() - 49) % 3 + 50));
            });
        });
    });
}
