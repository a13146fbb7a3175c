/*
 * Shows the capture tutorials. A factory builds a manager that shows a card with a title, body and
 * button over a dimmed window; the button tells the delegate and moves on to the hold-to-record
 * overlay. While the first take records, a 0.1 s timer adds up recording time, swaps the "Keep
 * Holding!" label for the release hint, and at three seconds asks the delegate to stop. A pause
 * after more than 1.5 s shows the record-more overlay and ends the coaching. One view at a time is
 * kept in m_currentTutorialView, with m_state naming it, and each show method first fades out the
 * old one. Managers must live in a shared_ptr, because views and timers reach back to them weakly
 * through shared_from_this.
 */
#include "rezuraviziz/creation/CaptureTutorialManager.h"

#include "platform/kit/Animation.h"
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Image.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/MivoSmallViews.h"

namespace {

// These are the seconds between recording checks, the least total recording that counts as a take,
// and the total at which the first take is stopped.
constexpr double kTimerStep = 0.1;
constexpr double kMinimumRecording = 1.5;
constexpr double kFirstTakeLength = 3.0;

}

// Factories fill these fields by position, so their order matters: the share card's 55, 0.7, 15,
// 20 set titleTop, bodyWidth, bodyFontSize and buttonGap. bodyWidth is a share of the card's
// 300-point width.
struct CaptureTutorialManager::Module {
    QString title;
    QString body;
    QString button;
    double titleTop = 50;
    double bodyWidth = 0.8;
    int bodyFontSize = 16;
    double buttonGap = 15;
    double cardHeight = 240;
    // A body of one line in the book font with this part of it in the medium font; empty: all in the medium font.
    QString mediumPart;
};

CaptureTutorialManager::CaptureTutorialManager(std::shared_ptr<kit::View> contentView) : m_contentView(std::move(contentView)) {}

// The timer is cancelled so no step fires afterwards, and the view is removed at once with no
// fade.
CaptureTutorialManager::~CaptureTutorialManager()
{
    m_recordingTimer.cancel();
    if (m_currentTutorialView)
        m_currentTutorialView->removeFromSuperview();
}

// The manager is put in a shared_ptr before showModule runs, because showModule calls
// shared_from_this, which cannot work inside the constructor.
#define KELMORA_TUTORIAL_FACTORY(Name, ...)                                                                        \
    std::shared_ptr<CaptureTutorialManager> CaptureTutorialManager::Name(std::shared_ptr<kit::View> contentView)   \
    {                                                                                                              \
        auto manager = std::shared_ptr<CaptureTutorialManager>(new CaptureTutorialManager(std::move(contentView))); \
        manager->showModule(Module __VA_ARGS__);                                                                   \
        return manager;                                                                                            \
    }

// All five factories share one body: each builds a manager around contentView and shows one card.
// Only the messaging card sets a 220-point card height and a medium-font part.
KELMORA_TUTORIAL_FACTORY(captureTutorialManagerWithContentView,
                         {QStringLiteral("Tutorial 1 of 3"),
                          QStringLiteral("Record - Cines are short looping videos. Let's show you how to make your first cine !"),
                          QStringLiteral("Get Started")})
KELMORA_TUTORIAL_FACTORY(effectsTutorialManagerWithContentView,
                         {QStringLiteral("Tutorial 2 of 3"),
                          QStringLiteral("Effects - Here you can apply awesome effects on your video."), QStringLiteral("Ok")})
KELMORA_TUTORIAL_FACTORY(shareTutorialManagerWithContentView,
                         {QStringLiteral("Tutorial 3 of 3"),
                          QStringLiteral("Share - Here you can share your cine with your friends."), QStringLiteral("Ok"),
                          55, 0.7, 15, 20})
KELMORA_TUTORIAL_FACTORY(feedTutorialManagerWithContentView,
                         {QStringLiteral("Congratulations !"),
                          QStringLiteral("You have created your first cine.\nCheck out what your friends have been up to in the 'Home' feed."),
                          QStringLiteral("Ok")})
KELMORA_TUTORIAL_FACTORY(messagingTutorialManagerWithContentView,
                         {QStringLiteral("Messages"), QStringLiteral("Send private cines to your friends"),
                          QStringLiteral("Okay"), 50, 0.95, 15, 20, 220, QStringLiteral("private cines")})

