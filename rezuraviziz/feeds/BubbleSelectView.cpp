/*
 * Builds the feed-picking bubble from a nib and the feeds hooks. initialize reads the custom feeds
 * and selects the default one. updateFeeds rebuilds one label per feed, with a separator between
 * neighbours, and sizes the bubble; layoutSubviews then stacks them. The selection is an index
 * into both m_feeds and m_labels, which updateFeeds keeps the same length, and updateAppearance
 * colours only the label at that index white. Taps reach handleTappedLabel through weak pointers,
 * so a bubble released before a tap or before its fade ends is left untouched.
 */
#include "rezuraviziz/feeds/BubbleSelectView.h"

#include "platform/kit/Animation.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/FeedInfo.h"

#include <algorithm>

namespace {

// Finds the default feed by comparing shared pointers. Answers -1 when there is no lookup hook,
// when the hook returns null, or when that feed is not in the list.
int indexOfDefaultFeed(const BubbleSelectView::Feeds& feeds)
{
    const auto& lookup = MivoFeedsHooks().defaultCustomFeed;
    const auto feed = lookup ? lookup() : nullptr;
    const auto at = std::find(feeds.begin(), feeds.end(), feed);
    return feed && at != feeds.end() ? int(at - feeds.begin()) : -1;
}

}

std::shared_ptr<BubbleSelectView> BubbleSelectView::loadFromNib()
{
    return finishLoading(std::shared_ptr<BubbleSelectView>(new BubbleSelectView()));
}

const kit::NibOwnerClass<BubbleSelectView>& BubbleSelectView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<BubbleSelectView>(QStringLiteral("BubbleSelectView"))
                                  .outlet(QStringLiteral("imageView"), &BubbleSelectView::m_imageView);
    return table;
}

void BubbleSelectView::awakeFromNib()
{
    // The nib is loaded before initialize because updateFeeds needs view() to exist before it can
    // add any labels.
    loadNib(QStringLiteral("BubbleSelectView"), nibOwnerClass());
    initialize();
    addNibView();
}

void BubbleSelectView::initialize()
{
    setBackgroundColor(Qt::transparent);
    if (view())
        view()->setBackgroundColor(Qt::transparent);
    const auto& custom = MivoFeedsHooks().customFeeds;
    m_feeds = custom ? custom() : Feeds();
    const int index = indexOfDefaultFeed(m_feeds);
    // An index outside the list, including -1 for no default, falls back to 0. With no feeds the
    // index is still 0, and selectedLabel then answers null.
    m_selectedFeedIndex = index >= 0 && index < int(m_feeds.size()) ? index : 0;
    updateFeeds();
    updateAppearance();
}

void BubbleSelectView::setSelectedFeedIndex(int index)
{
    const int old = std::exchange(m_selectedFeedIndex, index);
    if (old != index)
        updateAppearance();
}

void BubbleSelectView::setFeeds(Feeds feeds)
{
    m_feeds = std::move(feeds);
    const int index = indexOfDefaultFeed(m_feeds);
    // Unlike initialize, a missing default keeps the current index. That index may now lie past
    // the end of the new list, which selectedLabel and handleTappedLabel both check for.
    if (index >= 0 && index != m_selectedFeedIndex)
        m_selectedFeedIndex = index;
    updateFeeds();
    updateAppearance();
    setNeedsLayout();
}

kit::Label* BubbleSelectView::selectedLabel() const
{
    return m_selectedFeedIndex >= 0 && m_selectedFeedIndex < int(m_labels.size()) ? m_labels[size_t(m_selectedFeedIndex)].get() : nullptr;
}

