#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Nib.h"
#include "platform/kit/ReflectionView.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/creation/CaptureTutorialManager.h"
#include "rezuraviziz/creation/EditorTypes.h"
#include "rezuraviziz/creation/MaskPaintView.h"
#include "rezuraviziz/creation/SpeedToolbar.h"
#include "rezuraviziz/creation/TrimToolbar.h"
#include "rezuraviziz/creation/TutorialHelpLabel.h"
#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/FilterData.h"
#include "rezuraviziz/model/AppDelegateListener.h"

#include <QImage>
#include <QSizeF>
#include <QTransform>

#include <functional>
#include <memory>
#include <vector>

class CinePlayer;
class Rezuraviziz;
class SoundFilterController;
class SoundFilterControllerView;

// The host of the effects editor: the capture workflow.
class SoundFilterControllerDelegate {
public:
    virtual ~SoundFilterControllerDelegate() = default;
    // Next with a final movie ready: the host reads anchorFrame() and the generator's finalMoviePath().
    virtual void didCompleteSoundFilterController(SoundFilterController& controller) = 0;
    virtual void didCancelSoundFilterController(SoundFilterController& controller) = 0;
    virtual void didTapOnEffects(SoundFilterController& controller) = 0;
};

// The tool bars of the editor other than speed and trim, as the editor drives them.
struct EditorToolbarViews {
    // What the tool bars report through, kept as long as the editor.
    std::shared_ptr<void> keepAlive;
    std::shared_ptr<kit::View> filterToolbar;
    std::shared_ptr<kit::View> maskToolbar;
    std::shared_ptr<kit::View> loopToolbar;
    std::shared_ptr<kit::View> effectsTabBar;
    // Shows a loop type on the loop tool bar.
    std::function<void(int loopType)> setLoopType;
    // Shows a tool as selected on the tab bar.
    std::function<void(int tool)> setSelectedTool;
    // Enables or disables the tab bar.
    std::function<void(bool enabled)> setTabBarEnabled;
    // The mask tool bar closes its brush-size and eraser-size choices.
    std::function<void()> hideMaskChoices;
    // The mask tool bar marks the brush chosen; answers whether its big brush is selected.
    std::function<bool()> selectBrush;
};

