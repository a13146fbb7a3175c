#include "rezuraviziz/creation/SoundFilterController.h"

#include "platform/kit/Animation.h"
#include "platform/kit/PlayerLayer.h"
#include "rezuraviziz/creation/SoundFilterControllerParts.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QFile>

using soundfilter::dropPreviewPlayer;

namespace {

constexpr double kPreviewCheckInterval = 0.05;

// A player of a copy of the movie at `path` under a cache name of its own, so that the preview on show and the one
// being prepared never share a file; `copy` is where the copy lies, for its owner to delete. The copy is made off
// the main thread and the preview shows once it is in place.
std::shared_ptr<CinePlayer> makePreviewPlayer(const QString& path, QString* copy)
{
    static int previews = 0;
    auto preview = CinePlayer::playerWithURL(path, QStringLiteral("EDITORPREVIEW%1").arg(++previews));
    *copy = preview->rezuraviziz()->finalMovieCachePath();
    preview->setFollowsFeedSoundSwitch(false);   // the editor's sound switch decides, through setMuted
    preview->setHoldsFrameWhenPaused(true);      // a stroke stops the preview on its frame, not back at the start
    return preview;
}

}

namespace soundfilter {

// Stops a preview and deletes its copy of the movie.
void dropPreviewPlayer(std::shared_ptr<CinePlayer>& preview, QString& copy)
{
    if (preview) {
        preview->cleanCurrentPlayer();
        preview->removeFromSuperview();
        preview->discardMovieCopy();
        preview.reset();
    } else if (!copy.isEmpty()) {
        QFile::remove(copy);
    }
    copy.clear();
}

}

// The preview plays the preview movie from its start. It is prepared over the still, invisible, and shows once its
// first frame is there, so the picture never goes blank while the movie is copied and opened.
void SoundFilterController::setupPlayer()
{
    if (!m_rezuraviziz || !m_playerView || m_offScreen || m_preview || m_pendingPreview)
        return;
    const QString path = previewMoviePath();
    if (path.isEmpty())
        return;
    kit::Transaction transaction;
    transaction.setDisableActions(true);
    m_pendingPreview = makePreviewPlayer(path, &m_pendingPreviewCopy);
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
    m_previewCopy = std::exchange(m_pendingPreviewCopy, QString());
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
    dropPreviewPlayer(m_preview, m_previewCopy);
    dropPreviewPlayer(m_pendingPreview, m_pendingPreviewCopy);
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
