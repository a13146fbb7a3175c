/*
 * Reviews the shared `PhotoSelection` as a table of thumbnail rows. `updateSections` groups asset
 * indexes into rows, and `cellForRowAtIndexPath` fills each row's thumbnails. A tap on a thumbnail
 * goes to `imageSelected`, which opens a delete sheet. `clickedButtonAtIndex` removes the asset
 * and its album bookkeeping, rebuilds the rows and the count label, then tells the delegate.
 * `ImagesRowView` is a separate bar: it shows a text label, an arrow, a divider and a 2×2 block of
 * four thumbnails filled from its public fields by `updateView`.
 */
#include "rezuraviziz/creation/SelectedImagesViewController.h"

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Image.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/ImageGrid.h"
#include "rezuraviziz/creation/ImageGroupViewController.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSelectedImages, "kelmora.creation.images")

std::shared_ptr<SelectedImagesViewController> SelectedImagesViewController::make(std::shared_ptr<PhotoSelection> selection)
{
    auto controller = std::shared_ptr<SelectedImagesViewController>(new SelectedImagesViewController());
    // A null selection is replaced by an empty one, so `make` never leaves `m_selection` null.
    controller->m_selection = selection ? std::move(selection) : std::make_shared<PhotoSelection>();
    return controller;
}

std::shared_ptr<SelectedImagesViewController> SelectedImagesViewController::self()
{
    // This needs the object to be owned by a `shared_ptr`, which `make` ensures.
    return std::static_pointer_cast<SelectedImagesViewController>(shared_from_this());
}

const kit::NibOwnerClass<SelectedImagesViewController>& SelectedImagesViewController::nibOwnerClass()
{
    // The table is built once and maps the nib's outlet names onto the two members, on top of the
    // base controller's outlets.
    static const kit::NibOwnerClass<SelectedImagesViewController> table =
        kit::NibOwnerClass<SelectedImagesViewController>(QStringLiteral("SelectedImagesViewController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("tableView"), &SelectedImagesViewController::m_tableView)
            .outlet(QStringLiteral("imageCountLabel"), &SelectedImagesViewController::m_imageCountLabel);
    return table;
}

void SelectedImagesViewController::loadView()
{
    QString error;
    // If the nib fails to load, a plain 320×416 view stands in. The checks below then create any
    // outlet still missing, so later methods can use both without null checks.
    if (!loadViewFromNib(QStringLiteral("SelectedImagesViewController"), nibOwnerClass(), &error)) {
        qCWarning(lcSelectedImages) << "the review's nib cannot be loaded:" << error;
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    if (!m_tableView) {
        m_tableView = kit::TableView::make(view()->bounds());
        view()->addSubview(m_tableView);
    }
    if (!m_imageCountLabel) {
        m_imageCountLabel = kit::Label::make(QRectF(0, 0, 320, 30));
        view()->addSubview(m_imageCountLabel);
    }
}

void SelectedImagesViewController::viewDidLoad()
{
    navigationItem().setTitle(QStringLiteral("SELECTED IMAGES"));
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    m_tableView->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self()));
    m_tableView->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self()));
    updateSections();
    navigationItem().setHidesBackButton(true);
    // The Back button holds only a weak pointer, so it does not keep the controller alive.
    std::weak_ptr<SelectedImagesViewController> weak = self();
    navigationItem().setLeftBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(QStringLiteral("Back"), false, [weak] {
        if (auto self = weak.lock())
            self->didTapBackButton();
    }));
    m_imageCountLabel->setBackgroundColor(Qt::white);
    m_imageCountLabel->setFont(MivoGetMediumFont(15));
    m_imageCountLabel->setTextColor(MivoGetDarkGreyColor());
    m_imageCountLabel->setTextAlignment(kit::TextAlignment::Center);
    updateImageCountLabel();
    layout();
}

void SelectedImagesViewController::viewWillAppear(bool) { layout(); }

void SelectedImagesViewController::layout()
{
    const QRectF bounds = view()->bounds();
    // The label takes the bottom 30 points and the table the rest. For example, bounds of 320×416
    // put the label at y 386 and make the table 386 high.
    m_imageCountLabel->setFrame(QRectF(0, bounds.bottom() - 30, bounds.width(), 30));
    m_tableView->setFrame(QRectF(0, 0, bounds.width(), bounds.height() - 30));
}

