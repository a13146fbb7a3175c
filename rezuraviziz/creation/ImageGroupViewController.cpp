/*
 * Shows one album's photos in ImageGrid rows and edits the import screen's shared PhotoSelection
 * in place. selectedIndexSets[groupIndex] holds this album's picked photo indexes, and
 * selectedIndexPaths holds every pick over all albums in pick order, with the photo as row and the
 * album as section; each change keeps both in step. A tap redraws only its own thumbnail, found
 * through weak references recorded as rows are built, while bulk changes reload the table. Every
 * change then refreshes the Select All title and the Done button, and Back and Done are handed to
 * the delegate.
 */
#include "rezuraviziz/creation/ImageGroupViewController.h"

#include "platform/kit/Image.h"
#include "platform/kit/NavigationItem.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <QFontMetricsF>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcImageGroup, "kelmora.creation.album")

// ---- ImageThumbnail ----

std::shared_ptr<ImageThumbnail> ImageThumbnail::make(const QRectF& frame)
{
    // Plain new because the constructor is private, which std::make_shared cannot reach.
    auto thumbnail = std::shared_ptr<ImageThumbnail>(new ImageThumbnail(frame));
    // The highlight overlay covers the whole thumbnail and stays hidden until the photo is
    // selected.
    thumbnail->m_checkView = kit::ImageView::make(kit::Image::named(QStringLiteral("InvitePhotoFrameHighlight.png")));
    thumbnail->m_checkView->setFrame(QRectF(QPointF(0, 0), frame.size()));
    thumbnail->m_checkView->setHidden(true);
    thumbnail->addSubview(thumbnail->m_checkView);
    return thumbnail;
}

void ImageThumbnail::setSelected(bool selected)
{
    m_isSelected = selected;
    m_checkView->setHidden(!selected);
    // Raises the overlay above any subview added since make and refits it to the current bounds,
    // so the highlight always covers the picture.
    bringSubviewToFront(m_checkView.get());
    m_checkView->setFrame(bounds());
}

// ---- ImageGroupViewController ----

std::shared_ptr<ImageGroupViewController> ImageGroupViewController::make(const QString& groupName, int groupIndex,
                                                                         std::vector<std::shared_ptr<PhotoAsset>> assets,
                                                                         std::shared_ptr<PhotoSelection> selection)
{
    auto picker = std::shared_ptr<ImageGroupViewController>(new ImageGroupViewController());
    picker->m_groupName = groupName;
    picker->m_groupIndex = groupIndex;
    picker->m_assets = std::move(assets);
    // Without a shared selection the picker gets its own empty one, so its picks reach no other
    // screen.
    picker->m_selection = selection ? std::move(selection) : std::make_shared<PhotoSelection>();
    // Grows the per-album sets so that indexing by groupIndex is in range everywhere else. For
    // example, groupIndex 3 with two sets grows them to four; the sets never shrink.
    if (int(picker->m_selection->selectedIndexSets.size()) <= groupIndex)
        picker->m_selection->selectedIndexSets.resize(std::size_t(groupIndex + 1));
    return picker;
}

std::shared_ptr<ImageGroupViewController> ImageGroupViewController::self()
{
    // Needs the object to be owned by a shared_ptr, as make ensures; it cannot be called from the
    // constructor.
    return std::static_pointer_cast<ImageGroupViewController>(shared_from_this());
}

