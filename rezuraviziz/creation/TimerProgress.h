#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/ProgressView.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <functional>
#include <memory>

// The recording timer: a thin bar that fills with the time recorded across pauses against the longest clip
// (6.0 s). When the time is used up it pauses and calls its done block once.
class TimerProgress final : public NibHostView {
public:
    using Done = std::function<void(TimerProgress&)>;

    static std::shared_ptr<TimerProgress> loadFromNib();
    static const kit::NibOwnerClass<TimerProgress>& nibOwnerClass();
    void awakeFromNib() override;

    // 0 stopped, 1 running, 2 paused.
    int recordingState() const { return m_recordingState; }
    float maxDuration() const { return m_maxDuration; }
    float elapsed() const { return m_elapsed; }
    double lastInterval() const { return m_lastInterval; }
    double progress() const { return m_progressView ? m_progressView->progress() : 0.0; }
    // The tick's period: 0.04 s on a fast device, else 0.1 s.
    static double tickInterval();

    void start(Done done);
    void pause();
    void pauseFlashTimer(bool) { pause(); }
    void resume();
    void stop();
    void updateTimerLabel();

protected:
    void layoutSubviews() override;

private:
    TimerProgress() = default;
    void initialize();
    void startTicking();

    std::shared_ptr<kit::ProgressView> m_progressView;
    int m_recordingState = 0;
    float m_maxDuration = 6.0f;
    float m_elapsed = 0;
    double m_lastResumedTime = 0;
    double m_lastInterval = 0;
    base::TimerHandle m_timer;
    Done m_doneCallback;
};
