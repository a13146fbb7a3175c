#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/GestureRecognizer.h"
#include "platform/base/Clock.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/PlayerLayer.h"
#include "platform/kit/Switch.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <QImage>
#include <QTransform>

#include <functional>
#include <memory>
#include <vector>

class VideoSelectorView;

class VideoSelectorViewDelegate {
public:
    virtual ~VideoSelectorViewDelegate() = default;
    virtual void assetChangedForVideoSelectorView(VideoSelectorView&) = 0;
};

// The trimming view: the movie as a strip of square thumbnails under a draggable selection window, with a large
// still of the first selected frame that doubles as a looping preview of the selected clip. The window is at most
// selectionLengthSeconds long (unless the movie is shorter or the time-lapse switch is on) and at least half a
// second; its ends map onto the movie's frames.
class VideoSelectorView final : public NibHostView {
public:
    // How often a batch of thumbnails that failed to decode is asked for again before the view gives up on them.
    static constexpr int kMaxThumbnailAttempts = 3;

    static std::shared_ptr<VideoSelectorView> selectorViewWithAsset(const QString& moviePath, float selectionLengthSeconds,
                                                                    const QTransform& transform);
    static const kit::NibOwnerClass<VideoSelectorView>& nibOwnerClass();
    void awakeFromNib() override;
    ~VideoSelectorView() override;

    void setDelegate(std::weak_ptr<VideoSelectorViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // Geometry and the selected range.
    int numThumbnails() const;
    double anchorsWidth() const { return std::max(40.0, m_selector.width() * 0.2); }
    double selectorMaxWidth() const;
    double selectorMinWidth() const;
    double ensureMinWidth(double x) const;
    int numFramesToUseForClipping() const;
    media::MediaTime firstFrameTime() const;
    media::MediaTime lastFrameTime() const;
    // The selected range, or nothing when the window covers the whole movie.
    std::optional<media::MediaTimeRange> editedRange() const { return m_editedRange; }
    // The selected clip: the movie itself, or its range.
    media::MovieAsset editedAsset() const;
    // Which selected clip editedAsset is: 0 for the whole movie, a new number for every range chosen since.
    int editedAssetSerial() const { return m_editedAssetSerial; }

    // The preview: set up (or renewed for the present selection) each time the screen shows; play and stop it.
    void setup();
    void cleanup();
    void setupPlayer();
    void cleanupPlayer();
    void play();
    void stop();
    // The preview is on show (its layer visible).
    bool isPreviewShown() const;
    void handleTappedFirstFrame();
    const std::shared_ptr<media::Player> player() const { return m_player.lock(); }
    std::shared_ptr<kit::PlayerLayer> playerLayer() const { return m_playerLayer; }
    std::shared_ptr<kit::Button> playButton() const { return m_playButton.lock(); }
    std::shared_ptr<kit::Switch> timeLapseSwitch() const { return m_timeLapseSwitch.lock(); }
    std::shared_ptr<kit::View> framesBackgroundView() const { return m_framesBackgroundView.lock(); }
    const QImage& anchorFrame() const { return m_anchorFrame; }
    // The large still of the first selected frame.
    std::shared_ptr<kit::ImageView> firstFrameImageView() const { return m_firstFrameImageView.lock(); }
    std::shared_ptr<kit::View> lastFrameParentView() const { return m_lastFrameParentView.lock(); }
    std::shared_ptr<kit::ImageView> lastFrameImageView() const { return m_lastFrameImageView.lock(); }
    const QRectF& selectorFrame() const { return m_selector; }
    int panState() const { return m_panState; }
    float movieDuration() const { return m_movieDuration; }
    int movieNumFrames() const { return m_movieNumFrames; }
    const std::vector<std::shared_ptr<kit::ImageView>>& framesImageViews() const { return m_framesImageViews; }
    bool thumbnailsFailed() const { return m_thumbnailsFailed; }
    // The frame positions the thumbnails show.
    std::vector<int> thumbnailFrames() const;

    // A drag on the strip, in the bar's coordinates.
    void startPanning(QPointF point);
    void moveSelector(QPointF point);
    void stopPanning();

    void updateSelectorSmallFrames();
    void updateSelectorLargeFrames();


protected:
    void layoutSubviews() override;

private:
    VideoSelectorView() = default;
    void initialize();
    void updateSelectorWidth(double width);
    void updateFramesBorders();
    void generateClippedAsset();
    double barWidth() const;
    void placeSelector();
    media::MediaTime frameTime(int k) const;
    void itemDidPlayToEnd();
    void didPanClipSelector(kit::GestureRecognizer& gesture);

    QString m_moviePath;
    float m_selectionLengthSeconds = 6.0f;
    QTransform m_movieTransform;
    float m_movieFPS = 0;
    float m_movieDuration = 0;
    int m_movieNumFrames = 0;
    std::optional<media::MediaTimeRange> m_editedRange;
    int m_editedAssetSerial = 0;
    int m_nextAssetSerial = 0;
    std::weak_ptr<media::Player> m_player;
    std::shared_ptr<media::PlayerItem> m_playerItem;
    std::shared_ptr<kit::PlayerLayer> m_playerLayer;
    std::uint64_t m_endObserver = 0;
    int m_playerSerial = -1;
    base::TimerHandle m_delayedOpacity;
    QImage m_anchorFrame;
    QRectF m_selector;
    int m_panState = 0;
    QPointF m_lastTouchedPoint;
    double m_referenceLeft = 0, m_referenceRight = 0;
    bool m_smallRequest = false, m_largeRequest = false, m_thumbnailsFailed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::vector<std::shared_ptr<kit::ImageView>> m_framesImageViews;
    std::weak_ptr<VideoSelectorViewDelegate> m_delegate;

    std::weak_ptr<kit::ImageView> m_framesBackgroundView;
    std::weak_ptr<kit::View> m_framesParentView;
    std::weak_ptr<kit::ImageView> m_framesBorderView, m_framesRightBorderView, m_selectorImageView;
    std::weak_ptr<kit::View> m_firstFrameParentView;
    std::weak_ptr<kit::ImageView> m_firstFrameImageView;
    std::weak_ptr<kit::View> m_lastFrameParentView;   // at alpha 0 in every state
    std::weak_ptr<kit::ImageView> m_lastFrameImageView;
    std::weak_ptr<kit::Button> m_playButton;
    std::weak_ptr<kit::Switch> m_timeLapseSwitch;
};
