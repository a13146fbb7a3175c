#pragma once

#include "platform/kit/Image.h"
#include "platform/kit/View.h"

namespace kit {

// Shows an image in its bounds as its content mode says; a resizable image fills the bounds by its caps.
// Image views take no touches unless told to.
class ImageView : public View {
public:
    static std::shared_ptr<ImageView> make(const QRectF& frame = {});
    // Sized to the image.
    static std::shared_ptr<ImageView> make(const Image& image);

    const Image& image() const { return m_image; }
    void setImage(const Image& image);
    const Image& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(const Image& image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    QSizeF sizeThatFits(const QSizeF& size) const override;

    // Where an image of size lands in rect under mode.
    static QRectF placement(const QSizeF& size, const QRectF& rect, ContentMode mode);

protected:
    explicit ImageView(const QRectF& frame);

    void draw(QPainter& painter, const QRectF& rect) override;

private:
    Image m_image;
    Image m_highlightedImage;
    bool m_highlighted = false;
};

}