void SelectedImagesViewController::updateSections()
{
    m_rows.clear();
    const int count = int(m_selection->assets.size());
    // With `perRow` of 4 and 10 assets, this gives the rows {0,1,2,3}, {4,5,6,7} and {8,9}.
    for (int start = 0; start < count; start += ImageGrid::perRow) {
        std::vector<int> row;
        for (int i = start; i < std::min(count, start + ImageGrid::perRow); ++i)
            row.push_back(i);
        m_rows.push_back(std::move(row));
    }
    // Before the view loads there is nothing to reload; the table reads `m_rows` when it first
    // shows.
    if (isViewLoaded() && m_tableView)
        m_tableView->reloadData();
}

void SelectedImagesViewController::updateImageCountLabel()
{
    const int count = int(m_selection->assets.size());
    m_imageCountLabel->setText(QStringLiteral("%1 Images").arg(count));
    // Next is offered only while at least one image is selected; at zero the button is removed.
    if (count > 0) {
        std::weak_ptr<SelectedImagesViewController> weak = self();
        navigationItem().setRightBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(QStringLiteral("Next"), true, [weak] {
            if (auto self = weak.lock())
                self->didTapDoneButton();
        }));
    } else {
        navigationItem().setRightBarButtonItem(nullptr);
    }
}

int SelectedImagesViewController::numberOfRowsInSection(kit::TableView&, int) { return int(m_rows.size()); }

std::optional<double> SelectedImagesViewController::heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath&)
{
    return rowHeightForWidth(table.bounds().width());
}

std::shared_ptr<kit::TableViewCell> SelectedImagesViewController::cellForRowAtIndexPath(kit::TableView& table,
                                                                                      const kit::IndexPath& path)
{
    // A row index past the end gives an empty row, so every slot of that cell returns early.
    const std::vector<int> row = path.row < int(m_rows.size()) ? m_rows[std::size_t(path.row)] : std::vector<int>();
    std::weak_ptr<SelectedImagesViewController> weak = self();
    return ImageGrid::makeRow(
        table, [](const QRectF& frame) { return ImageThumbnail::make(frame); },
        [&](kit::ImageView& view, int slot) {
            if (slot >= int(row.size()))
                return;
            auto thumbnail = std::static_pointer_cast<ImageThumbnail>(view.shared_from_this());
            // The asset index is stored on the thumbnail and read when it is tapped. Both pointers
            // in the tap handler are weak, so it keeps neither the view nor the controller alive.
            thumbnail->imageIndex = row[std::size_t(slot)];
            thumbnail->setImage(kit::Image(m_selection->assets[std::size_t(thumbnail->imageIndex)]->thumbnail()));
            std::weak_ptr<ImageThumbnail> tapped = thumbnail;
            ImageGrid::addTap(*thumbnail, [weak, tapped] {
                auto self = weak.lock();
                auto thumbnail = tapped.lock();
                if (self && thumbnail)
                    self->imageSelected(thumbnail->imageIndex);
            }, weak);
        });
}

void SelectedImagesViewController::imageSelected(int index)
{
    // The index is remembered for the sheet's answer in `clickedButtonAtIndex`.
    m_indexToDelete = index;
    m_deleteSheet = kit::ActionSheet::make({}, std::static_pointer_cast<kit::ActionSheetDelegate>(self()),
                                           MivoGetLocalizedText(60), QStringLiteral("Delete"));
    m_deleteSheet->showInView(view().get());
}

void SelectedImagesViewController::clickedButtonAtIndex(kit::ActionSheet& sheet, int index)
{
    // Answers from any other sheet, and any button other than Delete, are ignored.
    if (&sheet != m_deleteSheet.get() || index != sheet.destructiveButtonIndex())
        return;
    auto& selection = *m_selection;
    // The stored index may no longer fit if the selection shrank after the tap. It is also -1
    // after a deletion, so a repeated answer deletes nothing.
    if (m_indexToDelete < 0 || m_indexToDelete >= int(selection.assets.size()))
        return;
    const std::size_t position = std::size_t(m_indexToDelete);
    // `selectedIndexPaths` runs in step with `assets`. For example, if position 2 holds path (1,
    // 5), row 5 is erased from `selectedIndexSets[1]` and the path is removed.
    if (position < selection.selectedIndexPaths.size()) {
        const kit::IndexPath path = selection.selectedIndexPaths[position];
        if (path.section >= 0 && path.section < int(selection.selectedIndexSets.size()))
            selection.selectedIndexSets[std::size_t(path.section)].erase(path.row);
        selection.selectedIndexPaths.erase(selection.selectedIndexPaths.begin() + std::ptrdiff_t(position));
    }
    selection.assets.erase(selection.assets.begin() + std::ptrdiff_t(position));
    m_indexToDelete = -1;
    updateSections();
    updateImageCountLabel();
    // This holds the controller alive through the delegate call, even if the delegate drops its
    // own reference to it.
    auto keep = self();
    if (auto delegate = m_delegate.lock())
        delegate->selectedImagesViewControllerDidDelete(*this);
}