const kit::NibOwnerClass<ImageGroupViewController>& ImageGroupViewController::nibOwnerClass()
{
    // Built once per run; it maps the nib's "tableView" outlet onto m_tableView, on top of the
    // base controller's outlets.
    static const kit::NibOwnerClass<ImageGroupViewController> table =
        kit::NibOwnerClass<ImageGroupViewController>(QStringLiteral("ImageGroupViewController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("tableView"), &ImageGroupViewController::m_tableView);
    return table;
}

void ImageGroupViewController::loadView()
{
    QString error;
    if (!loadViewFromNib(QStringLiteral("ImageGroupViewController"), nibOwnerClass(), &error)) {
        qCWarning(lcImageGroup) << "the album picker's nib cannot be loaded:" << error;
        // When the nib fails, a bare 320 by 416 view stands in.
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    // Makes a table when the nib gave none, including after the fallback, so later code can assume
    // m_tableView is set.
    if (!m_tableView) {
        m_tableView = kit::TableView::make(view()->bounds());
        view()->addSubview(m_tableView);
    }
}

void ImageGroupViewController::viewDidLoad()
{
    navigationItem().setTitle(QStringLiteral("IMPORT IMAGES"));
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    m_tableView->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self()));
    m_tableView->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self()));
    m_tableView->setContentInset(kit::EdgeInsets{0, 0, 50, 0});

    const kit::Image background = kit::Image::named(QStringLiteral("DazudazUdiviz/Camera/BtnDark.png"));
    const QFont font = MivoGetMediumFont(14);
    const QString title = QStringLiteral("Select All");
    // Measures the title inside a 200 by 44 box; the button is 50 points wider than its text.
    const double textWidth = QFontMetricsF(font).boundingRect(QRectF(0, 0, 200, 44), Qt::AlignLeft, title).width();
    // The button takes its height from its background image, or 36 when the image is missing.
    const double height = background.isNull() ? 36 : background.size().height();
    m_selectAllButton = kit::Button::make(QRectF(0, 0, textWidth + 50, height));
    if (!background.isNull())
        m_selectAllButton->setBackgroundImage(background.resizable(kit::EdgeInsets{8, 8, 8, 8}));
    m_selectAllButton->setTitle(title);
    m_selectAllButton->setTitleColor(QColor::fromRgbF(0.6431373f, 0.6431373f, 0.6431373f, 1.0f));
    m_selectAllButton->titleLabel().setFont(font);
    // The actions hold only a weak reference, so the button and the bar item do not keep the
    // controller alive.
    std::weak_ptr<ImageGroupViewController> weak = self();
    m_selectAllButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        if (auto self = weak.lock())
            self->didTapSelectAll();
    });
    view()->addSubview(m_selectAllButton);

    // The stock back button is replaced, so Back goes through didTapBackButton and the delegate,
    // which pops this screen.
    navigationItem().setHidesBackButton(true);
    navigationItem().setLeftBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(QStringLiteral("Back"), false, [weak] {
        if (auto self = weak.lock())
            self->didTapBackButton();
    }));
    updateSelectAllButton();
    updateDoneButton();
    m_separatorView = kit::ImageView::make(kit::Image::named(QStringLiteral("fliters_separator.png")));
    // The separator is made 1.5 times the view's width; layout centres it, so it overhangs both
    // sides.
    m_separatorView->setFrame(QRectF(0, 0, view()->bounds().width() * 1.5, 2));
    view()->addSubview(m_separatorView);
    layout();
}

void ImageGroupViewController::viewWillAppear(bool)
{
    // The selection is shared and may have changed while this screen was hidden, so rows and
    // buttons are rebuilt from it.
    m_tableView->reloadData();
    layout();
    updateDoneButton();
    updateSelectAllButton();
}

void ImageGroupViewController::layout()
{
    const QRectF bounds = view()->bounds();
    const double buttonHeight = m_selectAllButton->frame().height();
    // The table stops 16 points above the button's top. The button sits 8 points above the bottom,
    // leaving 8 points between table and button. For a 416-tall view and a 36-tall button, the
    // table is 364 tall and the button spans 372 to 408.
    m_tableView->setFrame(QRectF(0, 0, bounds.width(), bounds.height() - buttonHeight - 16));
    QRectF button = m_selectAllButton->frame();
    button.moveCenter(QPointF(bounds.center().x(), button.center().y()));
    button.moveBottom(bounds.bottom() - 8);
    m_selectAllButton->setFrame(button);
    QRectF separator = m_separatorView->frame();
    separator.moveCenter(QPointF(bounds.center().x(), separator.center().y()));
    // The separator's top lines up with the table's bottom edge.
    separator.moveTop(m_tableView->frame().bottom());
    m_separatorView->setFrame(separator);
    view()->bringSubviewToFront(m_separatorView.get());
}

