#include "rezuraviziz/creation/SoundFilterController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/Animation.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Image.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/PlayerLayer.h"
#include "platform/media/MovieInfo.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/creation/EditToolbars.h"
#include "rezuraviziz/creation/EditorToolbarSet.h"
#include "rezuraviziz/creation/PreviewFilter.h"
#include "rezuraviziz/engine/Enhancer.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcEditor, "kelmora.creation.editor")

namespace {

constexpr double kIndicatorDelay = 1.7;
constexpr double kReflectionDelay = 0.2;
constexpr double kMaskCheckDelay = 0.8;
constexpr double kPanelSlide = 0.15;
constexpr double kPreviewCheckInterval = 0.05;
// A movie taking over from a filtered preview starts where the preview is: it is moved this far ahead of the
// preview, may be this far from the preview's frame, and is waited for at most this many checks.
constexpr double kCatchUpLead = 0.2;
constexpr double kCatchUpTolerance = 0.05;
constexpr int kMaxCatchUpChecks = 100;
// Timelines closer than this are the same one.
constexpr double kSameTimeline = 0.1;
constexpr float kBigBrush = 30;
constexpr float kSmallBrush = 15;
// Where the centre of the "Sound has been disabled." tip sits, in points from the top of the screen's view.
constexpr double kSoundTipCentreY = 50;

SoundFilterController::ToolbarFactory& toolbarFactory()
{
    static SoundFilterController::ToolbarFactory factory;
    return factory;
}

bool tutorialCompleted()
{
    const auto state = MivoGetInterfaceStateRecords();
    return !state || state->hasCompletedTutorial();
}

// A panel that takes a touch only over a visible, nearly opaque subview that takes touches; elsewhere the
// touch reaches the picture behind it.
class MivoIgnoreEventsView final : public kit::View {
public:
    static std::shared_ptr<MivoIgnoreEventsView> make(const QRectF& frame)
    {
        return std::shared_ptr<MivoIgnoreEventsView>(new MivoIgnoreEventsView(frame));
    }
    bool pointInside(const QPointF& point) const override { return MivoPointInsideVisibleSubview(*this, *this, point, 0.9); }

private:
    explicit MivoIgnoreEventsView(const QRectF& frame) : kit::View(frame) {}
};

// The editor's root view: lays the screen out through its controller.
class EditorRootView final : public kit::View {
public:
    static std::shared_ptr<EditorRootView> make(const QRectF& frame)
    {
        return std::shared_ptr<EditorRootView>(new EditorRootView(frame));
    }
    std::weak_ptr<SoundFilterController> parentController;

protected:
    explicit EditorRootView(const QRectF& frame) : kit::View(frame) {}
    void layoutSubviews() override
    {
        if (auto controller = parentController.lock())
            controller->layoutSubviewsOfController();
    }
};

kit::Image stretchable(const QString& name)
{
    const kit::Image image = kit::Image::named(name);
    const QSizeF size = image.size();
    return image.resizable(kit::EdgeInsets{size.height() / 2, size.width() / 2, size.height() / 2, size.width() / 2});
}

// A player of a copy of the movie at `path` under a cache name of its own, so that the preview on show and the one
// being prepared never share a file; `copy` is where the copy lies, for its owner to delete.
std::shared_ptr<CinePlayer> makePreviewPlayer(const QString& path, QString* copy)
{
    static int previews = 0;
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setFileId(-1);
    cine->setObjectId(QStringLiteral("EDITORPREVIEW%1").arg(++previews));
    cine->setupCachedTempPaths();
    *copy = cine->finalMovieCachePath();
    QDir().mkpath(QFileInfo(*copy).absolutePath());
    QFile::remove(*copy);
    QFile::copy(path, *copy);
    auto preview = CinePlayer::playerWithRezuraviziz(std::move(cine));
    preview->setFollowsFeedSoundSwitch(false);   // the editor's sound switch decides, through setMuted
    return preview;
}

// Stops a preview and deletes its copy of the movie.
void dropPreviewPlayer(std::shared_ptr<CinePlayer>& preview, QString& copy)
{
    if (preview) {
        preview->cleanCurrentPlayer();
        preview->removeFromSuperview();
        preview.reset();
    }
    if (!copy.isEmpty())
        QFile::remove(copy);
    copy.clear();
}

// The still preview: the first frame of the (trimmed) movie, enhanced and filtered as the final movie will be.
// Runs on a background thread.
QImage renderAnchorFrame(const QString& moviePath, media::MediaTimeRange trim, bool enhanced, const FilterData& filter,
                         QSize resolution)
{
    const media::MovieAsset asset = media::MovieAsset::file(moviePath);
    auto iterator = trim.isValid() ? MovieFrameIterator::iteratorWithAsset(asset, trim)
                                   : MovieFrameIterator::iteratorWithAsset(asset);
    if (!iterator)
        return {};
    QImage frame = iterator->nextFrame();
    iterator->cancelReading();
    if (frame.isNull())
        return {};
    if (enhanced) {
        Enhancer enhancer;
        if (enhancer.setReferenceImage(frame)) {
            const QImage better = enhancer.enhanceImage(frame);
            if (!better.isNull())
                frame = better;
        }
    }
    if (!filter.isRaw()) {
        if (auto engine = FilterEngine::filterEngineWithProgram(filter.programWithResolution(resolution))) {
            const QImage filtered = engine->applyFilterOnImage(frame);
            if (!filtered.isNull())
                frame = filtered;
        }
    }
    return frame;
}

}

void SoundFilterController::setToolbarFactory(ToolbarFactory factory) { toolbarFactory() = std::move(factory); }

std::shared_ptr<SoundFilterController> SoundFilterController::controllerWithAnchorFrame(const QImage& anchorFrame,
                                                                                        const QTransform& transform,
                                                                                        QSizeF resolution)
{
    auto controller = std::shared_ptr<SoundFilterController>(new SoundFilterController(anchorFrame, transform, resolution));
    MivoAddAppDelegateListener(std::static_pointer_cast<AppDelegateListener>(controller));
    return controller;
}

