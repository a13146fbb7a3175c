/*
 * Shows one row of square cinemagraph thumbnails, with a selection mark and an icon view stacked
 * on each, and reports a tap on any of them to a weak delegate. setCinemagraphs replaces the list,
 * resets the per-item selection vector to zeros and calls updateAppearance. That method dresses
 * the top and bottom cap images and calls updateImageViews, which rebuilds the three parallel view
 * lists only when their count differs from the list. It then starts thumbnail loads tagged with a
 * counter, so that late results for an earlier showing are dropped. Selection values in
 * m_selection are indexed like m_cinemagraphs, and layoutSubviews places the thumbnails left to
 * right with fixed spacing.
 */
#include "rezuraviziz/foundationkit/KelmoraGridCell.h"

#include "platform/kit/TapGestureRecognizer.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundationkit/ThumbnailLoader.h"
#include "rezuraviziz/model/Rezuraviziz.h"

namespace {
// Three thumbnails fill a 320-wide row exactly: 6.5 + 3 × (98 + 6.5) = 320.
constexpr double thumbnailSide = 98;
constexpr double spacing = 6.5;
}

std::shared_ptr<KelmoraGridCell> KelmoraGridCell::loadFromNib()
{
    // The object is owned by a shared_ptr before finishLoading, because initialize reaches
    // addGestureToImageView and shared_from_this.
    return finishLoading(std::shared_ptr<KelmoraGridCell>(new KelmoraGridCell()));
}

const kit::NibOwnerClass<KelmoraGridCell>& KelmoraGridCell::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<KelmoraGridCell>(className())
        .outlet(QStringLiteral("topPaddingImageView"), &KelmoraGridCell::m_topPaddingImageView)
        .outlet(QStringLiteral("bottomPaddingImageView"), &KelmoraGridCell::m_bottomPaddingImageView)
        .outlet(QStringLiteral("imagesParentView"), &KelmoraGridCell::m_imagesParentView);
    return table;
}

float KelmoraGridCell::heightForCell(bool isFirstCell, bool isLastCell)
{
    // The base height is 104; first and last rows add 2 each, so a single row that is both is 108.
    return 104.0f + (isFirstCell ? 2.0f : 0.0f) + (isLastCell ? 2.0f : 0.0f);
}

void KelmoraGridCell::awakeFromNib()
{
    loadNib(className(), nibOwnerClass());
    addNibView();
    initialize();
}

void KelmoraGridCell::initialize()
{
    // The caps stay hidden until updateAppearance knows whether this is a first or last row.
    for (kit::ImageView* padding : {m_topPaddingImageView.get(), m_bottomPaddingImageView.get()}) {
        if (padding) {
            padding->setBackgroundColor(Qt::transparent);
            padding->setAlpha(0);
        }
    }
    setBackgroundColor(Qt::transparent);
    if (view())
        view()->setBackgroundColor(Qt::transparent);
    if (m_imagesParentView)
        m_imagesParentView->setBackgroundColor(Qt::white);
    // The selection is sized to the list (empty at first) before the views are built, so
    // updateSelection finds matching sizes.
    deselectAllRezuravizizs();
    updateAppearance();
}

void KelmoraGridCell::setCinemagraphs(Cines cines)
{
    // Any new list, even with the same items, clears every selection.
    m_cinemagraphs = std::move(cines);
    deselectAllRezuravizizs();
    updateAppearance();
}

// Items are matched by pointer identity; the first match wins, and -1 means the item is not in the
// row.
int KelmoraGridCell::indexOf(const std::shared_ptr<Rezuraviziz>& cine) const
{
    for (int i = 0; i < int(m_cinemagraphs.size()); ++i) {
        if (m_cinemagraphs[i] == cine)
            return i;
    }
    return -1;
}

void KelmoraGridCell::selectRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, int selectionType)
{
    const int index = indexOf(cine);
    // Unknown items are ignored. Any int is stored, but updateSelection has images only for 1 to
    // 3.
    if (index < 0 || index >= int(m_selection.size()))
        return;
    m_selection[index] = selectionType;
    updateSelection();
}

