#pragma once

#include "platform/kit/ActionSheet.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/IndexPath.h"
#include "platform/kit/Label.h"
#include "platform/kit/Nib.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/creation/ImageGrid.h"
#include "rezuraviziz/creation/PhotoAsset.h"

#include <QString>

#include <memory>
#include <set>
#include <vector>

class SelectedImagesViewController;

class SelectedImagesViewControllerDelegate {
public:
    virtual ~SelectedImagesViewControllerDelegate() = default;
    virtual void selectedImagesViewControllerDidTapDone(SelectedImagesViewController& controller) = 0;
    virtual void selectedImagesViewControllerDidDelete(SelectedImagesViewController& controller) = 0;
};

// The selection the photo import screen and its review share: the photos in the order they were picked, the
// album position (section, row) of each, and the picked rows of each album section.
struct PhotoSelection {
    std::vector<std::shared_ptr<PhotoAsset>> assets;
    std::vector<kit::IndexPath> selectedIndexPaths;
    std::vector<std::set<int>> selectedIndexSets;
};

// The review of the photos picked for a slideshow: rows of up to four thumbnails; a tap on one offers to
// delete it from the selection it shares with the import screen; Next hands back to the import screen.
class SelectedImagesViewController final : public kit::ViewController,
                                           public kit::TableViewDataSource,
                                           public kit::TableViewDelegate,
                                           public kit::ActionSheetDelegate {
public:
    static std::shared_ptr<SelectedImagesViewController> make(std::shared_ptr<PhotoSelection> selection);

    void setDelegate(std::weak_ptr<SelectedImagesViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<PhotoSelection>& selection() const { return m_selection; }

    void updateSections();
    void updateImageCountLabel();
    // A tap on the thumbnail of the photo at `index`: offers its deletion.
    void imageSelected(int index);
    void didTapBackButton();
    void didTapDoneButton();

    // Row height and gap between thumbnails for a screen width.
    static double gapForWidth(double width) { return ImageGrid::gapForWidth(width); }
    static double rowHeightForWidth(double width) { return ImageGrid::rowHeightForWidth(width); }

    const std::vector<std::vector<int>>& rows() const { return m_rows; }
    int indexToDelete() const { return m_indexToDelete; }
    const std::shared_ptr<kit::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<kit::Label>& imageCountLabel() const { return m_imageCountLabel; }
    const std::shared_ptr<kit::ActionSheet>& deleteSheet() const { return m_deleteSheet; }

    // TableViewDataSource and TableViewDelegate
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;
    // ActionSheetDelegate
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override;

protected:
    SelectedImagesViewController() = default;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    static const kit::NibOwnerClass<SelectedImagesViewController>& nibOwnerClass();
    std::shared_ptr<SelectedImagesViewController> self();
    void layout();

    std::shared_ptr<PhotoSelection> m_selection;
    std::weak_ptr<SelectedImagesViewControllerDelegate> m_delegate;
    std::shared_ptr<kit::TableView> m_tableView;
    std::shared_ptr<kit::Label> m_imageCountLabel;
    std::shared_ptr<kit::ActionSheet> m_deleteSheet;
    std::vector<std::vector<int>> m_rows;
    int m_indexToDelete = -1;
};

// The bar at the bottom of the photo import screen: a count text and the first four picked photos.
class ImagesRowView final : public kit::View {
public:
    static std::shared_ptr<ImagesRowView> make(const QRectF& frame);

    QString text;
    QImage thumbnail1, thumbnail2, thumbnail3, thumbnail4;

    void updateView();
    void resetThumbnails();

    const std::shared_ptr<kit::Label>& textLabel() const { return m_textLabel; }
    const std::shared_ptr<kit::ImageView>& thumbnailView(int k) const { return m_thumbnailViews[std::size_t(k - 1)]; }
    const std::shared_ptr<kit::ImageView>& arrowView() const { return m_arrowView; }

protected:
    explicit ImagesRowView(const QRectF& frame) : kit::View(frame) {}
    void layoutSubviews() override;

private:
    void build();

    std::shared_ptr<kit::Label> m_textLabel;
    std::shared_ptr<kit::ImageView> m_thumbnailViews[4];
    std::shared_ptr<kit::ImageView> m_arrowView;
    std::shared_ptr<kit::ImageView> m_divider;
};
