#pragma once

#include "platform/kit/Nib.h"
#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "platform/services/PhotoAlbum.h"
#include "rezuraviziz/creation/ImageGroupViewController.h"
#include "rezuraviziz/creation/SelectedImagesViewController.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>
#include <vector>

class ImageImportController;

class ImageImportControllerDelegate {
public:
    virtual ~ImageImportControllerDelegate() = default;
    // The slideshow movie of the chosen photos; an empty URL when it could not be written.
    virtual void didCreateVideoFromImagesAtURL(const QUrl& url) = 0;
    virtual void didCancelImageImport() = 0;
};

// A photo of the app's photo album, for the slideshow: its pictures are read from the album on request (the
// thumbnail is kept once read).
class AlbumPhoto final : public PhotoAsset {
public:
    explicit AlbumPhoto(services::PhotoAsset asset) : m_asset(std::move(asset)) {}
    const services::PhotoAsset& asset() const { return m_asset; }
    QSize dimensions() const override;
    QImage thumbnail() const override;
    QImage fullScreenImage() const override;

private:
    services::PhotoAsset m_asset;
    mutable std::mutex m_mutex;
    mutable QImage m_thumbnail;
};

// The "IMPORT IMAGES" screen: the photo album's albums, each opening its photo picker; a count bar over the list
// shows the running selection and opens its review; Next makes the slideshow of the chosen photos, in the order
// they were chosen. It owns the selection that the album picker and the review edit in place.
class ImageImportController final : public kit::ViewController,
                                    public kit::TableViewDataSource,
                                    public kit::TableViewDelegate,
                                    public ImageGroupViewControllerDelegate,
                                    public SelectedImagesViewControllerDelegate {
public:
    static std::shared_ptr<ImageImportController> make();

    void setDelegate(std::weak_ptr<ImageImportControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // Reads the albums and their photos anew (behind the busy overlay, on a later turn of the main loop); photos
    // already chosen stay chosen, in their order.
    void groupEnumeration();
    // Asks the desktop for files to add to the photo album; answers false when it cannot be asked. The default
    // asks the desktop portal's file chooser; tests put their own in.
    using FileChooser = std::function<bool(std::function<void(const QStringList& paths)> completion)>;
    static FileChooser& fileChooser();
    // Offers the desktop's file chooser when there is one, asking once a run whether there is.
    void offerOutsideFiles();
    // The last row of the album list adds outside files, where the desktop can be asked for them.
    bool offersOutsideFiles() const { return m_offersOutsideFiles; }
    void didTapAddFiles();
    void openGroup(int index);
    void didTapImageCountView();
    void didTapDoneButton();
    void didTapCancelButton();

    // The chosen photos in the order chosen.
    std::vector<std::shared_ptr<PhotoAsset>> getSelectedAssets() const;
    int selectedImagesCount() const { return int(m_selection->selectedIndexPaths.size()); }
    // "Name (n Images)" of the album's row.
    QString rowText(int index) const;
    bool isMakingMovie() const { return m_makingMovie; }

    const QStringList& groups() const { return m_groups; }
    const std::vector<std::vector<std::shared_ptr<PhotoAsset>>>& assetsArrays() const { return m_assetsArrays; }
    const std::shared_ptr<PhotoSelection>& selection() const { return m_selection; }
    const std::shared_ptr<kit::TableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<ImagesRowView>& imageCountView() const { return m_imageCountView; }

    // TableViewDataSource and TableViewDelegate
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath&) override { return 45.0; }
    void didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    // ImageGroupViewControllerDelegate
    void imageGroupViewControllerDidSelectIndexes(ImageGroupViewController& picker, const std::set<int>& indexes) override;
    void didTapDoneButtonForImageGroupViewController(ImageGroupViewController& picker) override;
    void updateImageCountView() override;
    // SelectedImagesViewControllerDelegate
    void selectedImagesViewControllerDidTapDone(SelectedImagesViewController& controller) override;
    void selectedImagesViewControllerDidDelete(SelectedImagesViewController& controller) override;

protected:
    ImageImportController() = default;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    static const kit::NibOwnerClass<ImageImportController>& nibOwnerClass();
    std::shared_ptr<ImageImportController> self();
    void enumerateAssets();
    void updateSections();
    void layout();
    void finishImageImport(const QString& moviePath);

    std::weak_ptr<ImageImportControllerDelegate> m_delegate;
    QStringList m_groups;
    std::vector<std::vector<std::shared_ptr<PhotoAsset>>> m_assetsArrays;
    std::shared_ptr<PhotoSelection> m_selection = std::make_shared<PhotoSelection>();
    std::shared_ptr<kit::TableView> m_tableView;
    std::shared_ptr<ImagesRowView> m_imageCountView;
    bool m_makingMovie = false;
    bool m_offersOutsideFiles = false;
};
