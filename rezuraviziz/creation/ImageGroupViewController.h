#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Nib.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/creation/ImageGrid.h"
#include "rezuraviziz/creation/SelectedImagesViewController.h"

#include <QString>

#include <memory>
#include <vector>

class ImageGroupViewController;

// The photo import screen, told what the album picker did.
class ImageGroupViewControllerDelegate {
public:
    virtual ~ImageGroupViewControllerDelegate() = default;
    // Back: the album's own selection, as it now stands.
    virtual void imageGroupViewControllerDidSelectIndexes(ImageGroupViewController& picker, const std::set<int>& indexes) = 0;
    virtual void didTapDoneButtonForImageGroupViewController(ImageGroupViewController& picker) = 0;
    virtual void updateImageCountView() = 0;
};

// One photo's tickable thumbnail: a highlight frame lies over it while it is selected.
class ImageThumbnail final : public kit::ImageView {
public:
    static std::shared_ptr<ImageThumbnail> make(const QRectF& frame);

    int imageIndex = -1;
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    const std::shared_ptr<kit::ImageView>& checkView() const { return m_checkView; }

private:
    explicit ImageThumbnail(const QRectF& frame) : kit::ImageView(frame) {}
    bool m_isSelected = false;
    std::shared_ptr<kit::ImageView> m_checkView;
};

// The photos of one album as a grid of four to a row; taps tick and untick them, and Select All takes the whole
// album, within the slideshow's limit on photos over all albums. It edits the import screen's selection in place.
class ImageGroupViewController final : public kit::ViewController,
                                       public kit::TableViewDataSource,
                                       public kit::TableViewDelegate {
public:
    // The album `groupIndex` of the import screen, its photos in the screen's order, and the shared selection.
    static std::shared_ptr<ImageGroupViewController> make(const QString& groupName, int groupIndex,
                                                          std::vector<std::shared_ptr<PhotoAsset>> assets,
                                                          std::shared_ptr<PhotoSelection> selection);

    void setDelegate(std::weak_ptr<ImageGroupViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // A tap on the thumbnail of the photo at `index` of the album.
    void imageSelected(int index);
    void didTapSelectAll();
    void didTapDeselectAll();
    void didTapBackButton();
    void didTapDoneButton();
    void updateSelectAllButton();
    void updateDoneButton();

    static double gapForWidth(double width) { return ImageGrid::gapForWidth(width); }
    static double rowHeightForWidth(double width) { return ImageGrid::rowHeightForWidth(width); }

    const QString& groupName() const { return m_groupName; }
    int groupIndex() const { return m_groupIndex; }
    const std::vector<std::shared_ptr<PhotoAsset>>& assets() const { return m_assets; }
    const std::shared_ptr<kit::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<kit::Button>& selectAllButton() const { return m_selectAllButton; }
    // The thumbnail of the photo at `index` in the row cell now on show; null when its row is not built.
    std::shared_ptr<ImageThumbnail> thumbnailAt(int index);

    // TableViewDataSource and TableViewDelegate
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override;

protected:
    ImageGroupViewController() = default;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    static const kit::NibOwnerClass<ImageGroupViewController>& nibOwnerClass();
    std::shared_ptr<ImageGroupViewController> self();
    void layout();
    bool wholeAlbumOrLimitSelected() const;
    void showMaxImagesReached() const;
    void afterChange();

    QString m_groupName;
    int m_groupIndex = 0;
    std::vector<std::shared_ptr<PhotoAsset>> m_assets;
    std::shared_ptr<PhotoSelection> m_selection;
    std::weak_ptr<ImageGroupViewControllerDelegate> m_delegate;
    std::shared_ptr<kit::TableView> m_tableView;
    std::shared_ptr<kit::Button> m_selectAllButton;
    std::shared_ptr<kit::ImageView> m_separatorView;
    std::vector<std::weak_ptr<ImageThumbnail>> m_thumbnails;
};