void SelectedImagesViewController::didTapBackButton()
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void SelectedImagesViewController::didTapDoneButton()
{
    auto keep = self();
    if (auto delegate = m_delegate.lock())
        delegate->selectedImagesViewControllerDidTapDone(*this);
}

// ---- ImagesRowView ----

std::shared_ptr<ImagesRowView> ImagesRowView::make(const QRectF& frame)
{
    auto view = std::shared_ptr<ImagesRowView>(new ImagesRowView(frame));
    view->build();
    return view;
}

void ImagesRowView::build()
{
    setBackgroundColor(Qt::white);
    // The arrow view is sized from its image; `layoutSubviews` reads that size to place it.
    m_arrowView = kit::ImageView::make(kit::Image::named(QStringLiteral("IconArrow.png")));
    m_textLabel = kit::Label::make();
    m_textLabel->setBackgroundColor(Qt::transparent);
    m_textLabel->setFont(MivoGetMediumFont(15));
    m_textLabel->setTextColor(MivoGetDarkGreyColor());
    for (auto& thumbnail : m_thumbnailViews) {
        // The thumbnail views start at 18×18 and are grey, and that grey shows wherever no image
        // is set.
        thumbnail = kit::ImageView::make(QRectF(0, 0, 18, 18));
        thumbnail->setBackgroundColor(MivoGetGreyColorWithAlpha(242, 1.0f));
        thumbnail->setContentMode(kit::ContentMode::ScaleAspectFill);
        thumbnail->setClipsToBounds(true);
        addSubview(thumbnail);
    }
    m_divider = kit::ImageView::make(kit::Image::named(QStringLiteral("commentDivider.png")));
    addSubview(m_arrowView);
    addSubview(m_textLabel);
    addSubview(m_divider);
}

void ImagesRowView::layoutSubviews()
{
    const QRectF b = bounds();
    const QSizeF arrow = m_arrowView->frame().size();
    // The arrow sits 15 points from the right edge, centred vertically. The divider is at least 1
    // point high even without an image.
    m_arrowView->setFrame(QRectF(b.width() - 15 - arrow.width(), (b.height() - arrow.height()) / 2, arrow.width(), arrow.height()));
    const double dividerHeight = std::max(1.0, m_divider->image().size().height());
    m_divider->setFrame(QRectF(0, b.height() - dividerHeight, b.width(), dividerHeight));
    // The text starts at x 52, past the thumbnail block that ends at 44, and leaves 40 points for
    // the arrow. For example, a width of 320 allows text up to 228 wide.
    const QSizeF text = m_textLabel->sizeThatFits(QSizeF(b.width() - 52 - 40, b.height()));
    m_textLabel->setFrame(QRectF(52, (b.height() - text.height()) / 2, text.width(), text.height()));
    // The origins 8 and 26 are exactly one 18-point thumbnail apart, so the four thumbnails touch
    // and fill 8 to 44 on each axis.
    const QPointF origins[4] = {{8, 8}, {26, 8}, {8, 26}, {26, 26}};
    for (int i = 0; i < 4; ++i)
        m_thumbnailViews[i]->setFrame(QRectF(origins[i], QSizeF(18, 18)));
}

void ImagesRowView::updateView()
{
    m_textLabel->setText(text);
    const QImage* images[4] = {&thumbnail1, &thumbnail2, &thumbnail3, &thumbnail4};
    for (int i = 0; i < 4; ++i)
        m_thumbnailViews[i]->setImage(images[i]->isNull() ? kit::Image() : kit::Image(*images[i]));
    // A new text can change the label's fitted size, so the layout is redone.
    setNeedsLayout();
}

void ImagesRowView::resetThumbnails()
{
    // The views keep their old pictures until `updateView` is called.
    thumbnail1 = thumbnail2 = thumbnail3 = thumbnail4 = QImage();
}