SoundFilterController::SoundFilterController(const QImage& anchorFrame, const QTransform& transform, QSizeF resolution)
    : m_anchorFrame(anchorFrame)
    , m_displayTransform(transform)
    , m_resolution(resolution)
    , m_filterData(QStringLiteral("Raw"))
{
}

SoundFilterController::~SoundFilterController()
{
    MivoRemoveAppDelegateListener(this);
    cancelDelayedRequests();
    m_previewCheck.cancel();
    m_previewFilter.reset();
    dropPreviewPlayer(m_preview, m_previewCopy);
    dropPreviewPlayer(m_pendingPreview, m_pendingPreviewCopy);
    if (m_generator)
        m_generator->removeDelegate(this);
}

std::shared_ptr<SoundFilterController> SoundFilterController::self()
{
    return std::static_pointer_cast<SoundFilterController>(shared_from_this());
}

// ---- Hand-over, Next, Cancel, life cycle ----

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
    m_hasSound = info && info->hasAudio;
    if (m_soundButton)
        m_soundButton->setAlpha(m_hasSound ? 1 : 0);
    m_audioEffect = m_hasSound ? 0 : 1;
    if (m_rezuraviziz) {
        m_rezuraviziz->setAudioEffect(m_audioEffect);
        m_rezuraviziz->removeFinalMovieCachedAsset();
    }
    if (m_toolbarViews.setLoopType && m_rezuraviziz)
        m_toolbarViews.setLoopType(m_rezuraviziz->loopType());
    updateButtons();
    applyFilter(false, false);
    setupPlayer();
    if (m_trimToolbar)
        m_trimToolbar->updatePreviewAsset(previewMoviePath());
}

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
        auto keep = self();
        if (auto delegate = m_delegate.lock())
            delegate->didCompleteSoundFilterController(*this);
        return;
    }
    // A render that keeps failing is not asked for again and again: the user hears of it and stays in the editor.
    if (m_finishingAttempts >= kMaxFinishingAttempts) {
        giveUpFinishing();
        return;
    }
    m_state = EditorStateFinishing;
    MivoShowBusyOverlay();
    MivoSetBusyOverlayProgress(m_renderProgress);
    startBusyIndicator();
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
    m_renderFailedAlert = kit::AlertView::make(QStringLiteral("Cine could not be made"),
                                               QStringLiteral("Something went wrong while making your cine. Please change an effect and try again."),
                                               {}, QStringLiteral("OK"));
    m_renderFailedAlert->show();
}

void SoundFilterController::didTapCancelButton()
{
    cancelDelayedRequests();
    auto keep = self();
    if (auto delegate = m_delegate.lock())
        delegate->didCancelSoundFilterController(*this);
}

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

void SoundFilterController::viewWillDisappear(bool)
{
    cleanupPlayer();
}

// ---- Render requests and the generator's answers ----

void SoundFilterController::applyFilter(bool tearDown, bool needsRedisplay)
{
    if (!m_generator)
        return;
    // The movie on show keeps playing until the next one is ready, so a request that would tear the preview down
    // only marks it to be replaced.
    m_needsRedisplay = needsRedisplay || tearDown;
    if (tearDown && m_pendingPreview) {
        dropPreviewPlayer(m_pendingPreview, m_pendingPreviewCopy);
        m_pendingPreviewPath.clear();
        m_previewCheck.cancel();
    }
    updateAnchorFrame();
    m_generator->clearFinalMovie();
    if (m_maskPaintView) {
        auto painter = m_maskPaintView;
        kit::animate(0.5, [painter] { painter->setAlpha(0); });
    }
    const QTransform maskTransform = MivoMaskTransformFromDisplayTransform(m_displayTransform, float(m_resolution.width()),
                                                                           float(m_resolution.height()));
    ++m_renderRequests;
    m_renderProgress = 0;
    m_generator->generateFinalMovie(m_filterData, m_maskPaintView ? m_maskPaintView->paths() : std::vector<std::shared_ptr<MivoCGPath>>{},
                                    maskTransform);
    startBusyIndicator();
}

void SoundFilterController::updateAnchorFrame()
{
    if (!m_generator)
        return;
    const QString moviePath = m_generator->moviePath();
    const media::MediaTimeRange trim = m_generator->trimmedRange();
    const bool enhanced = m_generator->isEnhanced();
    const FilterData filter = m_filterData;
    const QSize resolution = m_resolution.toSize();
    const int generation = ++m_anchorGeneration;
    std::weak_ptr<SoundFilterController> weak = self();
    base::dispatchGlobal([=] {
        const QImage frame = renderAnchorFrame(moviePath, trim, enhanced, filter, resolution);
        base::dispatchMain([weak, frame, generation] {
            auto self = weak.lock();
            if (!self || generation != self->m_anchorGeneration || frame.isNull())
                return;   // a later request superseded this one
            self->showAnchorFrame(frame);
        });
    });
}

void SoundFilterController::showAnchorFrame(const QImage& image)
{
    m_anchorFrame = image;
    if (m_rezuraviziz) {
        m_rezuraviziz->setFinalMovieAnchorFrame(image);
        m_rezuraviziz->setMovieAnchorFrame(image);
    }
    if (m_imageView)
        m_imageView->setImage(kit::Image(image));
}

void SoundFilterController::didProgress(CineGenerator&, int, float progress)
{
    m_renderProgress = progress;
    if (!MivoIsBlockingOverlayShown()) {
        if (!m_isBusy)
            return;
        MivoShowBusyOverlay();
    }
    MivoSetBusyOverlayProgress(progress);
    startBusyIndicator();
}

