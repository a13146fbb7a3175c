#pragma once

#include "platform/kit/ImageView.h"
#include "platform/kit/View.h"

#include <QImage>
#include <QUrl>

#include <memory>

// A small square picture (a cine's thumbnail or a person's picture) cropped to its centre under a stroke.
class CineThumbnailView final : public kit::View {
public:
    // A view 45 * ratio points square; a picture at imageUrl is shown as it loads, uncropped.
    static std::shared_ptr<CineThumbnailView> make(double ratio, const QUrl& imageUrl = {});

    const std::shared_ptr<kit::ImageView>& cineThumbnail() const { return m_cineThumbnail; }
    const std::shared_ptr<kit::ImageView>& cineStroke() const { return m_cineStroke; }
    const QUrl& imageUrl() const { return m_imageUrl; }
    // Loads the picture at the URL; nothing changes when it does not load.
    void setImageURL(const QUrl& url);
    // The image's centred square into the image view.
    static void cropImage(const QImage& image, kit::ImageView& view);

private:
    explicit CineThumbnailView(const QRectF& frame) : kit::View(frame) {}

    std::shared_ptr<kit::ImageView> m_cineThumbnail;
    std::shared_ptr<kit::ImageView> m_cineStroke;
    QUrl m_imageUrl;
};
