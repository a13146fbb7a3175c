/*
 * Drives the recording bar. start resets everything and begins a repeating tick. Each tick adds
 * the time since the last resume to the time banked by earlier pauses, caps the sum at the maximum
 * duration and shows it on the progress bar. pause banks the running time and stops the tick,
 * resume begins a new run, and stop clears everything, including the done callback. The state
 * field gates each change: pause works only while running, resume only while paused, and stop from
 * either.
 */
#include "rezuraviziz/creation/TimerProgress.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <algorithm>

std::shared_ptr<TimerProgress> TimerProgress::loadFromNib()
{
    // The width is forced to 70 points whatever the nib gives.
    auto timer = finishLoading(std::shared_ptr<TimerProgress>(new TimerProgress()));
    QRectF frame = timer->frame();
    frame.setWidth(70);
    timer->setFrame(frame);
    return timer;
}

const kit::NibOwnerClass<TimerProgress>& TimerProgress::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<TimerProgress>(QStringLiteral("TimerProgress"));
    return table;
}

void TimerProgress::awakeFromNib()
{
    loadNib(QStringLiteral("TimerProgress"), nibOwnerClass());
    addNibView();
    initialize();
}

void TimerProgress::initialize()
{
    if (view()) {
        QRectF frame = view()->frame();
        frame.setWidth(70);
        view()->setFrame(frame);
    }
    // Replaces the member's default maximum with the app-wide clip limit.
    m_maxDuration = MivoGetMaxCineDuration();
    // The bar starts 3 points left of the view and is 6 points wider than its 70, so it overhangs
    // 3 points on each side; layoutSubviews keeps that overhang for any width.
    m_progressView = kit::ProgressView::make(QRectF(-3, 0, 76, 9));
    m_progressView->setProgressTintColor(MivoGetOrangeColor());
    m_progressView->setTrackTintColor(QColor(0, 0, 0, 90));
    addSubview(m_progressView);
}

double TimerProgress::tickInterval()
{
    return MivoIsFastDevice() ? 0.04 : 0.1;
}

void TimerProgress::layoutSubviews()
{
    if (view())
        view()->setFrame(bounds());
    if (m_progressView) {
        const double width = bounds().width() + 6;
        m_progressView->setFrame(QRectF((bounds().width() - width) / 2, 0, width, m_progressView->frame().height()));
    }
}

void TimerProgress::startTicking()
{
    // Weak, so the repeating timer does not keep the view alive; a tick after the view is gone
    // does nothing.
    std::weak_ptr<TimerProgress> weak = std::static_pointer_cast<TimerProgress>(shared_from_this());
    m_timer = base::every(tickInterval(), [weak] {
        if (auto self = weak.lock())
            self->updateTimerLabel();
    });
}

void TimerProgress::start(Done done)
{
    // Stopping first lets a second start drop the earlier run, its banked time and its callback.
    stop();
    m_recordingState = 1;
    m_doneCallback = std::move(done);
    m_lastResumedTime = base::now();
    m_lastInterval = 0;
    startTicking();
    setNeedsLayout();
}

void TimerProgress::updateTimerLabel()
{
    double total = m_elapsed;
    if (m_recordingState == 1)
        total += base::now() - m_lastResumedTime;
    total = std::min(total, double(m_maxDuration));
    m_lastInterval = total;
    if (m_progressView)
        m_progressView->setProgress(std::min(1.0, total / (0.98 * m_maxDuration)));
    // Only a running timer finishes; pause switches the state first, so the callback fires once
    // per run.
    if (total >= m_maxDuration && m_recordingState == 1) {
        pause();
        if (m_doneCallback) {
            // A copy is called, so the callback may call stop or start, which replace
            // m_doneCallback, while it runs.
            auto done = m_doneCallback;
            done(*this);
        }
    }
}

void TimerProgress::pause()
{
    if (m_recordingState != 1)
        return;
    m_recordingState = 2;
    m_timer.cancel();
    // Banks this run's time so that resume can start a fresh run from now.
    m_elapsed += float(base::now() - m_lastResumedTime);
    m_lastResumedTime = 0;
}

void TimerProgress::resume()
{
    if (m_recordingState != 2)
        return;
    m_recordingState = 1;
    m_lastResumedTime = base::now();
    startTicking();
}

void TimerProgress::stop()
{
    if (m_recordingState == 0)
        return;
    m_recordingState = 0;
    m_timer.cancel();
    m_lastResumedTime = 0;
    m_elapsed = 0;
    m_lastInterval = 0;
    if (m_progressView)
        m_progressView->setProgress(0);
    m_doneCallback = nullptr;
}