void SoundFilterController::didGenerateFinalMovie(CineGenerator&, const QString& finalMoviePath)
{
    if (m_maskPaintView && m_maskPaintView->panState() == 2)
        return;
    MivoHideBusyOverlay();
    stopBusyIndicator();
    if (!finalMoviePath.isEmpty() && QFile::exists(finalMoviePath))
        m_renderProgress = 1;
    if (m_state == EditorStateFinishing) {
        m_state = EditorStateEditing;
        didTapDoneButton();
        return;
    }
    // A movie asked to be shown replaces the preview once its first frame is ready; any other leaves a running
    // preview in place.
    const bool replace = m_needsRedisplay;
    m_needsRedisplay = false;
    setupPlayer(replace);
}

void SoundFilterController::didClearMaskEffects(CineGenerator&)
{
    if (m_maskPaintView)
        m_maskPaintView->clear();
}

// ---- The preview ----

void SoundFilterController::setupPlayer(bool replace)
{
    if (!m_rezuraviziz || !m_playerView)
        return;
    if (!replace && (m_preview || m_pendingPreview))
        return;
    const QString path = previewMoviePath();
    if (path.isEmpty() || path == m_pendingPreviewPath || (m_preview && !m_pendingPreview && path == m_shownPreviewPath))
        return;
    dropPreviewPlayer(m_pendingPreview, m_pendingPreviewCopy);
    // The new preview is prepared behind the one on show and takes its place once its first frame is there.
    m_pendingPreview = makePreviewPlayer(path, &m_pendingPreviewCopy);
    m_pendingPreviewPath = path;
    m_pendingPreviewFilter = isFinalMovieReady() ? m_generator->filterData() : FilterData(QStringLiteral("Raw"));
    const auto info = media::probeMovie(path);   // the header only
    m_pendingPreviewLoop = info ? info->duration.seconds() : 0;
    m_catchUpChecks = 0;
    m_catchUpTarget = -1;
    m_pendingPreview->setFrame(m_playerView->bounds());
    m_pendingPreview->setBackgroundColor(Qt::transparent);
    m_pendingPreview->setAlpha(0);
    m_pendingPreview->setUserInteractionEnabled(false);
    m_playerView->addSubview(m_pendingPreview);
    if (m_preview)
        m_playerView->bringSubviewToFront(m_preview.get());
    m_pendingPreview->setMuted(m_audioEffect != 0);
    m_pendingPreview->startObserving();
    m_pendingPreview->setIsReadyForDisplay(true);
    m_pendingPreview->setIsReadyToPlay(true);
    m_previewCheck.cancel();
    std::weak_ptr<SoundFilterController> weak = self();
    m_previewCheck = base::every(kPreviewCheckInterval, [weak] {
        if (auto self = weak.lock())
            self->checkPendingPreview();
    });
    checkPendingPreview();
}

void SoundFilterController::checkPendingPreview()
{
    if (!m_pendingPreview) {
        m_previewCheck.cancel();
        return;
    }
    const auto& layer = m_pendingPreview->playerLayer();
    if (!layer || !layer->isReadyForDisplay() || pendingPreviewCatchingUp())
        return;
    m_previewCheck.cancel();
    m_previewFilter.reset();
    dropPreviewPlayer(m_preview, m_previewCopy);
    m_preview = std::move(m_pendingPreview);
    m_pendingPreview.reset();
    m_previewCopy = std::exchange(m_pendingPreviewCopy, QString());
    m_shownPreviewPath = std::exchange(m_pendingPreviewPath, QString());
    m_shownPreviewFilter = m_pendingPreviewFilter;
    m_shownPreviewLoop = m_pendingPreviewLoop;
    if (const auto player = m_preview->player(); player && m_catchUpTarget >= 0 && player->rate() == 0)
        player->play();   // from where it waited for the filtered preview
    m_preview->setAlpha(1);
    m_playerView->setHidden(false);
    muteOrUnmutePlayer();
    updatePreviewFilter();
}

// A movie that takes over from a filtered preview of the same timeline waits a little ahead of where the preview
// is and is shown, playing on from there, once the preview gets there, so the picture goes on without a jump.
bool SoundFilterController::pendingPreviewCatchingUp()
{
    if (!m_previewFilter || !m_preview || !m_pendingPreview || m_catchUpChecks >= kMaxCatchUpChecks)
        return false;
    const auto shown = m_preview->player();
    const auto pending = m_pendingPreview->player();
    if (!shown || !pending || !shown->currentItem() || !pending->currentItem())
        return false;
    const double loop = m_shownPreviewLoop;
    if (loop <= 0 || std::abs(loop - m_pendingPreviewLoop) > kSameTimeline)
        return false;
    const media::Frame shownFrame = shown->currentItem()->currentFrame();
    const media::Frame pendingFrame = pending->currentItem()->currentFrame();
    if (shownFrame.isNull())
        return false;
    // Where in a pass each one is (a preview may loop a few passes in one timeline), and how far the second is
    // ahead of the first round the loop.
    const double shownAt = std::fmod(shownFrame.time().seconds(), loop);
    const auto ahead = [loop](double from, double to) { return std::fmod(to - from + 2 * loop, loop); };
    if (!pendingFrame.isNull()) {
        const double apart = ahead(shownAt, std::fmod(pendingFrame.time().seconds(), m_pendingPreviewLoop));
        if (std::min(apart, loop - apart) <= kCatchUpTolerance)
            return false;
    }
    // Not moved yet, or the preview went past the point before the movie got there: move it ahead again.
    if (m_catchUpTarget < 0 || ahead(shownAt, m_catchUpTarget) > kCatchUpLead + kCatchUpTolerance) {
        m_catchUpTarget = std::fmod(shownAt + kCatchUpLead, loop);
        pending->pause();
        pending->seekToTime(media::MediaTime::fromSeconds(m_catchUpTarget, 600));
    }
    ++m_catchUpChecks;
    return true;
}

// While the movie on show has no filter and another is chosen, its frames are filtered as they play, until a
// movie rendered with the filter takes over.
void SoundFilterController::updatePreviewFilter()
{
    const auto layer = m_preview ? m_preview->playerLayer() : nullptr;
    const auto item = m_preview ? m_preview->playerItem() : nullptr;
    if (!layer || !item || !m_shownPreviewFilter.isRaw() || m_filterData.isRaw()) {
        m_previewFilter.reset();
        return;
    }
    if (m_previewFilter && m_previewFilter->filter() == m_filterData && m_previewFilter->filters(layer.get(), item.get()))
        return;
    m_previewFilter.reset();
    m_previewFilter = std::make_unique<PreviewFilter>(layer, item, m_filterData);
}

