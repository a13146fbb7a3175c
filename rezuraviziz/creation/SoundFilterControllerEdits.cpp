/*
 * Applies the user's edits: filter, enhancement, sound, speed, loop, trim, tool choice and the
 * answers to the removal action sheets. Each edit updates the cine or the generator and then calls
 * applyFilter to ask for a new final movie. Audio effect 0 means sound on and 1 means off, as the
 * button images show. Speed and loop changes first turn sound off through internalDisableSound.
 * Turning sound back on while effects exist goes through an action sheet whose confirmation resets
 * the mask, speed and loop before enabling sound. Choosing trim while a mask is painted is refused
 * likewise until the mask is removed.
 */
#include "rezuraviziz/creation/SoundFilterController.h"

#include "platform/base/Clock.h"
#include "platform/kit/Image.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

namespace {

constexpr double kReflectionDelay = 0.2;
// Where the centre of the "Sound has been disabled." tip sits, in points from the top of the screen's view.
constexpr double kSoundTipCentreY = 50;

}

void SoundFilterController::filterToolbarDidSelectFilter(const FilterData& filter)
{
    m_filterData = filter;
    applyFilter();
}

// The busy overlay is shown only when the generator reports that it has no enhanced movie
// generated yet.
void SoundFilterController::didTapEnhanceButton()
{
    if (!m_generator)
        return;
    m_generator->setIsEnhanced(!m_generator->isEnhanced());
    updateButtons();
    if (!m_generator->didGenerateEnhancedMovie()) {
        MivoShowBusyOverlay();
        startBusyIndicator();
    }
    applyFilter();
    delayedUpdateReflect();
}

// The buttons take their new images now; their reflection shows them once it is redrawn a little later.
void SoundFilterController::delayedUpdateReflect()
{
    // Cancelling the previous timer means rapid taps lead to a single redraw 0.2 s after the last
    // one. The weak reference lets the view go away before the timer fires.
    if (!m_reflectView)
        return;
    m_reflectView->setNeedsLayout();
    m_reflectionUpdate.cancel();
    std::weak_ptr<kit::ReflectionView> reflect = m_reflectView;
    m_reflectionUpdate = base::after(kReflectionDelay, [reflect] {
        if (auto view = reflect.lock())
            view->updateReflection();
    });
}

void SoundFilterController::didTapSoundButton()
{
    // Example: sound is off (1) with a loop set, so the tap shows the sheet instead of toggling.
    // With no effects it simply flips 0 and 1.
    if (m_audioEffect == 1 && hasEffects()) {
        m_removeEffectsActionSheet = kit::ActionSheet::make(QStringLiteral("Effects have to be removed to enable sound."),
                                                            std::static_pointer_cast<kit::ActionSheetDelegate>(self()),
                                                            MivoGetLocalizedText(60), QStringLiteral("Remove Effects"));
        m_removeEffectsActionSheet->showInView(view().get());
        return;
    }
    updateSoundEnabled(m_audioEffect == 0 ? 1 : 0);
}

void SoundFilterController::updateSoundEnabled(int audioEffect) { updateSoundEnabled(audioEffect, true); }

void SoundFilterController::updateSoundEnabled(int audioEffect, bool)
{
    // Setting the current value does nothing. Turning sound on asks for a render that keeps the
    // preview up, while turning it off tears the preview down and redisplays.
    if (audioEffect == m_audioEffect)
        return;
    m_audioEffect = audioEffect;
    if (m_rezuraviziz)
        m_rezuraviziz->setAudioEffect(audioEffect);
    updateButtons();
    muteOrUnmutePlayer();
    delayedUpdateReflect();
    if (audioEffect == 0)
        applyFilter(false, false);
    else
        applyFilter();
}

void SoundFilterController::internalDisableSound()
{
    // The early return keeps the tip and the tracking event to once per switch to off.
    if (m_audioEffect == 1)
        return;
    MivoTrackEvent(QStringLiteral("SoundDisabledEffectsEvent"));
    if (isViewLoaded()) {
        // Near the top of the picture: the "Please wait" panel of the render that follows takes the middle.
        const double dy = kSoundTipCentreY - view()->bounds().height() / 2;
        MivoShowTutorialTip(*view(), QStringLiteral("Sound has been disabled."), 0, float(dy));
    }
    updateSoundEnabled(1);
}

