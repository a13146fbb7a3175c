#pragma once

#include "rezuraviziz/foundation/NibHostView.h"

#include <memory>
#include <vector>

class BubbleSelectView;
class FeedInfo;

namespace kit {
class ImageView;
class Label;
}

class BubbleSelectViewDelegate {
public:
    virtual ~BubbleSelectViewDelegate() = default;
    virtual void bubbleSelectView(BubbleSelectView&, int /*didSelectIndex*/) {}
};

// A speech bubble listing the custom explore feeds, one line each, the selected one in white. A tap selects a
// line, tells the delegate and fades the bubble out; showing it again is the owner's work.
class BubbleSelectView final : public NibHostView {
public:
    using Feeds = std::vector<std::shared_ptr<FeedInfo>>;

    static std::shared_ptr<BubbleSelectView> loadFromNib();
    static const kit::NibOwnerClass<BubbleSelectView>& nibOwnerClass();
    void awakeFromNib() override;

    const Feeds& feeds() const { return m_feeds; }
    void setFeeds(Feeds feeds);
    int selectedFeedIndex() const { return m_selectedFeedIndex; }
    void setSelectedFeedIndex(int index);
    void setDelegate(std::weak_ptr<BubbleSelectViewDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::vector<std::shared_ptr<kit::Label>>& labels() const { return m_labels; }
    const std::vector<std::shared_ptr<kit::ImageView>>& separatorImageViews() const { return m_separatorImageViews; }
    kit::Label* selectedLabel() const;

    void updateFeeds();
    void updateAppearance();
    void hideBubbleAnimated(bool animated);
    void handleTappedLabel(int index);

protected:
    void layoutSubviews() override;

private:
    BubbleSelectView() = default;
    void initialize();

    Feeds m_feeds;
    std::weak_ptr<BubbleSelectViewDelegate> m_delegate;
    int m_selectedFeedIndex = 0;
    std::shared_ptr<kit::ImageView> m_imageView;
    std::vector<std::shared_ptr<kit::Label>> m_labels;
    std::vector<std::shared_ptr<kit::ImageView>> m_separatorImageViews;
};
