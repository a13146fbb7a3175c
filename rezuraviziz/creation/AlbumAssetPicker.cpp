#include "rezuraviziz/creation/AlbumAssetPicker.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/Image.h"
#include "platform/media/ThumbnailGenerator.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/ScreenRootView.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kThumbnailSide = 144;   // pixels: the 72-point thumbnail at twice the scale

// The picture of one album entry, cropped to a centred square: a movie's first frame as it is shown (turned by
// its display transform), a photo's own picture. Null when the file cannot be read. Runs off the main thread.
QImage thumbnailOf(const services::PhotoAsset& asset)
{
    if (asset.type != services::PhotoAsset::Type::Video)
        return services::PhotoAlbum::thumbnail(asset, kThumbnailSide);
    media::MediaError error;
    auto generator = media::ThumbnailGenerator::open(asset.path, &error);
    if (!generator)
        return {};
    const QImage frame = generator->frameAt(media::MediaTime::zero()).toImage();
    if (frame.isNull())
        return {};
    const QImage upright = MivoImageTurnedByDisplayTransform(frame, generator->info().transform);
    const QImage scaled = upright.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - kThumbnailSide) / 2, (scaled.height() - kThumbnailSide) / 2, kThumbnailSide, kThumbnailSide);
}

}

AlbumAssetPicker::~AlbumAssetPicker()
{
    if (m_thumbnailsDropped)
        m_thumbnailsDropped->store(true);
}

double AlbumAssetPicker::videoMaximumDuration()
{
    return MivoIsVerySlowDevice() ? 10.0 : 15.0;
}

std::shared_ptr<AlbumAssetPicker> AlbumAssetPicker::make(Kind kind)
{
    auto picker = std::shared_ptr<AlbumAssetPicker>(new AlbumAssetPicker());
    picker->m_kind = kind;
    picker->setTitle(kind == Kind::Movies ? QStringLiteral("Import Movie")
                     : kind == Kind::Gifs ? QStringLiteral("IMPORT GIF")
                                          : QStringLiteral("Photos"));
    return picker;
}

