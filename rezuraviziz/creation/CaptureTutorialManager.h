/*
 * Declares a first-run tutorial manager and its delegate. A manager is made around a content view
 * by one of five per-screen factories. It is then fed the host's recording starts and pauses, and
 * it calls back its delegate when the card is dismissed or when the first take should stop. Its
 * progress is kept as an int state, alongside the views it puts up, the time recorded so far, a
 * recording timer and whether it has stopped once.
 */
#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/View.h"

#include <memory>
#include <optional>

// Forward-declared so the delegate's callbacks can take the manager by reference.
class CaptureTutorialManager;

// Both callbacks have empty defaults, so a host overrides only the ones it needs.
class CaptureTutorialManagerDelegate {
public:
    virtual ~CaptureTutorialManagerDelegate() = default;
    // The user pressed the module card's button.
    virtual void didDismissTutorial(CaptureTutorialManager&) {}
    // The first take has run long enough; the host pauses the recording.
    virtual void shouldStopRecordingForCaptureTutorialManager(CaptureTutorialManager&) {}
};

// What the tutorial shows.
enum CaptureTutorialState : int {
    // The values are kept as a plain int in m_state and handed out by state(), so callers compare
    // that int against these names.
    CaptureTutorialNothing = 0,
    CaptureTutorialModule = 1,
    CaptureTutorialHoldToRecord = 2,
    CaptureTutorialKeepHolding = 3,
    CaptureTutorialRelease = 4,
    CaptureTutorialRecordMore = 5,
};

// One screen's part of the first-run tutorial: a module card over the whole window and, on the record screen,
// the hold-to-record onboarding timed by the recording. Main thread only.
class CaptureTutorialManager : public std::enable_shared_from_this<CaptureTutorialManager> {
public:
    static std::shared_ptr<CaptureTutorialManager> captureTutorialManagerWithContentView(std::shared_ptr<kit::View> contentView);
    static std::shared_ptr<CaptureTutorialManager> effectsTutorialManagerWithContentView(std::shared_ptr<kit::View> contentView);
    static std::shared_ptr<CaptureTutorialManager> shareTutorialManagerWithContentView(std::shared_ptr<kit::View> contentView);
    static std::shared_ptr<CaptureTutorialManager> feedTutorialManagerWithContentView(std::shared_ptr<kit::View> contentView);
    static std::shared_ptr<CaptureTutorialManager> messagingTutorialManagerWithContentView(std::shared_ptr<kit::View> contentView);
    virtual ~CaptureTutorialManager();

    // Held weakly, so the manager never keeps its delegate alive.
    void setDelegate(std::weak_ptr<CaptureTutorialManagerDelegate> delegate) { m_delegate = std::move(delegate); }

    void didStartRecording();
    void didPauseRecording();
    // More than 1.5 s recorded in all.
    bool canStopRecording() const;
    void cleanup();
    void dismissCurrentTutorialView();
    // The card button's action.
    void didTapGetStarted();

    int state() const { return m_state; }
    const std::shared_ptr<kit::View>& contentView() const { return m_contentView; }
    const std::shared_ptr<kit::View>& currentTutorialView() const { return m_currentTutorialView; }
    const std::shared_ptr<kit::View>& introBgView() const { return m_introBgView; }
    const std::shared_ptr<kit::Label>& tutorialHelpLabel() const { return m_tutorialHelpLabel; }
    const std::shared_ptr<kit::Button>& moduleButton() const { return m_moduleButton; }
    const std::shared_ptr<kit::Label>& moduleTitleLabel() const { return m_moduleTitle; }
    float elapsedTime() const { return m_elapsedTime; }
    float elapsedSinceLastRecording() const;
    bool hasStoppedOnce() const { return m_hasStoppedOnce; }
    bool isTimerRunning() const { return m_recordingTimer.isActive(); }

protected:
    // Protected so that managers come only from the factories above, already owned by a shared_ptr
    // as enable_shared_from_this needs.
    explicit CaptureTutorialManager(std::shared_ptr<kit::View> contentView);

private:
    struct Module;
    void showModule(const Module& module);
    void createOnBoardingImageView(const QString& imageName, int state);
    void showOnBoardingInitial();
    void showOnBoardingRecordMore();
    void createHelpLabel(int state);
    void handleRecordingStep();
    void stopTimer();

    std::shared_ptr<kit::View> m_contentView;
    std::weak_ptr<CaptureTutorialManagerDelegate> m_delegate;
    int m_state = CaptureTutorialNothing;
    std::shared_ptr<kit::View> m_currentTutorialView;
    std::shared_ptr<kit::View> m_introBgView;
    std::shared_ptr<kit::ImageView> m_tutorialBgView;
    std::shared_ptr<kit::Label> m_tutorialHelpLabel;
    std::shared_ptr<kit::Button> m_moduleButton;
    std::shared_ptr<kit::Label> m_moduleTitle;
    std::optional<double> m_startedRecording;
    float m_elapsedTime = 0;
    // Whether this timer is active is what isTimerRunning reports.
    base::TimerHandle m_recordingTimer;
    bool m_hasStoppedOnce = false;
};