#undef KELMORA_TUTORIAL_FACTORY

void CaptureTutorialManager::showModule(const Module& module)
{
    const auto window = kit::Window::keyWindow();
    // The layer covers the key window when there is one, else the content view, else a 320 by 480
    // area.
    const QRectF windowBounds = window ? window->bounds() : (m_contentView ? m_contentView->bounds() : QRectF(0, 0, 320, 480));
    m_introBgView = kit::View::make(windowBounds);
    m_introBgView->setBackgroundColor(QColor(0, 0, 0, 128));
    m_introBgView->setUserInteractionEnabled(true);

    auto card = kit::ImageView::make(QRectF(0, 0, 300, module.cardHeight));
    card->setImage(MivoResizableCenteredImage(QStringLiteral("guide/ModuleBase.png")));
    card->setBackgroundColor(Qt::transparent);
    // The card's top sits 54 below the window top: a 240-high card is centred at y 174.
    card->setCenter(QPointF(windowBounds.width() / 2, 54 + module.cardHeight / 2));
    card->setUserInteractionEnabled(true);

    const double cardWidth = card->bounds().width();
    // The title is 0.8 of the card's width, 240 of 300 points; after fitting it is centred across
    // the card and moved down to titleTop.
    m_moduleTitle = kit::Label::make(QRectF(0, 0, 0.8 * cardWidth, 40));
    m_moduleTitle->setFont(MivoGetBoldFont(20));
    m_moduleTitle->setTextColor(MivoGetDarkGreyColor());
    m_moduleTitle->setText(module.title);
    MivoSizeLabelToFit(*m_moduleTitle, float(0.8 * cardWidth), 40);
    m_moduleTitle->setCenter(QPointF(cardWidth / 2, m_moduleTitle->center().y()));
    m_moduleTitle->setOrigin(QPointF(m_moduleTitle->frame().left(), module.titleTop));

    const double bodyWidth = module.bodyWidth * cardWidth;
    std::shared_ptr<kit::View> body;
    // With no mediumPart, the body wraps over as many lines as needed in the medium font; with
    // one, it is a single line in the book font with that part in medium.
    if (module.mediumPart.isEmpty()) {
        auto label = kit::Label::make(QRectF(0, 0, bodyWidth, 200));
        label->setNumberOfLines(0);
        label->setFont(MivoGetMediumFont(module.bodyFontSize));
        label->setTextColor(MivoGetDarkGreyColor());
        label->setTextAlignment(kit::TextAlignment::Center);
        label->setText(module.body);
        MivoSizeLabelToFit(*label, float(bodyWidth), 200);
        body = label;
    } else {
        auto label = kit::AttributedLabel::make(QRectF(0, 0, bodyWidth, 200));
        label->setNumberOfLines(1);
        label->setTextColor(MivoGetDarkGreyColor());
        label->setTextAlignment(kit::TextAlignment::Center);
        MivoSetTextWithSubtext(*label, module.body, MivoGetBookFont(module.bodyFontSize), module.mediumPart,
                               MivoGetMediumFont(module.bodyFontSize));
        label->setSize(label->sizeThatFits(QSizeF(bodyWidth, 200)));
        body = label;
    }
    // The body is centred across the card, 15 below the title.
    body->setOrigin(QPointF((cardWidth - body->frame().width()) / 2, m_moduleTitle->frame().bottom() + 15));

    m_moduleButton = kit::Button::make(QRectF(0, 0, 100, 40));
    m_moduleButton->setTitle(module.button);
    m_moduleButton->titleLabel().setFont(MivoGetMediumFont(18));
    m_moduleButton->setTitleColor(Qt::white);
    m_moduleButton->setTitleColor(Qt::white, kit::ControlState::Highlighted);
    m_moduleButton->setAdjustsImageWhenHighlighted(false);
    m_moduleButton->setAdjustsImageWhenDisabled(false);
    m_moduleButton->setBackgroundImage(MivoResizableCenteredImage(QStringLiteral("guide/BtnOrange.png")));
    // The 100-wide button is centred at x 100 on the 300-wide card, buttonGap below the body.
    m_moduleButton->setOrigin(QPointF((cardWidth - 100) / 2, body->frame().bottom() + module.buttonGap));
    std::weak_ptr<CaptureTutorialManager> weak = shared_from_this();
    // The action holds the manager weakly, so the button does not keep it alive.
    m_moduleButton->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        if (auto self = weak.lock())
            self->didTapGetStarted();
    }, weak);

    card->addSubview(m_moduleTitle);
    card->addSubview(body);
    card->addSubview(m_moduleButton);
    m_introBgView->addSubview(card);
    // Added to the window, so the dimmed layer covers the whole screen and not only the content
    // view.
    if (window)
        window->addSubview(m_introBgView);
    else if (m_contentView)
        m_contentView->addSubview(m_introBgView);
    m_currentTutorialView = m_introBgView;
    m_state = CaptureTutorialModule;
}