int ImageGroupViewController::numberOfRowsInSection(kit::TableView&, int)
{
    // Rounds up: 9 photos give (9 + 3) / 4 = 3 rows, and 0 photos give none.
    return (int(m_assets.size()) + ImageGrid::perRow - 1) / ImageGrid::perRow;
}

std::optional<double> ImageGroupViewController::heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath&)
{
    return rowHeightForWidth(table.bounds().width());
}

std::shared_ptr<kit::TableViewCell> ImageGroupViewController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // makeRow runs fill before it returns, so the by-reference captures below, such as path and
    // selected, are still valid when fill uses them.
    const std::set<int>& selected = m_selection->selectedIndexSets[std::size_t(m_groupIndex)];
    std::weak_ptr<ImageGroupViewController> weak = self();
    return ImageGrid::makeRow(
        table, [](const QRectF& frame) { return ImageThumbnail::make(frame); },
        [&](kit::ImageView& view, int slot) {
            const int index = path.row * ImageGrid::perRow + slot;
            // Empty places in the last row get no picture, no index and no tap.
            if (index >= int(m_assets.size()))
                return;
            // The cast holds because the factory above only makes ImageThumbnail views.
            auto thumbnail = std::static_pointer_cast<ImageThumbnail>(view.shared_from_this());
            thumbnail->imageIndex = index;
            thumbnail->setImage(kit::Image(m_assets[std::size_t(index)]->thumbnail()));
            thumbnail->setSelected(selected.count(index) > 0);
            // The tap keeps the index by value and the controller only weakly, so a tap after the
            // screen is gone does nothing.
            ImageGrid::addTap(*thumbnail, [weak, index] {
                if (auto self = weak.lock())
                    self->imageSelected(index);
            }, weak);
            // The list only grows. Each index keeps the thumbnail from the row built most
            // recently, which replaces the one in an older cell.
            m_thumbnails.resize(std::max(m_thumbnails.size(), std::size_t(index + 1)));
            m_thumbnails[std::size_t(index)] = thumbnail;
        });
}

std::shared_ptr<ImageThumbnail> ImageGroupViewController::thumbnailAt(int index)
{
    if (index < 0 || index >= int(m_thumbnails.size()))
        return nullptr;
    // Null once the row's cell and its thumbnail are gone.
    return m_thumbnails[std::size_t(index)].lock();
}

void ImageGroupViewController::showMaxImagesReached() const
{
    HelpLabel::showHelpLabelWithText(QStringLiteral("Max images is %1").arg(MivoGetMaxImportImages()));
}

bool ImageGroupViewController::wholeAlbumOrLimitSelected() const
{
    const std::set<int>& selected = m_selection->selectedIndexSets[std::size_t(m_groupIndex)];
    // True when every photo of this album is picked, or when picks over all albums have reached
    // the limit. With a limit of 30 and 30 picks elsewhere, this is true even though this album
    // has nothing picked. It decides whether the button selects or deselects.
    return selected.size() == m_assets.size() || int(m_selection->selectedIndexPaths.size()) >= MivoGetMaxImportImages();
}

void ImageGroupViewController::imageSelected(int index)
{
    if (index < 0 || index >= int(m_assets.size()))
        return;
    std::set<int>& selected = m_selection->selectedIndexSets[std::size_t(m_groupIndex)];
    auto& paths = m_selection->selectedIndexPaths;
    const kit::IndexPath path = kit::IndexPath::forRow(index, m_groupIndex);
    // Without a built thumbnail the selection still changes; the highlight then appears when the
    // row is next built.
    auto thumbnail = thumbnailAt(index);
    if (selected.count(index)) {
        selected.erase(index);
        // An unpick removes the photo's path from the global pick order as well as from this
        // album's set.
        paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
        if (thumbnail)
            thumbnail->setSelected(false);
    } else if (int(paths.size()) < MivoGetMaxImportImages()) {
        selected.insert(index);
        paths.push_back(path);
        if (thumbnail)
            thumbnail->setSelected(true);
    } else {
        showMaxImagesReached();
    }
    updateSelectAllButton();
    updateDoneButton();
}