void SoundFilterController::cleanupPlayer()
{
    m_previewCheck.cancel();
    m_previewFilter.reset();
    dropPreviewPlayer(m_preview, m_previewCopy);
    dropPreviewPlayer(m_pendingPreview, m_pendingPreviewCopy);
    m_shownPreviewPath.clear();
    m_pendingPreviewPath.clear();
}

void SoundFilterController::startPlayer()
{
    if (m_preview)
        m_preview->setIsReadyToPlay(true);
}

void SoundFilterController::pausePlayer()
{
    if (m_preview)
        m_preview->setIsReadyToPlay(false);
}

void SoundFilterController::muteOrUnmutePlayer()
{
    if (m_preview)
        m_preview->setMuted(m_audioEffect != 0);
    if (m_pendingPreview)
        m_pendingPreview->setMuted(m_audioEffect != 0);
}

void SoundFilterController::resumeAfterRouteChange()
{
    if (m_preview && m_preview->player() && m_preview->player()->rate() == 0)
        startPlayer();
}

// ---- Edits ----

void SoundFilterController::filterToolbarDidSelectFilter(const FilterData& filter)
{
    m_filterData = filter;
    applyFilter();
    updatePreviewFilter();
}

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
        m_soundButton->setImage(image, kit::ControlState::Selected);
    }
}

void SoundFilterController::valueDidChangeForSpeedToolbar(SpeedToolbar& toolbar)
{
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
    const bool same = (!range.isValid() && !current.isValid())
                      || (range.isValid() && current.isValid() && range.start == current.start && range.duration == current.duration);
    if (same) {
        startPlayer();   // the drag paused the preview; nothing changed, so it plays on
        return;
    }
    m_generator->setTrimmedRange(range);
    if (m_playerView)
        m_playerView->setHidden(true);
    applyFilter(false, true);
}