void CaptureTutorialManager::didTapGetStarted()
{
    // The local strong reference keeps the manager alive if the delegate drops its own during
    // didDismissTutorial, since showOnBoardingInitial still runs afterwards; every card leads to
    // the hold-to-record overlay.
    auto self = shared_from_this();
    if (auto delegate = m_delegate.lock())
        delegate->didDismissTutorial(*this);
    showOnBoardingInitial();
}

void CaptureTutorialManager::dismissCurrentTutorialView()
{
    // Nothing happens when no tutorial is shown; the state is cleared before the fade, so a new
    // view can be set up at once.
    if (m_state == CaptureTutorialNothing)
        return;
    m_state = CaptureTutorialNothing;
    std::shared_ptr<kit::View> view = std::move(m_currentTutorialView);
    m_currentTutorialView.reset();
    if (!view)
        return;
    // The lambdas hold the view, so it lives until the 0.2 s fade ends and it is removed.
    kit::animate(0.2, [view] { view->setAlpha(0); }, [view](bool) { view->removeFromSuperview(); });
}

void CaptureTutorialManager::createOnBoardingImageView(const QString& imageName, int state)
{
    // Asking for the overlay already on screen does nothing; otherwise the old view fades out, and
    // the state is set after the dismissal because the dismissal resets it.
    if (m_state == state)
        return;
    dismissCurrentTutorialView();
    m_state = state;
    const QRectF bounds = m_contentView ? m_contentView->bounds() : QRectF(0, 0, 320, 480);
    auto imageView = kit::ImageView::make(bounds);
    imageView->setImage(kit::Image::named(imageName));
    imageView->setContentMode(kit::ContentMode::Center);
    imageView->setBackgroundColor(QColor(0, 0, 0, 153));
    // The overlay takes no touches and starts transparent, then fades in over 0.3 s.
    imageView->setUserInteractionEnabled(false);
    imageView->setAlpha(0);
    m_currentTutorialView = imageView;
    if (m_contentView)
        m_contentView->addSubview(imageView);
    kit::animate(0.3, [imageView] { imageView->setAlpha(1); });
}

void CaptureTutorialManager::showOnBoardingInitial()
{
    createOnBoardingImageView(MivoIsTallScreenDevice() ? QStringLiteral("DazudazUdiviz/OnBoarding/TutorialCapture1Hold.png")
                                                       : QStringLiteral("DazudazUdiviz/OnBoarding/SmallerScreen/TutorialCapture1Hold.png"),
                              CaptureTutorialHoldToRecord);
}

void CaptureTutorialManager::showOnBoardingRecordMore()
{
    createOnBoardingImageView(MivoIsTallScreenDevice() ? QStringLiteral("DazudazUdiviz/OnBoarding/TutorialCapture3.png")
                                                       : QStringLiteral("DazudazUdiviz/OnBoarding/SmallerScreen/TutorialCapture3.png"),
                              CaptureTutorialRecordMore);
}

