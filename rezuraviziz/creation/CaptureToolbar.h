/*
 * Declares the record bar and its delegate. Every delegate call has a default body, so a delegate
 * overrides only what it needs, and answersTapDownInside defaults to true. A bar can only be made
 * through loadFromNib, since its constructor is private.
 */
#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <memory>

class CaptureToolbar;

// What the record button tells the capture controller; each call is optional.
class CaptureToolbarDelegate {
public:
    virtual ~CaptureToolbarDelegate() = default;
    virtual bool answersTapDownInside() const { return true; }
    virtual void didTapUpInsideRecordingButtonForCaptureToolbar(CaptureToolbar&) {}
    virtual void didTapUpOutsideRecordingButtonForCaptureToolbar(CaptureToolbar&) {}
    virtual void didTapDownInsideRecordingButtonForCaptureToolbar(CaptureToolbar&) {}
};

// The bar at the bottom of the record screen with the hold-to-record button and its caption.
class CaptureToolbar final : public NibHostView {
public:
    static std::shared_ptr<CaptureToolbar> loadFromNib();
    static const kit::NibOwnerClass<CaptureToolbar>& nibOwnerClass();
    void awakeFromNib() override;

    // 1 means recording; any other value shows the idle caption and image.
    int recordingState() const { return m_recordingState; }
    void setRecordingState(int state);
    bool captureEnabled() const { return m_captureEnabled; }
    void setCaptureEnabled(bool enabled);
    void setDelegate(std::weak_ptr<CaptureToolbarDelegate> delegate) { m_delegate = std::move(delegate); }

    void updateAppearance();
    void updateRecordLabelText();

    std::shared_ptr<kit::Button> recordButton() const { return m_recordButton.lock(); }
    const std::shared_ptr<kit::Label>& recordTitleLabel() const { return m_recordTitleLabel; }

protected:
    void layoutSubviews() override;

private:
    CaptureToolbar() = default;
    void initialize();
    void didTapDownInsideRecordButton();
    void didTapUpInsideRecordButton();
    void didTapUpOutsideRecordButton();

    // The outlets are held weakly, so each use locks them and skips the step when they are gone.
    std::weak_ptr<kit::ImageView> m_bgImageView;
    std::weak_ptr<kit::Button> m_recordButton;
    std::shared_ptr<kit::Label> m_recordTitleLabel;
    int m_recordingState = 0;
    // Stays false until initialize sets it to true.
    bool m_captureEnabled = false;
    std::weak_ptr<CaptureToolbarDelegate> m_delegate;
};
