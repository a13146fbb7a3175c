#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/TableViewCell.h"

#include <QFont>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The view a cell hosts: the view with tag 1 in its content view, or nullptr.
std::shared_ptr<kit::View> MivoNibView(kit::TableViewCell& cell);

// Runs block after the delay on the main loop (never within the call, even for 0); the block keeps what it
// captures alive until then.
base::TimerHandle MivoPerformBlockAfterDelay(std::function<void()> block, double delay);

// Shows text in font with the first occurrence of subtext (found without regard to case) in subtextFont.
void MivoSetTextWithSubtext(kit::AttributedLabel& label, const QString& text, const QFont& font, const QString& subtext,
                            const QFont& subtextFont);

// Sets the label's text and sweeps a light across it for ever: the label shows at half strength except under the
// picture "Mask.png", which slides from the label's left edge to its right edge every 2 s, and again. Setting the
// text this way again starts a new sweep.
void MivoSetTextWithChangeAnimation(kit::Label& label, const QString& text);

// A button showing image, sized to it, that calls action on touch-up inside.
std::shared_ptr<kit::Button> MivoButtonWithImage(const kit::Image& image, std::function<void()> action);

// The grey note a list shows in frame, centred, where a search or tag found nothing.
std::shared_ptr<kit::Label> MivoEmptyListLabel(const QRectF& frame, const QString& text);

// An image view that never takes touches: they go to the views behind it.
class InsensitiveImageView final : public kit::ImageView {
public:
    static std::shared_ptr<InsensitiveImageView> make(const QRectF& frame = {});
    bool pointInside(const QPointF&) const override { return false; }

private:
    explicit InsensitiveImageView(const QRectF& frame) : kit::ImageView(frame) {}
};

// Some element's objectId() equals that of object.
template<class List, class T>
bool MivoContainsObjectId(const List& list, const T& object)
{
    for (const auto& element : list) {
        if (element && element->objectId() == object.objectId())
            return true;
    }
    return false;
}

template<class T>
std::vector<T> MivoReverseArray(const std::vector<T>& array)
{
    return std::vector<T>(array.rbegin(), array.rend());
}

// A new set with oldMember replaced by newMember when the set holds oldMember; otherwise the set unchanged.
template<class T>
QSet<T> MivoReplaceInSet(const QSet<T>& set, const T& oldMember, const T& newMember)
{
    if (!set.contains(oldMember))
        return set;
    QSet<T> result = set;
    result.remove(oldMember);
    result.insert(newMember);
    return result;
}