void SoundFilterController::updateButtons()
{
    if (m_enhanceButton && m_generator)
        m_enhanceButton->setSelected(m_generator->isEnhanced());
    if (m_soundButton) {
        const kit::Image image = kit::Image::named(m_audioEffect == 0 ? QStringLiteral("SoundAssets/BtnSoundOn.png")
                                                                      : QStringLiteral("SoundAssets/BtnSoundOff.png"));
        m_soundButton->setImage(image);
        // The same image is set for the selected state, so selection does not change the sound
        // button's look.
        m_soundButton->setImage(image, kit::ControlState::Selected);
    }
}

void SoundFilterController::valueDidChangeForSpeedToolbar(SpeedToolbar& toolbar)
{
    // Sound goes off before the new speed is stored, so the render for the speed change is made
    // without sound.
    internalDisableSound();
    m_sliderValue = toolbar.sliderValue();
    if (m_rezuraviziz)
        m_rezuraviziz->setFinalMovieSpeedFactor(float(speedFactor()));
    applyFilter();
}

void SoundFilterController::loopDidChangeForLoopToolbar(int loopType)
{
    internalDisableSound();
    if (m_rezuraviziz)
        m_rezuraviziz->setLoopType(loopType);
    applyFilter();
}

bool SoundFilterController::willSelectTool(int tool, int)
{
    // While a panel slides (the effects panel coming in, a tool bar coming back after a stroke) a tool change
    // is not taken, so the tab bar keeps marking the tool in effect instead of one whose tool bar never comes.
    if (m_isAnimatingInterface)
        return false;
    // Only the trim tool is guarded, and only while the generator's mask leaves part of the frame
    // unselected; in that case the removal sheet is offered and the tab stays unchanged.
    if (tool != EditToolTrim || !m_generator || m_generator->selectedAll())
        return true;
    m_removeMaskActionSheet = kit::ActionSheet::make(QStringLiteral("The mask needs to be removed to trim."),
                                                     std::static_pointer_cast<kit::ActionSheetDelegate>(self()),
                                                     MivoGetLocalizedText(60), QStringLiteral("Remove Mask"));
    m_removeMaskActionSheet->showInView(view().get());
    return false;
}

void SoundFilterController::didSelectTool(int tool, int oldTool)
{
    if (tool != oldTool)
        handleToolChanged(tool, oldTool, true);
}

void SoundFilterController::didStartPanningForTrimToolbar(TrimToolbar&)
{
    pausePlayer();
}

void SoundFilterController::didStopPanningForTrimToolbar(TrimToolbar& toolbar)
{
    if (!m_generator)
        return;
    const media::MediaTimeRange range = toolbar.selectedRange();
    const media::MediaTimeRange current = m_generator->trimmedRange();
    // Two ranges match when both are invalid, or when both are valid with equal start and
    // duration; one valid and one invalid counts as a change.
    const bool same = (!range.isValid() && !current.isValid())
                      || (range.isValid() && current.isValid() && range.start == current.start && range.duration == current.duration);
    if (same) {
        startPlayer();   // the drag paused the preview; nothing changed, so it plays on
        return;
    }
    m_generator->setTrimmedRange(range);
    // The player view is hidden so that the still frame shows until the trimmed render plays.
    if (m_playerView)
        m_playerView->setHidden(true);
    applyFilter(false, true);
}

void SoundFilterController::clickedButtonAtIndex(kit::ActionSheet& sheet, int index)
{
    if (index != 0)
        return;   // the cancel button
    // Index 0 is the removal button. After the mask is cleared, the tool change is done here by
    // hand because willSelectTool refused trim earlier.
    if (&sheet == m_removeMaskActionSheet.get()) {
        if (m_maskPaintView)
            m_maskPaintView->clear();
        applyFilter();
        const int old = m_selectedTool;
        m_selectedTool = EditToolTrim;
        if (m_toolbarViews.setSelectedTool)
            m_toolbarViews.setSelectedTool(EditToolTrim);
        handleToolChanged(EditToolTrim, old, true);
    } else if (&sheet == m_removeEffectsActionSheet.get()) {
        MivoTrackEvent(QStringLiteral("SoundRestoredEffectsDiscardedEvent"));
        if (m_maskPaintView)
            m_maskPaintView->clear();
        // Slider 0.5 is the reset value stored for speed; enabling sound comes last, once speed,
        // loop and mask no longer count as effects.
        m_sliderValue = 0.5f;
        if (m_rezuraviziz) {
            m_rezuraviziz->setFinalMovieSpeedFactor(float(speedFactor()));
            m_rezuraviziz->setLoopType(0);
        }
        if (m_speedToolbar)
            m_speedToolbar->setSliderValue(0.5f);
        if (m_toolbarViews.setLoopType)
            m_toolbarViews.setLoopType(0);
        updateSoundEnabled(0, true);
    }
}
