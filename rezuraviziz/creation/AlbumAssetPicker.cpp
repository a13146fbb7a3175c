#include "rezuraviziz/creation/AlbumAssetPicker.h"

#include "platform/kit/Image.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>

std::shared_ptr<AlbumAssetPicker> AlbumAssetPicker::make(Kind kind, int selectionLimit)
{
    auto picker = std::shared_ptr<AlbumAssetPicker>(new AlbumAssetPicker());
    picker->m_kind = kind;
    picker->m_limit = std::max(1, selectionLimit);
    picker->setTitle(kind == Kind::Movies ? QStringLiteral("Import Movie")
                     : kind == Kind::Gifs ? QStringLiteral("IMPORT GIF")
                                          : QStringLiteral("IMPORT IMAGES"));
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
}

void AlbumAssetPicker::viewDidLoad()
{
    std::weak_ptr<AlbumAssetPicker> weak = std::static_pointer_cast<AlbumAssetPicker>(shared_from_this());
    auto cancel = MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(60), false, [weak] {
        if (auto self = weak.lock(); self && self->onCancel)
            self->onCancel();
    });
    if (m_kind == Kind::Photos)
        navigationItem().setLeftBarButtonItem(cancel);
    else
        navigationItem().setRightBarButtonItem(cancel);
    reload();
}

void AlbumAssetPicker::reload()
{
    m_assets.clear();
    m_selection.clear();
    const auto type = m_kind == Kind::Movies ? services::PhotoAsset::Type::Video : services::PhotoAsset::Type::Photo;
    for (const QString& album : services::PhotoAlbum::albumNames()) {
        auto list = services::PhotoAlbum::assets(album, type);
        std::reverse(list.begin(), list.end());
        for (const auto& asset : list) {
            // GIFs are the photos whose address ends in "GIF", in capitals.
            const bool gif = asset.url.contains(QStringLiteral("ext=GIF"));
            if ((m_kind == Kind::Gifs) == gif || m_kind == Kind::Movies)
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
        const QImage image = services::PhotoAlbum::thumbnail(m_assets[std::size_t(i)], 144);
        if (!image.isNull())
            thumbnail->setBackgroundImage(kit::Image(image, 2.0));
        thumbnail->addAction(kit::ControlEvent::TouchUpInside, [weak, i](kit::Control&) {
            if (auto self = weak.lock())
                self->didTapAsset(i);
        });
        m_gridView->addSubview(thumbnail);
        m_thumbnails.push_back(thumbnail);
    }
    m_gridView->setContentSize(QSizeF(width, rowHeight * ((m_assets.size() + 3) / 4)));
}

void AlbumAssetPicker::updateBar()
{
    if (m_countLabel) {
        const QString noun = m_kind == Kind::Movies ? QStringLiteral("Movies") : m_kind == Kind::Gifs ? QStringLiteral("Gifs") : QStringLiteral("Images");
        m_countLabel->setText(m_kind == Kind::Photos && !m_selection.empty()
                                  ? QStringLiteral("%1 Images Selected").arg(m_selection.size())
                                  : QStringLiteral("%1 %2").arg(m_assets.size()).arg(noun));
    }
    for (int i = 0; i < int(m_thumbnails.size()); ++i) {
        const bool ticked = std::find(m_selection.begin(), m_selection.end(), i) != m_selection.end();
        m_thumbnails[std::size_t(i)]->setBorderWidth(ticked ? 3 : 0);
        m_thumbnails[std::size_t(i)]->setBorderColor(MivoGetOrangeColor());
    }
    if (m_kind == Kind::Photos) {
        if (m_selection.empty()) {
            navigationItem().setRightBarButtonItem(nullptr);
        } else {
            std::weak_ptr<AlbumAssetPicker> weak = std::static_pointer_cast<AlbumAssetPicker>(shared_from_this());
            navigationItem().setRightBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(92), true, [weak] {
                if (auto self = weak.lock())
                    self->didTapNext();
            }));
        }
    }
}

void AlbumAssetPicker::didTapAsset(int index)
{
    if (index < 0 || index >= int(m_assets.size()))
        return;
    if (m_kind != Kind::Photos) {
        if (onPick)
            onPick({m_assets[std::size_t(index)]});
        return;
    }
    auto it = std::find(m_selection.begin(), m_selection.end(), index);
    if (it != m_selection.end())
        m_selection.erase(it);
    else if (int(m_selection.size()) < m_limit)
        m_selection.push_back(index);
    updateBar();
}

void AlbumAssetPicker::didTapNext()
{
    if (m_selection.empty() || !onPick)
        return;
    std::vector<services::PhotoAsset> picked;
    for (int index : m_selection)
        picked.push_back(m_assets[std::size_t(index)]);
    onPick(picked);
}