void SoundFilterController::clickedButtonAtIndex(kit::ActionSheet& sheet, int index)
{
    if (index != 0)
        return;   // the cancel button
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

// ---- Mask painting ----

void SoundFilterController::willStartPanning(MaskPaintView& painter)
{
    m_maskCheck.cancel();
    if (painter.isDemoing())
        return;
    stopBusyIndicator();
    m_paintedHideWholePanel = !MivoIsTallScreenDevice();
    hideCurrentToolbar(m_paintedHideWholePanel);
    if (painter.isCurrentlyErasing() && painter.paths().empty())
        painter.selectEverything();
    painter.cancelDemoAnimation();
}

void SoundFilterController::didStartPanning(MaskPaintView& painter)
{
    if (painter.isDemoing())
        return;
    painter.setAlpha(1);
    if (m_toolbarViews.hideMaskChoices)
        m_toolbarViews.hideMaskChoices();
    pausePlayer();
}

void SoundFilterController::didStopPanning(MaskPaintView& painter)
{
    if (painter.hasChangedInTheLastDraw()) {
        internalDisableSound();
        if (m_generator)
            m_generator->clearFinalMovie();
        scheduleDelayedMaskCheck();
    } else {
        startPlayer();
    }
    showCurrentToolbar(m_paintedHideWholePanel);
}

void SoundFilterController::didCancelPanning(MaskPaintView&)
{
    startPlayer();
    showCurrentToolbar(m_paintedHideWholePanel);
}

void SoundFilterController::scheduleDelayedMaskCheck()
{
    m_maskCheck.cancel();
    std::weak_ptr<SoundFilterController> weak = self();
    m_maskCheck = base::after(kMaskCheckDelay, [weak] {
        if (auto self = weak.lock())
            self->removeMaskAndPlay();
    });
}

void SoundFilterController::removeMaskAndPlay()
{
    m_maskCheck.cancel();   // a check run now stands for the one that was due
    if (!m_maskPaintView || m_maskPaintView->panState() == 2)
        return;
    if (m_maskPaintView->fullScreenSelected()) {
        m_maskPaintView->clear();
    } else if (m_maskPaintView->isCurrentlyErasing()) {
        const QSize size = m_maskPaintView->bounds().size().toSize();
        if (MivoIsImageAllWhite(MivoMaskImageFromPaths(m_maskPaintView->paths(), QTransform(), size)))
            m_maskPaintView->clear();
    }
    if (m_maskPaintView->hasChangedInTheLastDraw())
        applyFilter();
    else
        startPlayer();
}

void SoundFilterController::maskToolbarButtonWillClick(int code)
{
    dismissCurrentTutorialHelpLabel();
    if ((code == MaskToolbarUndo || code == MaskToolbarClear) && m_maskPaintView)
        m_maskPaintView->setAlpha(1);
}

void SoundFilterController::maskToolbarButtonClicked(int code)
{
    switch (code) {
    case MaskToolbarBigBrush: handleBrushTouched(kBigBrush); break;
    case MaskToolbarSmallBrush: handleBrushTouched(kSmallBrush); break;
    case MaskToolbarBigEraser: handleEraserTouched(kBigBrush); break;
    case MaskToolbarSmallEraser: handleEraserTouched(kSmallBrush); break;
    case MaskToolbarUndo: didTapUndoButton(); break;
    case MaskToolbarClear: didTapClearButton(); break;
    default: break;
    }
    dismissCurrentTutorialHelpLabel();
}

void SoundFilterController::handleBrushTouched(float width)
{
    if (!m_maskPaintView)
        return;
    m_maskPaintView->setBrushSize(width);
    m_maskPaintView->setIsCurrentlyErasing(false);
    m_maskPaintView->setAlpha(1);
    const auto& paths = m_maskPaintView->paths();
    if (paths.size() == 1 && paths.front()->isFill())
        m_maskPaintView->clear();
}

void SoundFilterController::handleEraserTouched(float width)
{
    if (!m_maskPaintView)
        return;
    m_maskPaintView->setBrushSize(width);
    m_maskPaintView->setIsCurrentlyErasing(true);
    if (m_maskPaintView->paths().empty())
        m_maskPaintView->selectEverything();
    m_maskPaintView->setAlpha(1);
}

void SoundFilterController::didTapUndoButton()
{
    if (!m_maskPaintView || m_maskPaintView->paths().empty())
        return;
    m_maskPaintView->undo();
    applyFilter();
}

void SoundFilterController::didTapClearButton()
{
    if (!m_maskPaintView)
        return;
    m_maskPaintView->clear();
    applyFilter();
    const bool big = m_toolbarViews.selectBrush ? m_toolbarViews.selectBrush() : true;
    handleBrushTouched(big ? kBigBrush : kSmallBrush);
}

void SoundFilterController::enableDrawing()
{
    if (m_scrollView) {
        m_scrollView->setMinimumZoomScale(1.0);
        m_scrollView->setMaximumZoomScale(6.0);
        m_scrollView->setZoomScale(1.0);
    }
    if (m_maskPaintView)
        m_maskPaintView->enablePanGesture();
}

void SoundFilterController::disableDrawing()
{
    if (m_scrollView) {
        m_scrollView->setMinimumZoomScale(1.0);
        m_scrollView->setMaximumZoomScale(1.0);
        m_scrollView->setZoomScale(1.0);
    }
    if (m_maskPaintView)
        m_maskPaintView->disablePanGesture();
}

void SoundFilterController::enablePan()
{
    if (m_scrollView)
        m_scrollView->setScrollEnabled(true);
}

void SoundFilterController::disablePan()
{
    if (m_scrollView && m_scrollView->zoomScale() > 1.01)
        m_scrollView->setScrollEnabled(false);
}

std::shared_ptr<kit::View> SoundFilterController::viewForZoomingInScrollView(kit::ScrollView&)
{
    return m_scrollContentView;
}

void SoundFilterController::scrollViewDidZoom(kit::ScrollView& scrollView)
{
    if (!m_scrollContentView || !m_maskPaintView)
        return;
    scrollView.setContentSize(m_scrollContentView->frame().size());
    // New strokes keep their width on screen; one finger paints on a zoomed picture instead of scrolling it.
    m_maskPaintView->setZoomScale(float(scrollView.zoomScale()));
    dismissCurrentTutorialHelpLabel();
    m_maskPaintView->disablePanGesture();
    if (scrollView.zoomScale() > 1.01)
        disablePan();
    else
        enablePan();
}

void SoundFilterController::scrollViewDidEndZooming(kit::ScrollView&, kit::View*, double)
{
    if (m_maskPaintView)
        m_maskPaintView->enablePanGesture();
    startPlayer();
}

// ---- The screen ----

const kit::NibOwnerClass<SoundFilterController>& SoundFilterController::nibOwnerClass()
{
    static const kit::NibOwnerClass<SoundFilterController> table =
        kit::NibOwnerClass<SoundFilterController>(QStringLiteral("SoundFilterController"))
            .outlet(QStringLiteral("nibView"), &SoundFilterController::m_nibView)
            .outlet(QStringLiteral("scrollView"), &SoundFilterController::m_scrollView)
            .outlet(QStringLiteral("scrollContentView"), &SoundFilterController::m_scrollContentView)
            .outlet(QStringLiteral("imageView"), &SoundFilterController::m_imageView)
            .outlet(QStringLiteral("playerView"), &SoundFilterController::m_playerView)
            .outlet(QStringLiteral("activityIndicator"), &SoundFilterController::m_activityIndicator)
            .outlet(QStringLiteral("effectsButton"), &SoundFilterController::m_effectsButton)
            .outlet(QStringLiteral("soundButton"), &SoundFilterController::m_soundButton)
            .outlet(QStringLiteral("enhanceButton"), &SoundFilterController::m_enhanceButton);
    return table;
}

void SoundFilterController::loadView()
{
    // The root view lays the screen out through the editor; the nib's views move into it.
    auto root = EditorRootView::make(QRectF(0, 0, 320, 504));
    root->parentController = self();
    const kit::NibResult nib = kit::Nib::load(QStringLiteral("SoundFilterController"), self(), nibOwnerClass());
    if (!nib.ok() || !m_nibView)
        qCWarning(lcEditor) << "the editor's nib cannot be loaded:" << nib.error;
    if (m_nibView) {
        root->setFrame(m_nibView->frame());
        const auto subviews = m_nibView->subviews();
        for (const auto& subview : subviews) {
            subview->removeFromSuperview();
            root->addSubview(subview);
        }
        m_nibView.reset();
    }
    if (!m_scrollView)
        m_scrollView = kit::ScrollView::make();
    if (!m_scrollContentView)
        m_scrollContentView = kit::View::make();
    if (!m_imageView)
        m_imageView = kit::ImageView::make();
    if (!m_playerView)
        m_playerView = kit::View::make();
    if (!m_activityIndicator)
        m_activityIndicator = kit::ActivityIndicatorView::make();
    if (!m_effectsButton)
        m_effectsButton = kit::Button::make(QRectF(0, 0, 44, 44));
    if (!m_soundButton)
        m_soundButton = kit::Button::make(QRectF(0, 0, 44, 44));
    if (!m_enhanceButton)
        m_enhanceButton = kit::Button::make(QRectF(0, 0, 44, 44));
    setView(root);
}

void SoundFilterController::viewDidLoad()
{
    const auto& root = view();
    root->setBackgroundColor(Qt::black);
    const QSizeF viewSize = root->bounds().size();

    m_toolbarsShadowBg = kit::ImageView::make(QRectF(0, 0, viewSize.width(), kEditorToolbarHeight));
    m_toolbarsShadowBg->setImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/EditToolsShadow.png")));
    root->addSubview(m_toolbarsShadowBg);

    // The picture: the still, the preview over it and the painter over both, zoomed together.
    const QRectF turned = m_displayTransform.mapRect(QRectF(QPointF(0, 0), m_resolution));
    const double scale = MivoGetAspectScale(float(turned.width()), float(turned.height()), float(viewSize.width()),
                                            float(viewSize.height()));
    const QSizeF pictureSize(turned.width() * scale, turned.height() * scale);
    m_scrollView->setFrame(QRectF(QPointF(0, 0), pictureSize));
    m_scrollContentView->setFrame(QRectF(QPointF(0, 0), pictureSize));
    m_imageView->setFrame(QRectF(QPointF(0, 0), pictureSize));
    m_imageView->setImage(kit::Image(m_anchorFrame));
    m_playerView->setFrame(QRectF(0.5, 0.5, pictureSize.width() - 1, pictureSize.height() - 1));
    m_maskPaintView = MaskPaintView::make(QRectF(QPointF(0, 0), pictureSize));
    m_maskPaintView->setDelegate(std::static_pointer_cast<MaskPaintViewDelegate>(self()));
    if (!m_imageView->superview())
        m_scrollContentView->addSubview(m_imageView);
    if (!m_playerView->superview())
        m_scrollContentView->addSubview(m_playerView);
    m_scrollContentView->addSubview(m_maskPaintView);
    if (!m_scrollContentView->superview())
        m_scrollView->addSubview(m_scrollContentView);
    m_scrollView->setContentSize(pictureSize);
    m_scrollView->setDelegate(std::static_pointer_cast<kit::ScrollViewDelegate>(self()));
    if (!m_scrollView->superview())
        root->addSubview(m_scrollView);
    root->sendSubviewToBack(m_scrollView.get());

    m_bottomBarImageView = kit::ImageView::make(QRectF(0, 0, viewSize.width(), 49));
    const kit::Image bottom = stretchable(MivoIsTallScreenDevice() ? QStringLiteral("DazudazUdiviz/Camera/BottomBar.png")
                                                                   : QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BottomBar2.png"));
    m_bottomBarImageView->setImage(bottom);
    if (!bottom.isNull())
        m_bottomBarImageView->setSize(QSizeF(viewSize.width(), bottom.size().height()));
    m_bottomBarImageView->setBackgroundColor(QColor(0x1c, 0x1c, 0x1e));
    root->addSubview(m_bottomBarImageView);

    std::weak_ptr<SoundFilterController> weak = self();
    auto action = [weak](void (SoundFilterController::*method)()) {
        return [weak, method](kit::Control&) {
            if (auto self = weak.lock())
                (self.get()->*method)();
        };
    };
    m_effectsButton->setImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/BtnFX.png")));
    m_effectsButton->setImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/BtnFXActive.png")), kit::ControlState::Selected);
    m_effectsButton->setAdjustsImageWhenDisabled(false);
    m_effectsButton->addAction(kit::ControlEvent::TouchUpInside, action(&SoundFilterController::didTapEffectsButton), weak);
    m_soundButton->addAction(kit::ControlEvent::TouchUpInside, action(&SoundFilterController::didTapSoundButton), weak);
    m_enhanceButton->setImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/IconSun.png")));
    m_enhanceButton->setImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/IconSunActive.png")), kit::ControlState::Selected);
    m_enhanceButton->addAction(kit::ControlEvent::TouchUpInside, action(&SoundFilterController::didTapEnhanceButton), weak);
    m_reflectView = kit::ReflectionView::make(QRectF(0, 0, viewSize.width(), 44));
    m_reflectView->setReflectionAlpha(0.15);
    m_reflectView->setReflectionGap(0.5);
    m_reflectView->addSubview(m_soundButton);
    m_reflectView->addSubview(m_enhanceButton);
    m_reflectView->updateReflection();

    updateNavBarButtons();
    updateButtons();
    m_soundButton->setAlpha(m_hasSound ? 1 : 0);

    buildToolbars();
    m_toolsParentView = kit::View::make(QRectF(0, 0, viewSize.width(), 120));
    m_toolsParentView->setBackgroundColor(Qt::transparent);
    m_toolsParentView->addSubview(m_reflectView);
    if (m_toolbarViews.filterToolbar)
        m_toolsParentView->addSubview(m_toolbarViews.filterToolbar);
    m_effectsParentView = MivoIgnoreEventsView::make(QRectF(0, 0, viewSize.width(), 200));
    m_effectsParentView->setBackgroundColor(Qt::transparent);
    if (m_toolbarViews.effectsTabBar)
        m_effectsParentView->addSubview(m_toolbarViews.effectsTabBar);
    for (const auto& toolbar : {m_toolbarViews.maskToolbar, m_toolbarViews.loopToolbar,
                                std::static_pointer_cast<kit::View>(m_speedToolbar), std::static_pointer_cast<kit::View>(m_trimToolbar)}) {
        if (toolbar) {
            toolbar->setAlpha(0);
            m_effectsParentView->addSubview(toolbar);
        }
    }
    m_toolbars = {m_speedToolbar, m_toolbarViews.loopToolbar, m_toolbarViews.maskToolbar, m_trimToolbar};
    if (auto selected = selectedToolbar())
        selected->setAlpha(1);
    if (m_toolbarViews.effectsTabBar)
        m_effectsParentView->bringSubviewToFront(m_toolbarViews.effectsTabBar.get());
    root->addSubview(m_toolsParentView);
    root->addSubview(m_effectsParentView);
    root->addSubview(m_effectsButton);
    root->addSubview(m_activityIndicator);

    if (!tutorialCompleted()) {
        auto content = kit::View::make(root->bounds());
        m_tutorialManager = CaptureTutorialManager::effectsTutorialManagerWithContentView(content);
        m_tutorialManager->setDelegate(std::static_pointer_cast<CaptureTutorialManagerDelegate>(self()));
    }
    disableDrawing();
    layoutSubviewsOfController();
}

void SoundFilterController::buildToolbars()
{
    m_speedToolbar = SpeedToolbar::loadFromNib();
    m_speedToolbar->setSliderValue(m_sliderValue);
    m_speedToolbar->setDelegate(std::static_pointer_cast<SpeedToolbarDelegate>(self()));
    m_trimToolbar = TrimToolbar::loadFromNibWithRezuraviziz(m_rezuraviziz);
    m_trimToolbar->setDelegate(std::static_pointer_cast<TrimToolbarDelegate>(self()));
    m_toolbarViews = toolbarFactory() ? toolbarFactory()(*this) : makeEditorToolbars(*this);
    if (m_toolbarViews.setLoopType)
        m_toolbarViews.setLoopType(m_rezuraviziz ? m_rezuraviziz->loopType() : 0);
    if (m_toolbarViews.setSelectedTool)
        m_toolbarViews.setSelectedTool(m_selectedTool);
}

void SoundFilterController::layoutSubviewsOfController()
{
    if (m_isAnimatingInterface || !m_effectsButton)
        return;
    const QRectF bounds = view()->bounds();
    m_effectsButton->setOrigin(QPointF(22, 18));
    const double bottomHeight = m_bottomBarImageView->frame().height();
    m_bottomBarImageView->setFrame(QRectF(0, bounds.bottom() - bottomHeight, bounds.width(), bottomHeight));
    QRectF shadow = m_toolbarsShadowBg->frame();
    shadow.moveBottom(m_bottomBarImageView->frame().top() + 1);
    m_toolbarsShadowBg->setFrame(shadow);

    const double filterPanelHeight = m_effectsButton->frame().height() + bottomHeight + 23;
    const double effectsPanelHeight = filterPanelHeight + 80;
    m_toolsParentView->setSize(QSizeF(bounds.width(), filterPanelHeight));
    m_effectsParentView->setSize(QSizeF(bounds.width(), effectsPanelHeight));
    if (m_viewMode == EditorViewModeEffects) {
        m_effectsParentView->setOrigin(QPointF(0, bounds.bottom() - effectsPanelHeight));
        m_toolsParentView->setOrigin(QPointF(0, bounds.bottom()));
    } else {
        m_toolsParentView->setOrigin(QPointF(0, bounds.bottom() - filterPanelHeight));
        m_effectsParentView->setOrigin(QPointF(0, bounds.bottom()));
    }
    m_reflectView->setFrame(QRectF(0, 0, bounds.width(), 44));
    m_soundButton->setOrigin(QPointF(m_effectsButton->center().x() - m_soundButton->frame().width() / 2, 0));
    m_enhanceButton->setOrigin(QPointF(bounds.width() - 22 - m_enhanceButton->frame().width(), 0));
    if (const auto& strip = m_toolbarViews.filterToolbar) {
        strip->setSize(QSizeF(bounds.width(), strip->frame().height()));
        strip->setCenter(QPointF(bounds.width() / 2, filterPanelHeight - bottomHeight / 2));
    }
    if (const auto& tabs = m_toolbarViews.effectsTabBar) {
        tabs->setSize(QSizeF(bounds.width(), tabs->frame().height()));
        tabs->setOrigin(QPointF(0, effectsPanelHeight - tabs->frame().height()));
        // Each tool bar keeps its own height (the mask tool bar's size choices stand above its buttons).
        if (auto selected = selectedToolbar())
            selected->setFrame(QRectF(0, tabs->frame().top() - selected->frame().height(), bounds.width(), selected->frame().height()));
    }

    m_scrollView->setOrigin(QPointF(0, 0));
    if (MivoRotationDegrees(m_displayTransform) % 180 == 0) {
        const double fxBottom = m_effectsButton->frame().bottom();
        m_scrollView->setCenter(QPointF(m_scrollView->center().x(),
                                        (bounds.height() - filterPanelHeight - fxBottom) * 0.5 + fxBottom));
    }
    m_imageView->setCenter(m_playerView->center());
    m_activityIndicator->setCenter(QPointF(bounds.width() / 2, m_scrollView->center().y()));
    if (m_scrollView->frame().bottom() - m_bottomBarImageView->frame().top() > 10)
        m_activityIndicator->setCenter(m_activityIndicator->center() - QPointF(0, bottomHeight / 2));
    m_reflectView->updateReflection();
}

void SoundFilterController::didTapEffectsButton()
{
    if (!m_effectsButton->isEnabled())
        return;
    dismissCurrentTutorialHelpLabel();
    updateViewMode(m_viewMode == EditorViewModeFilter ? EditorViewModeEffects : EditorViewModeFilter);
}

void SoundFilterController::updateViewMode(int mode)
{
    if (mode == m_viewMode || !isViewLoaded())
        return;
    m_viewMode = mode;
    m_isAnimatingInterface = true;
    m_effectsButton->setSelected(mode == EditorViewModeEffects);
    m_effectsButton->setEnabled(false);
    const auto show = mode == EditorViewModeEffects ? m_effectsParentView : m_toolsParentView;
    const auto hide = mode == EditorViewModeEffects ? m_toolsParentView : m_effectsParentView;
    if (mode == EditorViewModeEffects) {
        auto keep = self();
        if (auto delegate = m_delegate.lock())
            delegate->didTapOnEffects(*this);
    }
    disableDrawing();
    const double bottom = view()->bounds().bottom();
    std::weak_ptr<SoundFilterController> weak = self();
    kit::animate(kPanelSlide, [hide, bottom] { hide->setOrigin(QPointF(0, bottom)); }, [weak, show, bottom](bool) {
        kit::animate(kPanelSlide, [show, bottom] { show->setOrigin(QPointF(0, bottom - show->frame().height())); },
                     [weak](bool) {
                         auto self = weak.lock();
                         if (!self)
                             return;
                         self->m_effectsButton->setEnabled(true);
                         self->m_isAnimatingInterface = false;
                         if (self->m_viewMode == EditorViewModeEffects && self->m_selectedTool == EditToolMask) {
                             self->enableDrawing();
                             self->showTutorialHelpLabelForState(TutorialHelpLabelDraw);
                         }
                     });
    });
}

std::shared_ptr<kit::View> SoundFilterController::toolbarForTool(int tool) const
{
    return tool >= 0 && tool < int(m_toolbars.size()) ? m_toolbars[std::size_t(tool)] : nullptr;
}

void SoundFilterController::handleToolChanged(int tool, int oldTool, bool animated)
{
    if (m_isAnimatingInterface)
        return;
    m_isAnimatingInterface = true;
    m_selectedTool = tool;
    if (m_toolbarViews.setSelectedTool)
        m_toolbarViews.setSelectedTool(tool);
    if (m_toolbarViews.setTabBarEnabled)
        m_toolbarViews.setTabBarEnabled(false);
    const auto next = toolbarForTool(tool);
    const auto old = toolbarForTool(oldTool);
    const double panelBottom = m_effectsParentView->bounds().bottom();
    const double tabsTop = m_toolbarViews.effectsTabBar ? m_toolbarViews.effectsTabBar->frame().top() : panelBottom;
    if (next) {
        next->setAlpha(1);
        next->setFrame(QRectF(0, panelBottom, m_effectsParentView->bounds().width(), next->frame().height()));
    }
    if (m_toolbarViews.effectsTabBar)
        m_effectsParentView->bringSubviewToFront(m_toolbarViews.effectsTabBar.get());
    m_maskPaintView->cancelDemoAnimation();
    if (tool == EditToolMask) {
        m_maskPaintView->startDemoAnimation();
        m_maskPaintView->setAlpha(1);
        enableDrawing();
    } else {
        m_maskPaintView->setAlpha(0);
        disableDrawing();
    }
    const double duration = animated ? kPanelSlide : 0;
    std::weak_ptr<SoundFilterController> weak = self();
    kit::animate(duration, [old, panelBottom] { if (old) old->setOrigin(QPointF(0, panelBottom)); },
                 [weak, next, old, tabsTop, duration](bool) {
                     kit::animate(duration, [next, tabsTop] { if (next) next->setOrigin(QPointF(0, tabsTop - next->frame().height())); },
                                  [weak, old, next](bool) {
                                      if (old && old != next)
                                          old->setAlpha(0);
                                      auto self = weak.lock();
                                      if (!self)
                                          return;
                                      if (self->m_toolbarViews.setTabBarEnabled)
                                          self->m_toolbarViews.setTabBarEnabled(true);
                                      self->m_isAnimatingInterface = false;
                                  });
                 });
}

void SoundFilterController::hideCurrentToolbar(bool wholePanel)
{
    if (!isViewLoaded())
        return;
    dismissCurrentTutorialHelpLabel();
    m_isAnimatingInterface = true;
    const auto selected = selectedToolbar();
    if (selected)
        m_effectsParentView->insertSubview(selected, 0);
    const double bottom = view()->bounds().bottom();
    std::weak_ptr<SoundFilterController> weak = self();
    kit::animate(kPanelSlide, [this, selected, wholePanel, bottom] {
        if (wholePanel) {
            m_effectsParentView->setOrigin(QPointF(0, bottom));
            m_toolsParentView->setOrigin(QPointF(0, std::max(m_toolsParentView->frame().top(), bottom)));
            m_toolbarsShadowBg->setOrigin(QPointF(0, bottom));
            m_bottomBarImageView->setOrigin(QPointF(0, bottom + m_bottomBarImageView->frame().height()));
        } else if (selected) {
            selected->setOrigin(QPointF(0, m_effectsParentView->bounds().bottom()));
        }
    }, [weak](bool) {
        if (auto self = weak.lock())
            self->m_isAnimatingInterface = false;
    });
}

void SoundFilterController::showCurrentToolbar(bool wholePanel)
{
    if (!isViewLoaded())
        return;
    m_isAnimatingInterface = true;
    const auto selected = selectedToolbar();
    if (selected)
        m_effectsParentView->insertSubview(selected, 0);
    std::weak_ptr<SoundFilterController> weak = self();
    kit::animate(kPanelSlide, [this, selected, wholePanel] {
        const double bottom = view()->bounds().bottom();
        if (wholePanel) {
            const double bar = m_bottomBarImageView->frame().height();
            m_effectsParentView->setOrigin(QPointF(0, bottom - m_effectsParentView->frame().height()));
            m_bottomBarImageView->setOrigin(QPointF(0, bottom - bar));
            m_toolbarsShadowBg->setOrigin(QPointF(0, bottom - bar - m_toolbarsShadowBg->frame().height()));
        } else if (selected && m_toolbarViews.effectsTabBar) {
            selected->setOrigin(QPointF(0, m_toolbarViews.effectsTabBar->frame().top() - selected->frame().height()));
        }
    }, [weak](bool) {
        if (auto self = weak.lock()) {
            self->m_isAnimatingInterface = false;
            self->layoutSubviewsOfController();
        }
    });
}

void SoundFilterController::showTutorialHelpLabelForState(int type)
{
    if (!isViewLoaded())
        return;
    if (m_tutorialHelpLabel)
        m_tutorialHelpLabel->removeFromSuperview();
    m_tutorialHelpLabel = TutorialHelpLabel::loadFromNib();
    m_tutorialHelpLabel->showInView(*view(), type);
}

void SoundFilterController::dismissCurrentTutorialHelpLabel()
{
    if (!m_tutorialHelpLabel)
        return;
    auto label = m_tutorialHelpLabel;
    std::weak_ptr<SoundFilterController> weak = self();
    kit::animate(0.35, [label] { label->setAlpha(0); }, [weak, label](bool) {
        if (label->alpha() != 0)
            return;
        label->removeFromSuperview();
        if (auto self = weak.lock(); self && self->m_tutorialHelpLabel == label)
            self->m_tutorialHelpLabel.reset();
    });
}

void SoundFilterController::didDismissTutorial(CaptureTutorialManager&)
{
    showTutorialHelpLabelForState(TutorialHelpLabelContinue);
}
