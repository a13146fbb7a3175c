/*
 * Runs the effects editor's life cycle: it takes in a cine and its generator, decides when Next
 * may complete, and drives the busy overlay, its delayed spinner and the navigation bar.
 * notifyMovieIsReadyForRezuraviziz swaps in a new cine, registers with its generator, probes the
 * movie for sound, asks for a render and prepares the preview. didTapDoneButton completes only
 * once the generator's final movie file exists; otherwise it shows the busy overlay and asks for a
 * render, up to kMaxFinishingAttempts times. The delayed timers are cancelled on destruction,
 * Cancel, Next and going to the background, and their callbacks hold only weak references to the
 * editor.
 */
#include "rezuraviziz/creation/SoundFilterController.h"

#include "platform/base/Clock.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/media/MovieInfo.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/creation/SoundFilterControllerParts.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

Q_LOGGING_CATEGORY(lcEditor, "kelmora.creation.editor")

using soundfilter::tutorialCompleted;

namespace {

constexpr double kIndicatorDelay = 1.7;

}

// Construction must go through here: self() relies on shared_from_this, which needs a shared_ptr
// owner, so the listener registration also has to wait until the object is owned.
std::shared_ptr<SoundFilterController> SoundFilterController::controllerWithAnchorFrame(const QImage& anchorFrame,
                                                                                        const QTransform& transform,
                                                                                        QSizeF resolution)
{
    auto controller = std::shared_ptr<SoundFilterController>(new SoundFilterController(anchorFrame, transform, resolution));
    MivoAddAppDelegateListener(std::static_pointer_cast<AppDelegateListener>(controller));
    return controller;
}

// The editor starts with the filter named "Raw" and the plain defaults declared in the header; it
// has no cine until notifyMovieIsReadyForRezuraviziz.
SoundFilterController::SoundFilterController(const QImage& anchorFrame, const QTransform& transform, QSizeF resolution)
    : m_anchorFrame(anchorFrame)
    , m_displayTransform(transform)
    , m_resolution(resolution)
    , m_filterData(QStringLiteral("Raw"))
{
}

// The listener is removed first so that no route-change callback reaches a half-destroyed editor;
// pending timers are then cancelled and the preview released before leaving the generator's
// delegate list.
SoundFilterController::~SoundFilterController()
{
    MivoRemoveAppDelegateListener(this);
    cancelDelayedRequests();
    cleanupPlayer();
    if (m_generator)
        m_generator->removeDelegate(this);
}

std::shared_ptr<SoundFilterController> SoundFilterController::self()
{
    return std::static_pointer_cast<SoundFilterController>(shared_from_this());
}

namespace soundfilter {

// Missing interface state records count as a completed tutorial, so the navigation bar then gets
// its normal left button.
bool tutorialCompleted()
{
    const auto state = MivoGetInterfaceStateRecords();
    return !state || state->hasCompletedTutorial();
}

}

// A previous cine is replaced cleanly: its files are deleted and its generator's render is
// cancelled before the new pair is stored. With a null generator nothing more happens: no render,
// no player and no sound probe.
void SoundFilterController::notifyMovieIsReadyForRezuraviziz(std::shared_ptr<Rezuraviziz> cine,
                                                            std::shared_ptr<CineGenerator> generator)
{
    if (m_rezuraviziz) {
        m_rezuraviziz->deleteFiles();
        if (m_generator) {
            m_generator->cancelRezuraVizizGeneration();
            m_generator->removeDelegate(this);
        }
    }
    m_rezuraviziz = std::move(cine);
    m_generator = std::move(generator);
    if (!m_generator)
        return;
    m_generator->addDelegate(std::static_pointer_cast<CineGeneratorDelegate>(self()));

    // Only the header is read: whether the movie has sound.
    const auto info = media::probeMovie(m_generator->moviePath());
    // A failed probe counts as no sound, which hides the sound button and starts with sound off
    // (audio effect 1).
    m_hasSound = info && info->hasAudio;
    if (m_soundButton)
        m_soundButton->setAlpha(m_hasSound ? 1 : 0);
    // The editor's own sound code only: the cine keeps its sound until the user switches it.
    m_audioEffect = m_hasSound ? 0 : 1;
    if (m_rezuraviziz)
        m_rezuraviziz->removeFinalMovieCachedAsset();
    if (m_toolbarViews.setLoopType && m_rezuraviziz)
        m_toolbarViews.setLoopType(m_rezuraviziz->loopType());
    updateButtons();
    // The render is asked for without tearing the preview down; setupPlayer then plays the
    // recorded movie until a final one exists.
    applyFilter(false, false);
    setupPlayer();
    if (m_trimToolbar)
        m_trimToolbar->updatePreviewAsset(previewMoviePath());
}

