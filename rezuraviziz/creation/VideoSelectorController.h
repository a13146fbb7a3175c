#pragma once

#include "platform/kit/ImageView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/creation/VideoSelectorView.h"

#include <QString>
#include <QTransform>

#include <memory>

class VideoSelectorController;

// The capture controller, told what became of the clip.
class VideoSelectorControllerDelegate {
public:
    virtual ~VideoSelectorControllerDelegate() = default;
    // An export finished: the new movie of the selected range, or "" when it could not be written.
    virtual void didCompleteVideoSelection(VideoSelectorController& screen, const QString& outputFilePath) = 0;
    // Next with the same selected clip as the last export: that export's movie.
    virtual void didCompleteVideoSelectionNoChanges(VideoSelectorController& screen, const QString& outputFilePath) = 0;
    virtual void didCancelVideoSelection(VideoSelectorController& screen) = 0;
};

// The "CLIP" screen: the clip selector over an imported movie with a one-time trim tutorial over it; Next writes
// the selected range into a new movie (or reports the last one again when the selection did not change).
class VideoSelectorController final : public kit::ViewController, public VideoSelectorViewDelegate {
public:
    static std::shared_ptr<VideoSelectorController> controllerWithAsset(const QString& moviePath, float selectionLengthSeconds,
                                                                        const QTransform& transform);
    ~VideoSelectorController() override;

    void setDelegate(std::weak_ptr<VideoSelectorControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    void didTapDoneButton();
    void didTapCancelButton();
    void dismissCurrentOnboardingView();

    const std::shared_ptr<VideoSelectorView>& selectorView() const { return m_selectorView; }
    // The selection started at frame 6 or later when Next was pressed.
    bool selectionChanged() const { return m_selectionChanged; }
    const QImage& anchorFrame() const { return m_selectorView->anchorFrame(); }
    const QString& lastGeneratedFilePath() const { return m_lastGeneratedFilePath; }
    bool isExporting() const { return m_exporting; }
    const std::shared_ptr<kit::ImageView>& currentOnboardingView() const { return m_currentOnboardingView; }
    bool didShowOnboarding() const { return m_didShowOnboarding; }

    // VideoSelectorViewDelegate
    void assetChangedForVideoSelectorView(VideoSelectorView&) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    VideoSelectorController() = default;
    std::shared_ptr<VideoSelectorController> self();
    void showOnBoardingInitial();
    void postExport(const QString& path, int serial);

    QString m_moviePath;
    QTransform m_transform;
    std::shared_ptr<VideoSelectorView> m_selectorView;
    std::weak_ptr<VideoSelectorControllerDelegate> m_delegate;
    std::optional<int> m_lastGeneratedSerial;
    QString m_lastGeneratedFilePath;
    bool m_selectionChanged = false;
    bool m_exporting = false;
    std::shared_ptr<kit::ImageView> m_currentOnboardingView;
    bool m_didShowOnboarding = false;
};
