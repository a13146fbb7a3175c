#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/ViewController.h"
#include "platform/services/PhotoAlbum.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The app's own picker over the photo album: a grid of thumbnails, four to a row, newest first. In single mode a
// tap picks an asset; in multiple mode taps tick and untick photos (in the order ticked, up to a limit) and Next
// hands the ticked ones on. Cancel gives up.
class AlbumAssetPicker final : public kit::ViewController {
public:
    enum class Kind { Movies, Gifs, Photos };
    static std::shared_ptr<AlbumAssetPicker> make(Kind kind, int selectionLimit = 1);

    std::function<void(const std::vector<services::PhotoAsset>& picked)> onPick;
    std::function<void()> onCancel;

    const std::vector<services::PhotoAsset>& assets() const { return m_assets; }
    const std::vector<int>& selection() const { return m_selection; }
    // What a tap on the thumbnail at index does.
    void didTapAsset(int index);
    void didTapNext();
    void reload();
    const std::shared_ptr<kit::Label>& countLabel() const { return m_countLabel; }

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    AlbumAssetPicker() = default;
    static const kit::NibOwnerClass<AlbumAssetPicker>& nibOwnerClass();
    void layoutGrid();
    void updateBar();

    Kind m_kind = Kind::Movies;
    int m_limit = 1;
    std::vector<services::PhotoAsset> m_assets;
    std::vector<int> m_selection;
    std::vector<std::shared_ptr<kit::Button>> m_thumbnails;
    std::shared_ptr<kit::ScrollView> m_gridView;
    std::shared_ptr<kit::Label> m_countLabel;
};