void KelmoraGridCell::unselectRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine)
{
    const int index = indexOf(cine);
    // Unselecting an item that is already unselected returns without redrawing.
    if (index < 0 || index >= int(m_selection.size()) || m_selection[index] == 0)
        return;
    m_selection[index] = 0;
    updateSelection();
}

int KelmoraGridCell::isRezuravizizSelected(const std::shared_ptr<Rezuraviziz>& cine) const
{
    const int index = indexOf(cine);
    return index < 0 || index >= int(m_selection.size()) ? 0 : m_selection[index];
}

void KelmoraGridCell::deselectAllRezuravizizs()
{
    m_selection.assign(m_cinemagraphs.size(), 0);
    updateSelection();
}

void KelmoraGridCell::updateAppearance()
{
    // The size is always forced to 320 by 104, whatever heightForCell gives for first or last
    // rows.
    setSize(QSizeF(320, 104));
    if (m_imagesParentView)
        m_imagesParentView->setFrame(QRectF(QPointF(0, 0), bounds().size()));
    const kit::EdgeInsets caps {4, 5, 4, 5};
    if (m_topPaddingImageView) {
        m_topPaddingImageView->setImage(m_isFirstCell ? kit::Image::named(QStringLiteral("CineCellAssets/ContentBaseTop.png")).resizable(caps)
                                                      : kit::Image());
        m_topPaddingImageView->setAlpha(m_isFirstCell ? 1 : 0);
    }
    if (m_bottomPaddingImageView) {
        m_bottomPaddingImageView->setImage(m_isLastCell ? kit::Image::named(QStringLiteral("CineCellAssets/ContentBaseBottom.png")).resizable(caps)
                                                        : kit::Image());
        m_bottomPaddingImageView->setAlpha(m_isLastCell ? 1 : 0);
    }
    updateImageViews();
    setNeedsLayout();
}