void CaptureTutorialManager::createHelpLabel(int state)
{
    if (m_state == state)
        return;
    dismissCurrentTutorialView();
    m_tutorialHelpLabel = kit::Label::make(QRectF(0, 0, 248, 48));
    m_tutorialHelpLabel->setFont(MivoGetMediumFont(18));
    m_tutorialHelpLabel->setTextColor(Qt::black);
    m_tutorialHelpLabel->setBackgroundColor(Qt::transparent);
    m_tutorialHelpLabel->setTextAlignment(kit::TextAlignment::Center);
    m_tutorialHelpLabel->setNumberOfLines(0);
    m_tutorialBgView = kit::ImageView::make(QRectF(0, 0, 310, 60));
    m_tutorialBgView->setBackgroundColor(Qt::transparent);
    m_tutorialBgView->setImage(MivoResizableCenteredImage(QStringLiteral("CaptureAssets/TutBase4.png")));
    m_tutorialBgView->addSubview(m_tutorialHelpLabel);
    m_tutorialHelpLabel->setText(state == CaptureTutorialKeepHolding ? QStringLiteral("Keep Holding!")
                                                                     : QStringLiteral("Now, release to stop recording"));
    // The label is fitted within 310 by 60 and the base is made 20 larger: a 200 by 24 label gets
    // a 220 by 44 base, with the label centred at (110, 22).
    MivoSizeLabelToFit(*m_tutorialHelpLabel, 310, 60);
    const QSizeF size = m_tutorialHelpLabel->frame().size();
    m_tutorialBgView->setFrame(QRectF(0, 0, size.width() + 20, size.height() + 20));
    m_tutorialHelpLabel->setCenter(QPointF((size.width() + 20) / 2, (size.height() + 20) / 2));
    m_currentTutorialView = m_tutorialBgView;
    if (m_contentView) {
        m_contentView->addSubview(m_tutorialBgView);
        m_tutorialBgView->setCenter(m_contentView->bounds().center());
    }
    // Set last, since dismissCurrentTutorialView resets it.
    m_state = state;
}

float CaptureTutorialManager::elapsedSinceLastRecording() const
{
    // Zero while no segment is running; otherwise the time since didStartRecording.
    return m_startedRecording ? float(base::clock().now() - *m_startedRecording) : 0.0f;
}

// Needs strictly more than 1.5 s of total recording, counting the running segment.
bool CaptureTutorialManager::canStopRecording() const { return m_elapsedTime + elapsedSinceLastRecording() > kMinimumRecording; }

void CaptureTutorialManager::didStartRecording()
{
    dismissCurrentTutorialView();
    // "Keep Holding!" appears only before the first stop and while less than 2 s has been recorded
    // in all.
    if (m_elapsedTime < 2 && !m_hasStoppedOnce)
        createHelpLabel(CaptureTutorialKeepHolding);
    m_startedRecording = base::clock().now();
    // Any earlier timer is stopped first so only one ticks; the new timer holds the manager
    // weakly.
    stopTimer();
    std::weak_ptr<CaptureTutorialManager> weak = shared_from_this();
    m_recordingTimer = base::every(kTimerStep, [weak] {
        if (auto self = weak.lock())
            self->handleRecordingStep();
    });
}

void CaptureTutorialManager::handleRecordingStep()
{
    const float total = m_elapsedTime + elapsedSinceLastRecording();
    // For one hold: up to 1.5 s nothing changes; between 1.5 and 3 s the release hint shows, built
    // only once because createHelpLabel ignores the state it already shows; past 3 s the timer
    // stops and the delegate is asked to stop recording. After the first stop, no step does
    // anything.
    if (total > kFirstTakeLength && !m_hasStoppedOnce) {
        // Keeps the manager alive through the delegate call.
        auto self = shared_from_this();
        stopTimer();
        if (auto delegate = m_delegate.lock())
            delegate->shouldStopRecordingForCaptureTutorialManager(*this);
    } else if (total > kMinimumRecording && total < kFirstTakeLength && !m_hasStoppedOnce) {
        createHelpLabel(CaptureTutorialRelease);
    }
}

void CaptureTutorialManager::didPauseRecording()
{
    // The running segment is added before its start time is cleared. For example, a 1.0 s hold
    // leaves 1.0 and no overlay; a later 0.6 s hold reaches 1.6, shows the release hint on the way
    // and, on pause, the record-more overlay.
    m_elapsedTime += elapsedSinceLastRecording();
    stopTimer();
    m_startedRecording.reset();
    if (canStopRecording()) {
        showOnBoardingRecordMore();
        m_hasStoppedOnce = true;
    }
}

void CaptureTutorialManager::cleanup() { dismissCurrentTutorialView(); }

void CaptureTutorialManager::stopTimer()
{
    m_recordingTimer.cancel();
    // After cancelling, the timer is replaced with a default one, which drops the old timer.
    m_recordingTimer = {};
}