void BubbleSelectView::updateFeeds()
{
    for (const auto& label : m_labels)
        label->removeFromSuperview();
    for (const auto& separator : m_separatorImageViews)
        separator->removeFromSuperview();
    m_labels.clear();
    m_separatorImageViews.clear();
    if (!view())
        return;
    // The recognizers capture the bubble weakly, so a label's tap never keeps the bubble alive.
    std::weak_ptr<BubbleSelectView> weak = std::static_pointer_cast<BubbleSelectView>(shared_from_this());
    for (size_t i = 0; i < m_feeds.size(); ++i) {
        auto label = kit::Label::make(QRectF(0, 0, 157, 40));
        label->setText(m_feeds[i] ? m_feeds[i]->feedDisplayName() : QString());
        label->setFont(MivoGetBoldFont(16));
        label->setNumberOfLines(1);
        label->setBackgroundColor(Qt::transparent);
        label->setUserInteractionEnabled(true);
        auto tap = kit::TapGestureRecognizer::make(1, 1);
        const int index = int(i);
        tap->addAction([weak, index](kit::GestureRecognizer&) {
            if (auto self = weak.lock())
                self->handleTappedLabel(index);
        });
        label->addGestureRecognizer(tap);
        view()->addSubview(label);
        m_labels.push_back(label);
        // Separators go only between lines, so n feeds give n - 1 separators.
        if (i + 1 < m_feeds.size()) {
            auto separator = kit::ImageView::make(QRectF(0, 0, 178, 2));
            separator->setImage(kit::Image::named(QStringLiteral("fliters_separator.png")));
            view()->addSubview(separator);
            m_separatorImageViews.push_back(separator);
        }
    }
    // Each line takes 42 points, a 40-point label plus a 2-point separator, and 26 more are added
    // as padding. Three feeds give 3 * 42 + 26 = 152. A bubble with no width yet takes the nib
    // view's width.
    const double height = double(m_feeds.size()) * 42 + 26;
    setFrame(QRectF(frame().topLeft(), QSizeF(frame().width() > 0 ? frame().width() : view()->frame().width(), height)));
    // The nib's view keeps the same height, so a newly loaded bubble takes it as its frame.
    view()->setFrame(QRectF(view()->frame().topLeft(), QSizeF(view()->frame().width(), height)));
}

void BubbleSelectView::updateAppearance()
{
    const QColor grey = QColor::fromRgbF(168 / 255.0f, 168 / 255.0f, 168 / 255.0f, 1);
    for (const auto& label : m_labels)
        label->setTextColor(grey);
    if (auto* selected = selectedLabel())
        selected->setTextColor(Qt::white);
}

void BubbleSelectView::layoutSubviews()
{
    NibHostView::layoutSubviews();
    const double height = bounds().height();
    if (view())
        view()->setFrame(QRectF(view()->frame().topLeft(), QSizeF(view()->frame().width(), height)));
    if (m_imageView)
        m_imageView->setFrame(QRectF(m_imageView->frame().topLeft(), QSizeF(m_imageView->frame().width(), height)));
    // Lines stack from y = 5 at x = 13, with each separator at x = 1 under its label. At the sizes
    // made in updateFeeds, label i starts at 5 + 42 * i.
    double y = 5;
    for (size_t i = 0; i < m_labels.size(); ++i) {
        auto& label = m_labels[i];
        label->setFrame(QRectF(QPointF(13, y), label->frame().size()));
        if (i < m_separatorImageViews.size()) {
            auto& separator = m_separatorImageViews[i];
            separator->setFrame(QRectF(QPointF(1, label->frame().bottom()), separator->frame().size()));
            y = separator->frame().bottom();
        } else {
            y = label->frame().bottom();
        }
    }
}

void BubbleSelectView::handleTappedLabel(int index)
{
    // A tap on the line already selected, or on an index no longer shown, tells no one but still
    // hides the bubble.
    if (index >= 0 && index < int(m_labels.size()) && index != m_selectedFeedIndex) {
        setSelectedFeedIndex(index);
        if (auto d = m_delegate.lock())
            d->bubbleSelectView(*this, index);
    }
    hideBubbleAnimated(true);
}

void BubbleSelectView::hideBubbleAnimated(bool animated)
{
    // A bubble that is already hidden or fully transparent starts no animation. Otherwise alpha
    // goes to 0 over 0.35 seconds, or at once, and the bubble is hidden only in the completion.
    if (isHidden() || alpha() == 0)
        return;
    std::weak_ptr<BubbleSelectView> weak = std::static_pointer_cast<BubbleSelectView>(shared_from_this());
    kit::animate(animated ? 0.35 : 0.0, [weak] {
        if (auto self = weak.lock())
            self->setAlpha(0);
    }, [weak](bool) {
        if (auto self = weak.lock())
            self->setHidden(true);
    });
}