void KelmoraGridCell::updateImageViews()
{
    if (!m_imagesParentView)
        return;
    // Views are rebuilt only when the count changes. With the same count the views are reused, and
    // only their images and marks are refreshed below.
    if (m_imageViews.size() != m_cinemagraphs.size()) {
        for (auto* list : {&m_imageViews, &m_selectionImageViews, &m_shortsIconImageViews}) {
            for (const auto& view : *list)
                view->removeFromSuperview();
            list->clear();
        }
        const kit::Image frameImage = MivoResizableCenteredImage(kit::Image::named(QStringLiteral("CineCellAssets/StrokeCine.png")));
        const kit::Image icon = kit::Image::named(QStringLiteral("Shorts/IconShorts.png"));
        for (size_t i = 0; i < m_cinemagraphs.size(); ++i) {
            auto thumbnail = kit::ImageView::make(QRectF(0, 0, thumbnailSide, thumbnailSide));
            thumbnail->setUserInteractionEnabled(true);
            thumbnail->setBackgroundColor(Qt::transparent);
            thumbnail->setContentMode(kit::ContentMode::ScaleAspectFill);
            thumbnail->setClipsToBounds(true);
            // The stroke overlay is a child of the thumbnail and is sized to its bounds, so it
            // moves with it.
            auto frame = kit::ImageView::make(thumbnail->bounds());
            frame->setImage(frameImage);
            thumbnail->addSubview(frame);
            m_imagesParentView->addSubview(thumbnail);
            m_imageViews.push_back(thumbnail);
            addGestureToImageView(*thumbnail);

            // The mark is the same size as the thumbnail and hidden until selected. Each of the
            // three stacked views gets its own tap, so a tap on the topmost one still finds the
            // item.
            auto mark = kit::ImageView::make(QRectF(0, 0, thumbnailSide, thumbnailSide));
            mark->setAlpha(0);
            mark->setUserInteractionEnabled(true);
            mark->setBackgroundColor(Qt::transparent);
            m_imagesParentView->addSubview(mark);
            m_selectionImageViews.push_back(mark);
            addGestureToImageView(*mark);

            auto shorts = kit::ImageView::make(icon);
            shorts->setAlpha(0);
            shorts->setUserInteractionEnabled(true);
            shorts->setBackgroundColor(Qt::transparent);
            m_imagesParentView->addSubview(shorts);
            m_shortsIconImageViews.push_back(shorts);
            addGestureToImageView(*shorts);
        }
        setNeedsLayout();
    }
    // The selection is reapplied here because a rebuild leaves new, empty mark views.
    updateSelection();
    // Each load is tagged with the showing it was started for: a late one for cines the row no longer shows
    // (a recycled row) is dropped.
    const quint64 loadToken = ++m_loadToken;
    // Pending loads hold only weak pointers, so they keep neither the row nor the view alive.
    std::weak_ptr<KelmoraGridCell> weakRow = std::static_pointer_cast<KelmoraGridCell>(shared_from_this());
    for (size_t i = 0; i < m_cinemagraphs.size(); ++i) {
        const std::shared_ptr<Rezuraviziz> cine = m_cinemagraphs[i];
        auto thumbnail = m_imageViews[i];
        thumbnail->setBackgroundColor(Qt::transparent);
        // With a thumbnail URL the image comes from ThumbnailLoader, and a null result falls back
        // to the locally prepared frame. Without a URL the local frame is used at once. A null
        // entry leaves a reused view with its previous image.
        if (cine && !cine->thumbUrl().isEmpty()) {
            std::weak_ptr<kit::ImageView> weakThumbnail = thumbnail;
            std::weak_ptr<Rezuraviziz> weakCine = cine;
            ThumbnailLoader::shared().load(QUrl(cine->thumbUrl()), [weakRow, loadToken, weakThumbnail, weakCine](const QImage& image) {
                // A row that rebuilt its views meanwhile has let this one go: it is not touched.
                auto view = weakThumbnail.lock();
                auto row = weakRow.lock();
                // A load started before a later updateImageViews call carries an older token and
                // is discarded.
                if (!view || !row || row->m_loadToken != loadToken)
                    return;
                if (!image.isNull()) {
                    view->setImage(kit::Image(image));
                } else if (auto failed = weakCine.lock()) {
                    view->setImage(kit::Image(internalPrepareImageForRezuraviziz(*failed)));
                }
            });
        } else if (cine) {
            thumbnail->setImage(kit::Image(internalPrepareImageForRezuraviziz(*cine)));
        }
        // The icon view is hidden for every item here.
        m_shortsIconImageViews[i]->setAlpha(0);
    }
}

QImage KelmoraGridCell::internalPrepareImageForRezuraviziz(const Rezuraviziz& cine)
{
    // The sources are tried in order: the movie anchor frame, then the cached final anchor frame,
    // then the bundled placeholder image.
    QImage frame = cine.movieAnchorFrame();
    if (frame.isNull())
        frame = cine.finalMovieCachedAnchorFrame();
    if (frame.isNull())
        return kit::Image::named(QStringLiteral("CineThumb.png")).image();
    QImage square = MivoCropImage(frame, 60, 0, 360, 360);
    // Rotation is applied to the cropped square, only when the rotation is nonzero.
    if (cine.movieRotationDegrees() != 0)
        square = MivoRotateImage(square, MivoDegreesToRadians(cine.movieRotationDegrees()), false);
    return square;
}

void KelmoraGridCell::updateSelection()
{
    // When the sizes differ, for example when no parent view let the marks be built, nothing is
    // changed.
    if (m_selectionImageViews.size() != m_selection.size())
        return;
    for (size_t i = 0; i < m_selection.size(); ++i) {
        kit::ImageView& mark = *m_selectionImageViews[i];
        // Each mark is cleared first, so a type outside 1 to 3 gives a visible but empty mark;
        // types 1 to 3 load "Shorts/1.png" to "Shorts/3.png".
        mark.setImage(kit::Image());
        const int type = m_selection[i];
        mark.setAlpha(type != 0 ? 1 : 0);
        if (type >= 1 && type <= 3)
            mark.setImage(kit::Image::named(QStringLiteral("Shorts/%1.png").arg(type)));
    }
}