const kit::NibOwnerClass<AlbumAssetPicker>& AlbumAssetPicker::nibOwnerClass()
{
    static const auto table = kit::NibOwnerClass<AlbumAssetPicker>(QStringLiteral("AlbumAssetPicker"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("gridView"), &AlbumAssetPicker::m_gridView)
                                  .outlet(QStringLiteral("countLabel"), &AlbumAssetPicker::m_countLabel);
    return table;
}

void AlbumAssetPicker::loadView()
{
    QString error;
    if (!loadViewFromNib(QStringLiteral("AlbumAssetPicker"), nibOwnerClass(), &error)) {
        qWarning("AlbumAssetPicker: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 436)));
    }
    // The grid and the count line follow the size the navigation controller gives the screen.
    std::weak_ptr<AlbumAssetPicker> weak = std::static_pointer_cast<AlbumAssetPicker>(shared_from_this());
    setView(MivoMakeRootLaidOutBy(*view(), {m_gridView, m_countLabel}, [weak] {
        if (auto self = weak.lock())
            self->layoutScreen();
    }));
}

void AlbumAssetPicker::viewDidLoad()
{
    std::weak_ptr<AlbumAssetPicker> weak = std::static_pointer_cast<AlbumAssetPicker>(shared_from_this());
    auto cancel = MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(60), false, [weak] {
        if (auto self = weak.lock(); self && self->onCancel)
            self->onCancel();
    });
    navigationItem().setRightBarButtonItem(cancel);
    reload();
}

void AlbumAssetPicker::viewWillAppear(bool) { layoutScreen(); }

// The grid fills the screen above the count line. The screen keeps the height its navigation controller gives it,
// so the count line stays in sight under a bar of any height.
void AlbumAssetPicker::layoutScreen()
{
    const QRectF bounds = view()->bounds();
    if (m_countLabel) {
        const double line = m_countLabel->frame().height();
        m_countLabel->setFrame(QRectF(0, bounds.height() - line, bounds.width(), line));
        m_countLabel->setBackgroundColor(Qt::white);
        m_countLabel->setFont(MivoGetMediumFont(15));
        m_countLabel->setTextColor(MivoGetDarkGreyColor());
    }
    if (m_gridView) {
        const double top = m_countLabel ? m_countLabel->frame().top() : bounds.height();
        // The rows depend on the width alone.
        const bool widthChanged = m_gridView->frame().width() != bounds.width();
        m_gridView->setFrame(QRectF(0, 0, bounds.width(), top));
        if (widthChanged)
            layoutGrid();
    }
}

void AlbumAssetPicker::reload()
{
    m_assets.clear();
    const auto type = m_kind == Kind::Movies ? services::PhotoAsset::Type::Video : services::PhotoAsset::Type::Photo;
    for (const QString& album : services::PhotoAlbum::albumNames()) {
        auto list = services::PhotoAlbum::assets(album, type);
        // The GIF screen lists each album in the library's order, oldest first; the movie and photo pickers show
        // the newest first.
        if (m_kind != Kind::Gifs)
            std::reverse(list.begin(), list.end());
        for (const auto& asset : list) {
            // GIFs are the photos whose address ends in "GIF", in capitals.
            const bool gif = asset.url.contains(QStringLiteral("ext=GIF"));
            if (m_kind == Kind::Movies || (m_kind == Kind::Gifs) == gif)
                m_assets.push_back(asset);
        }
    }
    layoutGrid();
    updateBar();
}

void AlbumAssetPicker::layoutGrid()
{
    if (!m_gridView)
        return;
    for (const auto& thumbnail : m_thumbnails)
        thumbnail->removeFromSuperview();
    m_thumbnails.clear();
    const double width = m_gridView->bounds().width();
    const double gap = (width - 288) / 5;
    const double rowHeight = gap + 72;
    std::weak_ptr<AlbumAssetPicker> weak = std::static_pointer_cast<AlbumAssetPicker>(shared_from_this());
    for (int i = 0; i < int(m_assets.size()); ++i) {
        const int row = i / 4, column = i % 4;
        auto thumbnail = kit::Button::make(QRectF(gap + (gap + 72) * column, row * rowHeight + gap / 2, 72, 72));
        thumbnail->setBackgroundColor(QColor(60, 60, 60));
        thumbnail->setClipsToBounds(true);
        thumbnail->addAction(kit::ControlEvent::TouchUpInside, [weak, i](kit::Control&) {
            if (auto self = weak.lock())
                self->didTapAsset(i);
        });
        m_gridView->addSubview(thumbnail);
        m_thumbnails.push_back(thumbnail);
    }
    m_gridView->setContentSize(QSizeF(width, rowHeight * ((m_assets.size() + 3) / 4)));
    loadThumbnails();
}

// Decoding a movie's first frame or a large photo takes a while, so the pictures are made off the main thread,
// one after another in grid order, and each is shown as soon as it is ready.
void AlbumAssetPicker::loadThumbnails()
{
    if (m_thumbnailsDropped)
        m_thumbnailsDropped->store(true);
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    m_thumbnailsDropped = dropped;
    std::weak_ptr<AlbumAssetPicker> weak = std::static_pointer_cast<AlbumAssetPicker>(shared_from_this());
    base::dispatchGlobal([weak, dropped, assets = m_assets] {
        for (std::size_t i = 0; i < assets.size() && !dropped->load(); ++i) {
            QImage image = thumbnailOf(assets[i]);
            if (image.isNull())
                continue;
            base::dispatchMain([weak, dropped, i, image = std::move(image)] {
                auto self = weak.lock();
                if (!self || dropped->load() || i >= self->m_thumbnails.size())
                    return;
                self->m_thumbnails[i]->setBackgroundImage(kit::Image(image, 2.0));
            });
        }
    });
}

void AlbumAssetPicker::updateBar()
{
    if (m_countLabel)
        m_countLabel->setText(QStringLiteral("%1 %2").arg(m_assets.size()).arg(m_kind == Kind::Movies ? QStringLiteral("Movies")
                                                                        : m_kind == Kind::Gifs ? QStringLiteral("Gifs")
                                                                                               : QStringLiteral("Photos")));
}

void AlbumAssetPicker::didTapAsset(int index)
{
    if (index >= 0 && index < int(m_assets.size()) && onPick)
        onPick({m_assets[std::size_t(index)]});
}
