/*
 * Offers an action sheet to take a still picture through the camera hooks or to pick one photo
 * from the album, and hands the result to the picked callback as a centred square. make() gives
 * the chooser shared ownership, which show() needs for the sheet delegate and clickedButtonAtIndex
 * needs for the weak references its callbacks hold. The album picker is kept in members while
 * presented and released by closePicker on a later main-loop turn.
 */
#include "rezuraviziz/onboarding/ProfilePictureChooser.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/NavigationController.h"
#include "platform/services/PhotoAlbum.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/AlbumAssetPicker.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"

std::shared_ptr<ProfilePictureChooser> ProfilePictureChooser::make(std::function<void(const QImage&)> picked)
{
    return std::shared_ptr<ProfilePictureChooser>(new ProfilePictureChooser(std::move(picked)));
}

void ProfilePictureChooser::show(kit::View* view)
{
    const auto& hooks = MivoGetOnboardingHooks();
    // The take button is offered only when both camera hooks exist and hasCamera answers true.
    const bool camera = hooks.hasCamera && hooks.takePicture && hooks.hasCamera();
    QStringList buttons;
    if (camera)
        buttons << MivoGetLocalizedText(58);
    buttons << MivoGetLocalizedText(59);
    m_sheet = kit::ActionSheet::make(QString(), std::static_pointer_cast<kit::ActionSheetDelegate>(shared_from_this()),
                                     MivoGetLocalizedText(60), QString(), buttons);
    // With a camera and a first other index of 1, take is 1 and choose is 2; without one, take is
    // -1 and choose is 1.
    m_takeIndex = camera ? m_sheet->firstOtherButtonIndex() : -1;
    m_chooseIndex = m_sheet->firstOtherButtonIndex() + (camera ? 1 : 0);
    m_sheet->showInView(view);
}

QImage ProfilePictureChooser::squareCrop(const QImage& image)
{
    if (image.isNull())
        return image;
    const int side = std::min(image.width(), image.height());
    // Centred crop: 640x480 gives side 480 at x 80, y 0, and odd margins round down.
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

void ProfilePictureChooser::clickedButtonAtIndex(kit::ActionSheet&, int index)
{
    std::weak_ptr<ProfilePictureChooser> weak = weak_from_this();
    // The >= 0 test keeps an index of -1 from matching when there is no take button.
    if (index == m_takeIndex && m_takeIndex >= 0) {
        MivoGetOnboardingHooks().takePicture([weak](const QImage& picture) {
            if (auto self = weak.lock())
                self->deliver(picture);
        });
        return;
    }
    if (index != m_chooseIndex)
        return;   // Cancel
    m_picker = AlbumAssetPicker::make(AlbumAssetPicker::Kind::Photos);
    m_picker->onPick = [weak](const std::vector<services::PhotoAsset>& picked) {
        auto self = weak.lock();
        if (!self)
            return;
        // An empty pick becomes a null image, which deliver drops.
        const QImage image = picked.empty() ? QImage() : services::PhotoAlbum::poster(picked.front());
        self->deliver(image);
        // The picker that runs this is let go on the next turn of the loop.
        base::dispatchMain([weak] {
            if (auto self = weak.lock())
                self->closePicker();
        });
    };
    m_picker->onCancel = [weak] {
        // Deferred like the pick path, so the picker is not released from inside its own callback.
        base::dispatchMain([weak] {
            if (auto self = weak.lock())
                self->closePicker();
        });
    };
    m_presentedPicker = MivoCreateNavigationController(m_picker);
    // Without a presenting controller the picker is kept but never shown.
    if (auto presenting = MivoOnboardingPresentingController())
        presenting->presentViewController(m_presentedPicker, true);
}

void ProfilePictureChooser::closePicker()
{
    // Dismisses only while still presented, and both members are released either way.
    if (m_presentedPicker && m_presentedPicker->presentingViewController())
        m_presentedPicker->dismissViewController(true);
    m_presentedPicker.reset();
    m_picker.reset();
}

void ProfilePictureChooser::deliver(const QImage& image)
{
    // A null image or a missing callback delivers nothing.
    if (image.isNull() || !m_picked)
        return;
    m_picked(squareCrop(image));
}