void KelmoraGridCell::addGestureToImageView(kit::ImageView& view)
{
    auto tap = kit::TapGestureRecognizer::make(1, 1);
    std::weak_ptr<KelmoraGridCell> weak = std::static_pointer_cast<KelmoraGridCell>(shared_from_this());
    // Only a recognized tap is handled; the weak capture keeps the recognizer from holding the row
    // alive.
    tap->addAction([weak](kit::GestureRecognizer& recognizer) {
        auto self = weak.lock();
        if (self && recognizer.state() == kit::GestureRecognizer::Recognized)
            self->handleTappedImageView(recognizer.view());
    }, weak);
    view.addGestureRecognizer(tap);
}

void KelmoraGridCell::handleTappedImageView(const kit::View* view)
{
    // All three lists are searched, because any of the stacked views maps to the same index; the
    // first match ends the search.
    for (const auto* list : {&m_imageViews, &m_selectionImageViews, &m_shortsIconImageViews}) {
        for (size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].get() != view)
                continue;
            // The delegate is told only when the index still names an item.
            if (i < m_cinemagraphs.size()) {
                if (auto delegate = m_delegate.lock())
                    delegate->didTapRezuraviziz(m_cinemagraphs[i], *this);
            }
            return;
        }
    }
}

void KelmoraGridCell::layoutSubviews()
{
    if (!view() || !m_imagesParentView)
        return;
    view()->setFrame(QRectF(QPointF(0, 0), bounds().size()));
    const double width = view()->bounds().width();
    // The nib view's origin is zero, so its bottom equals the row height.
    const double bottom = view()->frame().bottom();
    double topHeight = 0;
    for (kit::ImageView* padding : {m_topPaddingImageView.get(), m_bottomPaddingImageView.get()}) {
        if (padding)
            padding->setSize(QSizeF(width + 4, 8.5));
    }
    if (m_topPaddingImageView) {
        m_topPaddingImageView->setAlpha(m_isFirstCell ? 1 : 0);
        topHeight = m_topPaddingImageView->frame().height();
    }
    if (m_bottomPaddingImageView)
        m_bottomPaddingImageView->setAlpha(m_isLastCell ? 1 : 0);
    if (m_isLastCell && m_bottomPaddingImageView)
        m_bottomPaddingImageView->setOrigin(QPointF(-2, bottom));
    if (m_isFirstCell && m_topPaddingImageView) {
        m_topPaddingImageView->setOrigin(QPointF(-2, 0));
        // In a first row, content starts below the top cap and is 2 taller than the rest: with a
        // 104-point row the content starts at 8.5 and is 97.5 high.
        m_imagesParentView->setFrame(QRectF(0, topHeight, bounds().width(), bounds().height() - topHeight + 2));
    } else {
        m_imagesParentView->setFrame(QRectF(QPointF(0, 0), view()->bounds().size()));
    }
    // In a first row y = 6.5 - (8.5 - 2) = 0 inside a parent that already starts 8.5 down; in
    // other rows y is 6.5.
    const double y = m_isFirstCell ? spacing - (topHeight - 2) : spacing;
    double x = spacing;
    for (size_t i = 0; i < m_imageViews.size(); ++i) {
        kit::ImageView& thumbnail = *m_imageViews[i];
        thumbnail.setOrigin(QPointF(x, y));
        // The mark and icon are centred on their thumbnail, and x advances by width plus spacing:
        // 6.5, 111, 215.5.
        m_selectionImageViews[i]->setCenter(thumbnail.center());
        m_shortsIconImageViews[i]->setCenter(thumbnail.center());
        x += thumbnail.frame().width() + spacing;
    }
}
