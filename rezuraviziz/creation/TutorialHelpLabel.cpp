/*
 * Builds and places the speech bubble for one first-run hint. loadFromNib assembles a 200×60
 * container holding a background image view and a wrapped, centred label. showInView then picks
 * the text, bubble image and frame for the hint type, checking and for one hint updating the
 * interface state records, and adds the bubble to the host view. layoutSubviews keeps the
 * container and background matched to the bubble's bounds.
 */
#include "rezuraviziz/creation/TutorialHelpLabel.h"

#include "platform/kit/Image.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/MivoModelHooks.h"

#include <numbers>

namespace {

// With no state records at all, the tutorial counts as completed, so the continue and finish hints
// stay hidden.
bool tutorialWasCompleted()
{
    const auto state = MivoGetInterfaceStateRecords();
    return !state || state->hasCompletedTutorial();
}

// Rotates the bubble by pi (a half turn) and keeps its scale; a resizable source gets its cap
// insets applied again, because the rotated image is built as a plain one.
kit::Image turnedHalfway(const kit::Image& image)
{
    const kit::Image turned(MivoRotateImage(image.image(), std::numbers::pi, false), image.scale());
    return image.isResizable() ? turned.resizable(image.capInsets()) : turned;
}

}

std::shared_ptr<TutorialHelpLabel> TutorialHelpLabel::loadFromNib()
{
    // Built through a shared_ptr because showInView later calls shared_from_this to add itself to
    // the host.
    auto label = std::shared_ptr<TutorialHelpLabel>(new TutorialHelpLabel());
    label->m_view = kit::View::make(QRectF(0, 0, 200, 60));
    label->m_bgView = kit::ImageView::make(QRectF(0, 0, 200, 60));
    label->m_label = kit::Label::make(QRectF(10, 5, 180, 50));
    label->m_view->addSubview(label->m_bgView);
    label->m_view->addSubview(label->m_label);
    label->addSubview(label->m_view);

    label->m_label->setFont(MivoGetMediumFont(14));
    label->m_label->setBackgroundColor(Qt::transparent);
    label->m_label->setTextColor(Qt::black);
    label->m_label->setTextAlignment(kit::TextAlignment::Center);
    // Zero lines lets the label wrap to as many lines as the fitted height allows.
    label->m_label->setNumberOfLines(0);
    label->m_type = 0;
    label->setClipsToBounds(true);
    label->setCornerRadius(3.5);
    label->m_view->bringSubviewToFront(label->m_label.get());
    label->m_bgView->setAlpha(1);
    label->setBackgroundColor(Qt::transparent);
    label->setUserInteractionEnabled(true);
    label->setFrame(label->m_view->frame());
    return label;
}

TutorialHelpLabel::TutorialHelpLabel() : kit::ImageView(QRectF()) {}

void TutorialHelpLabel::layoutSubviews()
{
    m_view->setFrame(bounds());
    m_bgView->setFrame(bounds());
    m_bgView->setAlpha(1);
}

bool TutorialHelpLabel::showInView(kit::View& view, int type)
{
    m_type = type;
    const double W = view.bounds().width(), H = view.bounds().height();
    const kit::Image base3 = kit::Image::named(QStringLiteral("CaptureAssets/TutBase3.png"));
    // Resizes the bubble in place, keeping its current origin.
    auto place = [&](double w, double h) { setFrame(QRectF(frame().left(), frame().top(), w, h)); };
    auto fit = [&](double maxWidth, double maxHeight) {
        MivoSizeLabelToFit(*m_label, float(maxWidth), float(maxHeight));
    };
    switch (type) {
    // Placed at the host's top-right, 15 points in from the right edge; with a 320-wide host,
    // continue is 112×70 at x 193 and finish is 192×45 at x 113, both at y 5.
    case TutorialHelpLabelContinue:
    case TutorialHelpLabelFinish: {
        if (tutorialWasCompleted())
            return false;
        const bool finish = type == TutorialHelpLabelFinish;
        m_label->setText(finish ? QStringLiteral("Tap here to finish tutorial") : QStringLiteral("Tap here to continue"));
        m_bgView->setImage(turnedHalfway(finish ? MivoResizableCenteredImage(base3) : base3));
        const double w = (finish ? 0.6 : 0.35) * W, h = finish ? 45 : 70;
        setFrame(QRectF(W - 15 - w, 5, w, h));
        m_label->setFrame(QRectF(m_label->frame().topLeft(), m_label->frame().size()));
        fit(finish ? w : 0.95 * w, h - 10);
        // The label sits a little below the bubble's middle; for finish (h 45) its centre is (96,
        // 25.5).
        m_label->setCenter(QPointF(w / 2, (h - 8) / 2 + (finish ? 7 : 8)));
        break;
    }
    // Shown only once: when the records are missing or the flag is already set the hint is
    // refused, and otherwise the flag is set and saved before the bubble is added.
    case TutorialHelpLabelDraw: {
        const auto state = MivoGetInterfaceStateRecords();
        if (!state || state->hasShownEffectsTutorial())
            return false;
        m_label->setText(QStringLiteral("Draw over a region to animate."));
        m_bgView->setImage(base3);
        const double w = 0.9 * W, h = 70;
        place(w, h);
        const QRectF host = view.frame();
        // Centred on the host's frame and lifted 15 points plus 30% of its height above its
        // bottom; for a 320×480 host at the origin that gives a 288×70 bubble at (16, 251).
        setFrame(QRectF(host.center().x() - w / 2, host.bottom() - 15 - 0.3 * H - h, w, h));
        m_label->setFrame(QRectF(10, 5, w - 20, h - 18));
        state->setHasShownEffectsTutorial(true);
        state->save();
        break;
    }
    case TutorialHelpLabelShare: {
        m_label->setText(QStringLiteral("Share what's happening around you."));
        m_bgView->setImage(kit::Image::named(QStringLiteral("CaptureAssets/TutBase.png")));
        const double w = 0.9 * W, h = 56;
        const QRectF host = view.frame();
        setFrame(QRectF(host.center().x() - w / 2, host.bottom() - 49 - h, w, h));
        fit(w, 40);
        m_label->setCenter(QPointF(w / 2, (h - 8) / 2));
        break;
    }
    // Any other type changes nothing, yet the bubble is still added with its current frame and the
    // call answers true.
    default:
        break;
    }
    setNeedsLayout();
    view.addSubview(std::static_pointer_cast<kit::View>(shared_from_this()));
    return true;
}