// The path must be non-empty and its file must still exist; a final movie whose file was deleted
// counts as not ready.
bool SoundFilterController::isFinalMovieReady() const
{
    return m_generator && !m_generator->finalMoviePath().isEmpty() && QFile::exists(m_generator->finalMoviePath());
}

QString SoundFilterController::previewMoviePath() const
{
    if (isFinalMovieReady())
        return m_generator->finalMoviePath();
    return m_rezuraviziz ? m_rezuraviziz->movieFilePath() : QString();
}

// Any one of these counts: a mask that leaves part of the frame unselected, a non-zero loop type,
// or a speed factor other than 1.0.
bool SoundFilterController::hasEffects() const
{
    const bool masked = m_generator && !m_generator->selectedAll();
    return masked || (m_rezuraviziz && (m_rezuraviziz->loopType() != 0 || m_rezuraviziz->finalMovieSpeedFactor() != 1.0f));
}

void SoundFilterController::cancelDelayedRequests()
{
    m_indicatorStart.cancel();
    m_reflectionUpdate.cancel();
    m_maskCheck.cancel();
}

void SoundFilterController::didTapDoneButton()
{
    // Edits still waiting for their delay count: the last stroke and a trim that has not been handed on yet
    // are rendered before the editor completes.
    if (m_trimToolbar)
        m_trimToolbar->flushStopNotice();
    if (m_maskCheck.isActive())
        removeMaskAndPlay();
    cancelDelayedRequests();
    if (isFinalMovieReady()) {
        m_finishingAttempts = 0;
        QStringList tags;
        if (m_rezuraviziz) {
            // Example: a factor of 0.4 tags "fast", 2.0 tags "slo-mo", and 1.0 adds no speed tag.
            const float speed = m_rezuraviziz->finalMovieSpeedFactor();
            if (speed < 0.5f)
                tags << QStringLiteral("fast");
            if (speed > 1.5f)
                tags << QStringLiteral("slo-mo");
            if (m_rezuraviziz->loopType() == 1)
                tags << QStringLiteral("loop");
            if (m_rezuraviziz->loopType() == 2)
                tags << QStringLiteral("reverse");
            if (m_generator && !m_generator->selectedAll())
                tags << QStringLiteral("rezuraviziz");
            if (m_rezuraviziz->sourceType() == 1)
                tags << QStringLiteral("gif");
            else if (m_rezuraviziz->sourceType() == 2)
                tags << QStringLiteral("slideshow");
            m_rezuraviziz->setCreatorTags(tags);
        }
        // Holds a strong reference so that the delegate may drop its own reference to the editor
        // during the callback without destroying it mid-call.
        auto keep = self();
        if (auto delegate = m_delegate.lock())
            delegate->didCompleteSoundFilterController(*this);
        return;
    }
    // A render that keeps failing is not asked for again and again: the editor gives up and the user stays in it,
    // the edits kept, free to change an effect or tap Next again.
    if (m_finishingAttempts >= kMaxFinishingAttempts) {
        giveUpFinishing();
        return;
    }
    m_state = EditorStateFinishing;
    MivoShowBusyOverlay();
    MivoSetBusyOverlayProgress(m_renderProgress);
    startBusyIndicator();
    // A render already under way is left to finish instead of being restarted.
    if (m_generator && m_generator->state() == CineGeneratorIdle) {
        ++m_finishingAttempts;
        applyFilter();
    }
}

