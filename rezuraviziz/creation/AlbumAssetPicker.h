#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/ViewController.h"
#include "platform/services/PhotoAlbum.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The app's own picker of one movie, GIF or still photo from the photo album: a grid of thumbnails, four to a row,
// album by album (movies and photos newest first, GIFs in the library's order); a tap picks one, Cancel gives up. (Photos for a slideshow have their own screens,
// ImageImportController.)
class AlbumAssetPicker final : public kit::ViewController {
public:
    enum class Kind { Movies, Gifs, Photos };
    static std::shared_ptr<AlbumAssetPicker> make(Kind kind);

    // The longest stretch of a picked movie that is imported: its first 15 s (10 s on the slowest machines).
    static double videoMaximumDuration();

    std::function<void(const std::vector<services::PhotoAsset>& picked)> onPick;
    std::function<void()> onCancel;

    const std::vector<services::PhotoAsset>& assets() const { return m_assets; }
    // What a tap on the thumbnail at index does.
    void didTapAsset(int index);
    void reload();
    const std::shared_ptr<kit::Label>& countLabel() const { return m_countLabel; }
    const std::shared_ptr<kit::ScrollView>& gridView() const { return m_gridView; }
    // The grid's thumbnail buttons, in the order of assets(); their pictures arrive a little later.
    const std::vector<std::shared_ptr<kit::Button>>& thumbnails() const { return m_thumbnails; }
    ~AlbumAssetPicker() override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    AlbumAssetPicker() = default;
    static const kit::NibOwnerClass<AlbumAssetPicker>& nibOwnerClass();
    void layoutScreen();
    void layoutGrid();
    void updateBar();
    void loadThumbnails();

    Kind m_kind = Kind::Movies;
    std::vector<services::PhotoAsset> m_assets;
    std::vector<std::shared_ptr<kit::Button>> m_thumbnails;
    std::shared_ptr<kit::ScrollView> m_gridView;
    std::shared_ptr<kit::Label> m_countLabel;
    // Set when the pictures being loaded no longer belong to the grid on show.
    std::shared_ptr<std::atomic<bool>> m_thumbnailsDropped;
};
