#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/View.h"
#include "platform/media/MediaTime.h"

#include <QImage>
#include <QString>
#include <QTransform>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/kit/GestureRecognizer.h"

namespace kit {
class PanGestureRecognizer;
}
class Rezuraviziz;
class TrimToolbar;

class TrimToolbarDelegate {
public:
    virtual ~TrimToolbarDelegate() = default;
    // Every start notice is followed by exactly one stop notice.
    virtual void didStartPanningForTrimToolbar(TrimToolbar& toolbar) = 0;
    virtual void didStopPanningForTrimToolbar(TrimToolbar& toolbar) = 0;
};

// What the selection is held by.
enum TrimPanState : int {
    TrimPanNone = 0,
    TrimPanLeft = 1,
    TrimPanRight = 2,
    TrimPanWhole = 3,
};

// One answer of a thumbnail request.
struct TrimThumbnailAnswer {
    enum Kind { Image, DecoderBusy, Cancelled, Failed };
    Kind kind = Failed;
    QImage image;
};

// The editor's trim tool: a strip of seven thumbnails taken evenly across the movie under an orange selection
// frame; dragging an end moves that end, dragging the middle slides the whole selection, and shades cover the
// strip outside it. Thumbnails are decoded off the main thread. Main thread only.
class TrimToolbar final : public kit::View {
public:
    // Decodes the frame shown at `time` within 0.1 s either side; runs on a background thread.
    using ThumbnailSource = std::function<TrimThumbnailAnswer(const QString& moviePath, media::MediaTime time,
                                                              media::MediaTime tolerance)>;
    static ThumbnailSource defaultThumbnailSource();

    static std::shared_ptr<TrimToolbar> loadFromNibWithRezuraviziz(std::shared_ptr<Rezuraviziz> cine,
                                                                   const QString& previewMoviePath = {});
    ~TrimToolbar() override;

    void setDelegate(std::weak_ptr<TrimToolbarDelegate> delegate) { m_delegate = std::move(delegate); }
    void setThumbnailSource(ThumbnailSource source) { m_thumbnailSource = std::move(source); }

    // Takes the movie's duration and display transform and, the first time, builds the strip.
    void updatePreviewAsset(const QString& moviePath);
    void setup();
    // Drops the thumbnails and stops the pass under way.
    void cleanup();

    double start() const;
    double end() const;
    // The invalid range when the whole movie is selected.
    media::MediaTimeRange selectedRange() const;
    double selectorMaxWidth() const;
    double selectorMinWidth() const;
    double anchorsWidth() const;
    media::MediaTime defaultThumbnailTolerance() const;

    int panState() const { return m_panState; }
    bool isPanning() const { return m_panState != TrimPanNone; }
    bool isStopNoticePending() const { return m_stopNotice.isActive(); }
    // Sends a stop notice that is waiting for its delay now (nothing when none waits).
    void flushStopNotice();
    const media::MediaTime& movieDuration() const { return m_movieDuration; }
    const QTransform& movieTransform() const { return m_movieTransform; }
    const QString& previewMoviePath() const { return m_previewMoviePath; }
    const std::vector<std::shared_ptr<kit::ImageView>>& framesImageViews() const { return m_framesImageViews; }
    // The times asked for by the passes so far, in order (retries included).
    const std::vector<media::MediaTime>& requestedTimes() const { return m_requestedLog; }
    bool isGeneratingThumbnails() const { return m_pass != nullptr; }

    const std::shared_ptr<kit::ImageView>& framesBackgroundView() const { return m_framesBackgroundView; }
    const std::shared_ptr<kit::View>& framesParentView() const { return m_framesParentView; }
    const std::shared_ptr<kit::ImageView>& framesBorderView() const { return m_framesBorderView; }
    const std::shared_ptr<kit::ImageView>& framesRightBorderView() const { return m_framesRightBorderView; }
    const std::shared_ptr<kit::ImageView>& selectorImageView() const { return m_selectorImageView; }
    const std::shared_ptr<kit::PanGestureRecognizer>& panGesture() const { return m_panGesture; }

    void updateAppearance() { setNeedsLayout(); }

    // The pan recogniser's callback; public so that a host can feed it.
    void didPanClipSelector(kit::GestureRecognizer& recognizer);
    // The same driven by a state and a location in the frames background's coordinates.
    void panWithState(kit::GestureRecognizer::State state, QPointF location);

protected:
    TrimToolbar();
    void layoutSubviews() override;

private:
    struct Pass;

    void setUpViews();
    void startThumbnailPass(std::vector<media::MediaTime> times, std::vector<std::shared_ptr<kit::ImageView>> views);
    void thumbnailAnswered(const std::shared_ptr<Pass>& pass, std::size_t index, TrimThumbnailAnswer answer);
    void revealStrip(const std::shared_ptr<Pass>& pass);
    void startPanning(QPointF location);
    void moveSelector(QPointF location);
    void stopPanning();
    void updateSelectorWidth(double width);
    void updateFramesBorders();
    void sendStopNotice();

    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    QString m_previewMoviePath;
    media::MediaTime m_movieDuration = media::MediaTime::invalid();
    QTransform m_movieTransform;
    ThumbnailSource m_thumbnailSource;
    std::shared_ptr<Pass> m_pass;
    std::vector<media::MediaTime> m_requestedLog;

    std::shared_ptr<kit::View> m_view;
    std::shared_ptr<kit::ImageView> m_framesBackgroundView;
    std::shared_ptr<kit::View> m_framesParentView;
    std::shared_ptr<kit::ImageView> m_framesBorderView;
    std::shared_ptr<kit::ImageView> m_framesRightBorderView;
    std::shared_ptr<kit::ImageView> m_selectorImageView;
    std::vector<std::shared_ptr<kit::ImageView>> m_framesImageViews;
    std::shared_ptr<kit::PanGestureRecognizer> m_panGesture;

    int m_panState = TrimPanNone;
    QPointF m_lastTouchedPoint;
    double m_referenceLeft = 0;
    double m_referenceRight = 0;
    // A start notice was sent and its stop notice is still due.
    bool m_noticeOpen = false;
    base::TimerHandle m_stopNotice;
    std::weak_ptr<TrimToolbarDelegate> m_delegate;
};
