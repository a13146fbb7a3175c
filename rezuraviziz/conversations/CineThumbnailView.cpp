/*
 * Builds a square thumbnail view from an image view inset by four points, with a stroke image laid
 * over it. The picture is filled from the shared image cache.
 */
#include "rezuraviziz/conversations/CineThumbnailView.h"

#include "platform/services/ImageCache.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/foundation/MivoLook.h"

std::shared_ptr<CineThumbnailView> CineThumbnailView::make(double ratio, const QUrl& imageUrl)
{
    // At ratio 1 the view is 45 points square and the picture 37 points square at (4, 4).
    const double side = 45 * ratio;
    auto view = std::shared_ptr<CineThumbnailView>(new CineThumbnailView(QRectF(0, 0, side, side)));
    const double inner = side - 8;
    view->m_cineThumbnail = kit::ImageView::make(QRectF((side - inner) / 2, (side - inner) / 2, inner, inner));
    view->m_cineThumbnail->setBackgroundColor(MivoGetLightGreyColor());
    view->m_cineThumbnail->setUserInteractionEnabled(true);
    // The stroke shares the picture's frame and is added after it, so it draws on top.
    view->m_cineStroke = kit::ImageView::make(view->m_cineThumbnail->frame());
    view->m_cineStroke->setImage(MivoResizableCenteredImage(kit::Image::named(QStringLiteral("FeedAssets/CineStroke.png"))));
    view->addSubview(view->m_cineThumbnail);
    view->addSubview(view->m_cineStroke);
    // Shown as it loads; setImageURL crops what it loads.
    if (imageUrl.isValid()) {
        view->m_imageUrl = imageUrl;
        services::ImageCache::shared().setImageWithURL(view->m_cineThumbnail, imageUrl, {});
    }
    return view;
}

void CineThumbnailView::setImageURL(const QUrl& url)
{
    m_imageUrl = url;
    std::weak_ptr<kit::ImageView> weakPicture = m_cineThumbnail;
    // The callback holds the image view weakly, so a view freed before loading ends is left alone;
    // a null image changes nothing.
    services::ImageCache::shared().setImageWithURL(m_cineThumbnail, url, {}, [weakPicture](const QImage& image, const QString&) {
        if (auto picture = weakPicture.lock(); picture && !image.isNull())
            cropImage(image, *picture);
    });
}

void CineThumbnailView::cropImage(const QImage& image, kit::ImageView& view)
{
    if (image.isNull())
        return;
    // The shorter side sets the square: a 300 by 200 image gives a 200-point square starting at
    // (50, 0).
    const int side = std::min(image.width(), image.height());
    const QImage square = MivoCropImage(image, (image.width() - side) / 2, (image.height() - side) / 2, side, side);
    view.setImage(kit::Image(square));
}
