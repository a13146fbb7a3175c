#pragma once

#include "platform/kit/Image.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/View.h"

namespace kit {

// A bar that fills from the left with progress from 0 to 1; drawn in tint colours, or with a resizable track
// and progress image when given.
class ProgressView : public View {
public:
    static std::shared_ptr<ProgressView> make(const QRectF& frame = {});

    double progress() const { return m_progress; }
    void setProgress(double progress, bool animated = false);
    void setProgressTintColor(const QColor& color);
    void setTrackTintColor(const QColor& color);
    void setProgressImage(const Image& image);
    void setTrackImage(const Image& image);

    QSizeF sizeThatFits(const QSizeF& size) const override;

protected:
    explicit ProgressView(const QRectF& frame);

    void layoutSubviews() override;

private:
    void placeFill();

    double m_progress = 0;
    std::shared_ptr<ImageView> m_track;
    std::shared_ptr<ImageView> m_fill;
};

}
