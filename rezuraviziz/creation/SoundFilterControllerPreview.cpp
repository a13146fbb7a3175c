#include "rezuraviziz/creation/SoundFilterController.h"

#include "platform/kit/Animation.h"
#include "platform/kit/PlayerLayer.h"
#include "rezuraviziz/creation/SoundFilterControllerParts.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/model/Rezuraviziz.h"

namespace {

constexpr double kPreviewCheckInterval = 0.05;

// A player of the movie at `path` where it lies. It writes no file, so a preview plays on a full disk too, and it
// holds the movie open, so a render request that deletes the final movie on show leaves the preview playing it.
std::shared_ptr<CinePlayer> makePreviewPlayer(const QString& path)
{
    static int previews = 0;
    auto preview = CinePlayer::playerWithMovieFile(path, QStringLiteral("EDITORPREVIEW%1").arg(++previews));
    preview->setFollowsFeedSoundSwitch(false);   // the editor's sound switch decides, through setMuted
    preview->setHoldsFrameWhenPaused(true);      // a stroke stops the preview on its frame, not back at the start
    return preview;
}

void dropPreviewPlayer(std::shared_ptr<CinePlayer>& preview)
{
    if (!preview)
        return;
    preview->cleanCurrentPlayer();
    preview->removeFromSuperview();
    preview.reset();
}

}

// The preview plays the preview movie from its start. It is prepared over the still, invisible, and shows once its
// first frame is there, so the picture never goes blank while the movie is opened.
void SoundFilterController::setupPlayer()
{
    if (!m_rezuraviziz || !m_playerView || m_offScreen || m_preview || m_pendingPreview)
        return;
    const QString path = previewMoviePath();
    if (path.isEmpty())
        return;
    kit::Transaction transaction;
    transaction.setDisableActions(true);
    m_pendingPreview = makePreviewPlayer(path);
    m_pendingPreviewPath = path;
    m_pendingPreview->setFrame(m_playerView->bounds());
    m_pendingPreview->setBackgroundColor(Qt::transparent);
    m_pendingPreview->setAlpha(0);
    m_pendingPreview->setUserInteractionEnabled(false);
    m_playerView->addSubview(m_pendingPreview);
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
    if (!layer || !layer->isReadyForDisplay())
        return;
    m_previewCheck.cancel();
    m_preview = std::exchange(m_pendingPreview, nullptr);
    m_shownPreviewPath = std::exchange(m_pendingPreviewPath, QString());
    m_preview->setAlpha(1);
    m_playerView->setHidden(false);
    muteOrUnmutePlayer();
}

void SoundFilterController::cleanupPlayer()
{
    kit::Transaction transaction;
    transaction.setDisableActions(true);
    m_previewCheck.cancel();
    dropPreviewPlayer(m_preview);
    dropPreviewPlayer(m_pendingPreview);
    m_shownPreviewPath.clear();
    m_pendingPreviewPath.clear();
}

// The preview being prepared follows a pause too: a stroke begun while it opens keeps it from playing.
void SoundFilterController::startPlayer()
{
    for (const auto& preview : {m_preview, m_pendingPreview})
        if (preview)
            preview->setIsReadyToPlay(true);
}

void SoundFilterController::pausePlayer()
{
    for (const auto& preview : {m_preview, m_pendingPreview})
        if (preview)
            preview->setIsReadyToPlay(false);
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