// The effects editor: the screen after capture or import. It shows the clip as a looping preview over its
// still anchor frame, lets the user paint the moving region and choose filter, enhancement, sound, speed, loop
// and trim, asks the cine's generator for a new final movie after every change and plays the result. An edit that
// tears the preview down leaves the still (rebuilt with the new filter, enhancement or trim) on show until the new
// movie plays from its start. Rendering, decoding and thumbnails run off the main thread. Main thread only.
class SoundFilterController final : public kit::ViewController,
                                    public CineGeneratorDelegate,
                                    public MaskPaintViewDelegate,
                                    public SpeedToolbarDelegate,
                                    public TrimToolbarDelegate,
                                    public CaptureTutorialManagerDelegate,
                                    public kit::ActionSheetDelegate,
                                    public kit::ScrollViewDelegate,
                                    public AppDelegateListener {
public:
    // Makes the editor's other tool bars for it; unset: the capture workflow's filter, mask and loop tool bars
    // and effects tab bar.
    using ToolbarFactory = std::function<EditorToolbarViews(SoundFilterController& editor)>;
    static void setToolbarFactory(ToolbarFactory factory);

    // A render that keeps failing while the editor finishes is asked for this many times, then given up.
    static constexpr int kMaxFinishingAttempts = 3;

    static std::shared_ptr<SoundFilterController> controllerWithAnchorFrame(const QImage& anchorFrame,
                                                                            const QTransform& transform,
                                                                            QSizeF resolution);
    ~SoundFilterController() override;

    void setDelegate(std::weak_ptr<SoundFilterControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    bool alwaysDisableStabilisation() const { return m_alwaysDisableStabilisation; }
    void setAlwaysDisableStabilisation(bool disable) { m_alwaysDisableStabilisation = disable; }
    int qualityLevel() const { return m_qualityLevel; }
    void setQualityLevel(int level) { m_qualityLevel = level; }

    // The host hands over the new cine and its generator once the movie is ready.
    void notifyMovieIsReadyForRezuraviziz(std::shared_ptr<Rezuraviziz> cine, std::shared_ptr<CineGenerator> generator);
    void handleAppEnteredBackground();
    void handleAppStarted();

    // Next and Cancel.
    void didTapDoneButton();
    void didTapCancelButton();
    void startBusyIndicator();
    void stopBusyIndicator();
    void updateNavBarButtons();

    // Render requests.
    void applyFilter(bool tearDown, bool needsRedisplay);
    void applyFilter() { applyFilter(true, true); }
    void updateAnchorFrame();

    // The edits.
    void filterToolbarDidSelectFilter(const FilterData& filter);
    void didTapEnhanceButton();
    void didTapSoundButton();
    void updateSoundEnabled(int audioEffect);
    void internalDisableSound();
    double speedFactor() const { return MivoSpeedFactorForSliderValue(m_sliderValue); }
    void loopDidChangeForLoopToolbar(int loopType);
    bool willSelectTool(int tool, int oldTool);
    void didSelectTool(int tool, int oldTool);

    // Mask tools.
    void maskToolbarButtonWillClick(int code);
    void maskToolbarButtonClicked(int code);
    void handleBrushTouched(float width);
    void handleEraserTouched(float width);
    void didTapUndoButton();
    void didTapClearButton();
    void removeMaskAndPlay();
    // Zooming the picture: 1 to 6 while the mask tool is chosen, else 1 only.
    void enableDrawing();
    void disableDrawing();
    void enablePan();
    void disablePan();
    std::shared_ptr<kit::View> viewForZoomingInScrollView(kit::ScrollView&) override;
    void scrollViewDidZoom(kit::ScrollView& scrollView) override;
    void scrollViewDidEndZooming(kit::ScrollView&, kit::View*, double) override;

    // The screen.
    void didTapEffectsButton();
    void updateViewMode(int mode);
    void handleToolChanged(int tool, int oldTool, bool animated);
    std::shared_ptr<kit::View> toolbarForTool(int tool) const;
    std::shared_ptr<kit::View> selectedToolbar() const { return toolbarForTool(m_selectedTool); }
    void hideCurrentToolbar(bool wholePanel);
    void showCurrentToolbar(bool wholePanel);
    void showTutorialHelpLabelForState(int type);
    void dismissCurrentTutorialHelpLabel();
    void layoutSubviewsOfController();

    // State.
    const std::shared_ptr<Rezuraviziz>& rezuraviziz() const { return m_rezuraviziz; }
    const std::shared_ptr<CineGenerator>& generator() const { return m_generator; }
    const QImage& anchorFrame() const { return m_anchorFrame; }
    const FilterData& filterData() const { return m_filterData; }
    float sliderValue() const { return m_sliderValue; }
    int audioEffect() const { return m_audioEffect; }
    int viewMode() const { return m_viewMode; }
    int state() const { return m_state; }
    int selectedTool() const { return m_selectedTool; }
    bool isBusy() const { return m_isBusy; }
    bool needsRedisplay() const { return m_needsRedisplay; }
    bool isAnimatingInterface() const { return m_isAnimatingInterface; }
    bool isFinalMovieReady() const;
    QString previewMoviePath() const;
    bool hasEffects() const;
    int finishingAttempts() const { return m_finishingAttempts; }
    // Render requests made so far; a test's count of what the editor asked.
    int renderRequests() const { return m_renderRequests; }
    // The movie the preview plays (its first frame is on screen), and the preview being prepared to show.
    const QString& shownPreviewPath() const { return m_shownPreviewPath; }
    const std::shared_ptr<CinePlayer>& previewPlayer() const { return m_preview; }
    const std::shared_ptr<CinePlayer>& pendingPreviewPlayer() const { return m_pendingPreview; }
    // The progress of the render under way, 0 to 1 (as the busy overlay shows it).
    float renderProgress() const { return m_renderProgress; }

    // Views.
    const std::shared_ptr<MaskPaintView>& maskPaintView() const { return m_maskPaintView; }
    const std::shared_ptr<kit::ScrollView>& scrollView() const { return m_scrollView; }
    const std::shared_ptr<SpeedToolbar>& speedToolbar() const { return m_speedToolbar; }
    const std::shared_ptr<TrimToolbar>& trimToolbar() const { return m_trimToolbar; }
    const EditorToolbarViews& toolbarViews() const { return m_toolbarViews; }
    const std::shared_ptr<kit::Button>& effectsButton() const { return m_effectsButton; }
    const std::shared_ptr<kit::Button>& soundButton() const { return m_soundButton; }
    const std::shared_ptr<kit::Button>& enhanceButton() const { return m_enhanceButton; }
    const std::shared_ptr<kit::ImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<kit::View>& playerView() const { return m_playerView; }
    const std::shared_ptr<kit::View>& toolsParentView() const { return m_toolsParentView; }
    const std::shared_ptr<kit::View>& effectsParentView() const { return m_effectsParentView; }
    const std::shared_ptr<kit::ActivityIndicatorView>& activityIndicator() const { return m_activityIndicator; }
    const std::shared_ptr<CaptureTutorialManager>& tutorialManager() const { return m_tutorialManager; }
    const std::shared_ptr<TutorialHelpLabel>& tutorialHelpLabel() const { return m_tutorialHelpLabel; }
    const std::shared_ptr<kit::ActionSheet>& removeMaskActionSheet() const { return m_removeMaskActionSheet; }
    const std::shared_ptr<kit::ActionSheet>& removeEffectsActionSheet() const { return m_removeEffectsActionSheet; }

    // CineGeneratorDelegate
    void didProgress(CineGenerator& generator, int state, float progress) override;
    void didGenerateFinalMovie(CineGenerator& generator, const QString& finalMoviePath) override;
    void didClearMaskEffects(CineGenerator& generator) override;
    // MaskPaintViewDelegate
    void willStartPanning(MaskPaintView&) override;
    void didStartPanning(MaskPaintView&) override;
    void didStopPanning(MaskPaintView&) override;
    void didCancelPanning(MaskPaintView&) override;
    // SpeedToolbarDelegate
    void valueDidChangeForSpeedToolbar(SpeedToolbar& toolbar) override;
    // TrimToolbarDelegate
    void didStartPanningForTrimToolbar(TrimToolbar& toolbar) override;
    void didStopPanningForTrimToolbar(TrimToolbar& toolbar) override;
    // CaptureTutorialManagerDelegate
    void didDismissTutorial(CaptureTutorialManager&) override;
    // ActionSheetDelegate
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override;
    // AppDelegateListener
    void headphonesWerePlugged() override { resumeAfterRouteChange(); }
    void headphonesWereUnplugged() override { resumeAfterRouteChange(); }
    void audioRouteOverrided() override { resumeAfterRouteChange(); }

protected:
    SoundFilterController(const QImage& anchorFrame, const QTransform& transform, QSizeF resolution);
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    static const kit::NibOwnerClass<SoundFilterController>& nibOwnerClass();
    std::shared_ptr<SoundFilterController> self();
    void cancelDelayedRequests();
    // Prepares a preview of the preview movie, unless one is on show or being prepared.
    void setupPlayer();
    void cleanupPlayer();
    void startPlayer();
    void pausePlayer();
    void muteOrUnmutePlayer();
    void resumeAfterRouteChange();
    void checkPendingPreview();
    // Plays the preview movie: the final movie once there is one, else the recorded movie.
    void showPreviewMovie();
    void showAnchorFrame(const QImage& image);
    void updateButtons();
    void delayedUpdateReflect();
    void updateSoundEnabled(int audioEffect, bool regenerateMovie);
    void giveUpFinishing();
    void buildToolbars();
    void scheduleDelayedMaskCheck();

    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    std::shared_ptr<CineGenerator> m_generator;
    std::weak_ptr<SoundFilterControllerDelegate> m_delegate;
    QImage m_anchorFrame;
    QTransform m_displayTransform;
    QSizeF m_resolution;
    FilterData m_filterData;
    float m_sliderValue = 0.5f;
    int m_audioEffect = 0;
    int m_viewMode = EditorViewModeFilter;
    int m_state = EditorStateEditing;
    int m_selectedTool = EditToolSpeed;
    bool m_isBusy = false;
    bool m_needsRedisplay = false;
    bool m_isAnimatingInterface = false;
    // Numbers the tool bars' slides: only the latest one's completion ends the interface's animation; one cut short
    // by a newer slide leaves the bars to it.
    int m_interfaceSlide = 0;
    bool m_hasSound = true;
    // Between leaving the screen (Back to the clip selector) and coming back: no preview plays meanwhile.
    bool m_offScreen = false;
    bool m_alwaysDisableStabilisation = false;
    int m_qualityLevel = 1;
    bool m_paintedHideWholePanel = false;
    // Alive while a hide or a show of the tool bars slides, in any editor.
    static std::weak_ptr<void> s_hidingToolbar;
    static std::weak_ptr<void> s_showingToolbar;
    int m_finishingAttempts = 0;
    int m_renderRequests = 0;
    int m_anchorGeneration = 0;
    float m_renderProgress = 0;

    std::shared_ptr<CinePlayer> m_preview;
    std::shared_ptr<CinePlayer> m_pendingPreview;
    QString m_shownPreviewPath;
    QString m_pendingPreviewPath;
    base::TimerHandle m_previewCheck;

    base::TimerHandle m_indicatorStart;
    base::TimerHandle m_reflectionUpdate;
    base::TimerHandle m_maskCheck;

    std::shared_ptr<kit::View> m_nibView;
    std::shared_ptr<kit::ScrollView> m_scrollView;
    std::shared_ptr<kit::View> m_scrollContentView;
    std::shared_ptr<kit::ImageView> m_imageView;
    std::shared_ptr<kit::View> m_playerView;
    std::shared_ptr<kit::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<kit::Button> m_effectsButton;
    std::shared_ptr<kit::Button> m_soundButton;
    std::shared_ptr<kit::Button> m_enhanceButton;
    std::shared_ptr<kit::ImageView> m_toolbarsShadowBg;
    std::shared_ptr<kit::ImageView> m_bottomBarImageView;
    std::shared_ptr<kit::ReflectionView> m_reflectView;
    std::shared_ptr<MaskPaintView> m_maskPaintView;
    std::shared_ptr<kit::View> m_toolsParentView;
    std::shared_ptr<kit::View> m_effectsParentView;
    std::shared_ptr<SpeedToolbar> m_speedToolbar;
    std::shared_ptr<TrimToolbar> m_trimToolbar;
    EditorToolbarViews m_toolbarViews;
    std::vector<std::shared_ptr<kit::View>> m_toolbars;

    std::shared_ptr<CaptureTutorialManager> m_tutorialManager;
    std::shared_ptr<TutorialHelpLabel> m_tutorialHelpLabel;
    std::shared_ptr<kit::ActionSheet> m_removeMaskActionSheet;
    std::shared_ptr<kit::ActionSheet> m_removeEffectsActionSheet;
};