void ImageGroupViewController::didTapSelectAll()
{
    std::set<int>& selected = m_selection->selectedIndexSets[std::size_t(m_groupIndex)];
    auto& paths = m_selection->selectedIndexPaths;
    const int maximum = MivoGetMaxImportImages();
    // When the album is full or the limit is reached, only this album's picks are cleared; picks
    // in other albums stay.
    if (wholeAlbumOrLimitSelected()) {
        selected.clear();
        paths.erase(std::remove_if(paths.begin(), paths.end(), [this](const kit::IndexPath& p) { return p.section == m_groupIndex; }),
                    paths.end());
    } else {
        // Adds photos in index order until the limit, skipping ones already picked. With a limit
        // of 30, 25 picks elsewhere and 10 unpicked photos here, it adds photos 0 to 4 and then
        // stops.
        for (int i = 0; i < int(m_assets.size()) && int(paths.size()) < maximum; ++i) {
            if (selected.insert(i).second)
                paths.push_back(kit::IndexPath::forRow(i, m_groupIndex));
        }
        // The notice also shows when the album fits exactly and brings the total to the limit.
        if (int(paths.size()) == maximum)
            showMaxImagesReached();
    }
    // A bulk change touches many thumbnails, so the whole table is reloaded.
    afterChange();
}

void ImageGroupViewController::didTapDeselectAll()
{
    std::set<int>& selected = m_selection->selectedIndexSets[std::size_t(m_groupIndex)];
    auto& paths = m_selection->selectedIndexPaths;
    selected.clear();
    // Removes only this album's paths, keeping the pick order of the other albums.
    paths.erase(std::remove_if(paths.begin(), paths.end(), [this](const kit::IndexPath& p) { return p.section == m_groupIndex; }),
                paths.end());
    afterChange();
}

void ImageGroupViewController::afterChange()
{
    // Before the view loads there is no table to reload; the selection alone changes.
    if (isViewLoaded())
        m_tableView->reloadData();
    updateSelectAllButton();
    updateDoneButton();
}

void ImageGroupViewController::updateSelectAllButton()
{
    // The button does not exist until viewDidLoad.
    if (m_selectAllButton)
        m_selectAllButton->setTitle(wholeAlbumOrLimitSelected() ? QStringLiteral("Deselect All") : QStringLiteral("Select All"));
}

void ImageGroupViewController::updateDoneButton()
{
    // Done depends only on this album's picks, not on the total over all albums. The bar item is
    // rebuilt on every call.
    if (m_selection->selectedIndexSets[std::size_t(m_groupIndex)].empty()) {
        navigationItem().setRightBarButtonItem(nullptr);
        return;
    }
    std::weak_ptr<ImageGroupViewController> weak = self();
    navigationItem().setRightBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(92), true, [weak] {
        if (auto self = weak.lock())
            self->didTapDoneButton();
    }));
}

void ImageGroupViewController::didTapBackButton()
{
    // Holds a strong reference during the call, because the delegate pops this screen and may drop
    // its last owner.
    auto keep = self();
    if (auto delegate = m_delegate.lock())
        delegate->imageGroupViewControllerDidSelectIndexes(*this, m_selection->selectedIndexSets[std::size_t(m_groupIndex)]);
}

void ImageGroupViewController::didTapDoneButton()
{
    // Keeps the controller alive while the delegate handles Done.
    auto keep = self();
    if (auto delegate = m_delegate.lock())
        delegate->didTapDoneButtonForImageGroupViewController(*this);
}
