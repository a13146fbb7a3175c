#pragma once

#include "platform/kit/ActionSheet.h"

#include <QImage>

#include <functional>
#include <memory>

namespace kit {
class View;
class ViewController;
}
class AlbumAssetPicker;

// Where a new profile picture comes from: a sheet with "Take Picture" (only when a camera exists), "Choose
// Picture" (the app's picker over the photo album) and "Cancel". The picture comes back cropped to its centred
// square. Main thread only.
class ProfilePictureChooser final : public kit::ActionSheetDelegate, public std::enable_shared_from_this<ProfilePictureChooser> {
public:
    static std::shared_ptr<ProfilePictureChooser> make(std::function<void(const QImage& picture)> picked);

    // Shows the sheet over the window of view.
    void show(kit::View* view);
    const std::shared_ptr<kit::ActionSheet>& sheet() const { return m_sheet; }
    const std::shared_ptr<AlbumAssetPicker>& picker() const { return m_picker; }
    // The sheet's index of "Take Picture" (-1 when not offered) and of "Choose Picture".
    int takePictureIndex() const { return m_takeIndex; }
    int choosePictureIndex() const { return m_chooseIndex; }

    static QImage squareCrop(const QImage& image);

    void clickedButtonAtIndex(kit::ActionSheet&, int index) override;

private:
    explicit ProfilePictureChooser(std::function<void(const QImage&)> picked) : m_picked(std::move(picked)) {}
    void deliver(const QImage& image);
    void closePicker();

    std::function<void(const QImage&)> m_picked;
    std::shared_ptr<kit::ActionSheet> m_sheet;
    std::shared_ptr<AlbumAssetPicker> m_picker;
    std::shared_ptr<kit::ViewController> m_presentedPicker;
    int m_takeIndex = -1;
    int m_chooseIndex = -1;
};