void SoundFilterController::giveUpFinishing()
{
    qCWarning(lcEditor) << "the final movie could not be made after" << m_finishingAttempts << "attempts";
    m_state = EditorStateEditing;
    m_finishingAttempts = 0;
    MivoHideBusyOverlay();
    stopBusyIndicator();
    // The render asked for by Next tore the preview down; without a final movie the recorded one plays again.
    showPreviewMovie();
}

void SoundFilterController::didTapCancelButton()
{
    cancelDelayedRequests();
    auto keep = self();
    if (auto delegate = m_delegate.lock())
        delegate->didCancelSoundFilterController(*this);
}

// m_isBusy is set at once, but the spinner animates only after 1.7 s, so short renders show no
// spinner. Nothing starts while a blocking overlay is already shown.
void SoundFilterController::startBusyIndicator()
{
    if (m_isBusy || MivoIsBlockingOverlayShown())
        return;
    m_isBusy = true;
    m_indicatorStart.cancel();
    std::weak_ptr<SoundFilterController> weak = self();
    m_indicatorStart = base::after(kIndicatorDelay, [weak] {
        if (auto self = weak.lock(); self && self->m_activityIndicator)
            self->m_activityIndicator->startAnimating();
    });
}

// The overlay is hidden as well, and a spinner start still waiting on its delay is cancelled.
void SoundFilterController::stopBusyIndicator()
{
    if (!m_isBusy)
        return;
    MivoHideBusyOverlay();
    m_indicatorStart.cancel();
    if (m_activityIndicator)
        m_activityIndicator->stopAnimating();
    m_isBusy = false;
}

// Callbacks capture a weak reference so that the bar buttons do not keep the editor alive.
void SoundFilterController::updateNavBarButtons()
{
    navigationItem().setTitle(QStringLiteral("PREVIEW"));
    std::weak_ptr<SoundFilterController> weak = self();
    navigationItem().setRightBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(92), true, [weak] {
        if (auto self = weak.lock())
            self->didTapDoneButton();
    }));
    if (tutorialCompleted()) {
        const auto* navigation = navigationController();
        // With fewer than three controllers on the stack (or no navigation controller) the left
        // button reads Cancel, otherwise Back. Until the tutorial is done there is no left button
        // and the back button is hidden.
        const bool shallow = !navigation || navigation->viewControllers().size() < 3;
        navigationItem().setLeftBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(
            shallow ? QStringLiteral("Cancel") : QStringLiteral("Back"), false, [weak] {
                if (auto self = weak.lock())
                    self->didTapCancelButton();
            }));
    } else {
        navigationItem().setLeftBarButtonItem(nullptr);
        navigationItem().setHidesBackButton(true);
    }
}

// The preview and the generator's work are stopped; handleAppStarted later plays the final movie
// if it survived, or else asks for a fresh render.
void SoundFilterController::handleAppEnteredBackground()
{
    cancelDelayedRequests();
    cleanupPlayer();
    if (m_generator)
        m_generator->cancelCurrentOperation();
    MivoHideBusyOverlay();
}

void SoundFilterController::handleAppStarted()
{
    if (isFinalMovieReady())
        setupPlayer();
    else
        applyFilter();
}

void SoundFilterController::viewWillAppear(bool)
{
    // The workflow shows the same editor again when the user comes back from the clip selector unchanged: its
    // preview, torn down on leaving, plays again.
    m_offScreen = false;
    setupPlayer();
}

void SoundFilterController::viewWillDisappear(bool)
{
    // Raised before the player is released so that nothing prepared meanwhile starts playing while
    // the screen is away.
    m_offScreen = true;
    cleanupPlayer();
}
