/*
 * Gathers the app's styling: fixed fonts and colours, helpers that stretch or tint bundle images,
 * and navigation controllers and back buttons in the bar style. It also builds ready-made views
 * such as the album label, the keyboard toolbar and the tutorial bubble. The builders take their
 * fonts and colours from the getters near the top, so a change there reaches every screen that
 * uses them.
 */
#include "rezuraviziz/foundation/MivoLook.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/TextField.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"

#include <cmath>

QFont MivoGetMediumFont(int pointSize) { return kit::Fonts::medium(pointSize); }
QFont MivoGetBoldFont(int pointSize) { return kit::Fonts::bold(pointSize); }
QFont MivoGetBookFont(int pointSize) { return kit::Fonts::book(pointSize); }
float MivoGetCommentFontSize() { return 15.0f; }

QColor MivoGetOrangeColor() { return QColor(255, 125, 30); }
QColor MivoGetDarkOrangeColor() { return QColor(185, 67, 32); }
QColor MivoGetFacebookBlueColor() { return QColor(59, 90, 151); }
QColor MivoGetMidGreyColor() { return QColor::fromRgbF(0.51f, 0.51f, 0.51f); }
QColor MivoGetGreyColor() { return QColor::fromRgbF(0.35f, 0.35f, 0.35f); }
QColor MivoGetDarkGreyColor() { return QColor(66, 66, 66); }
QColor MivoGetLightGreyColor() { return QColor::fromRgbF(0.95f, 0.95f, 0.95f); }
QColor MivoGetOffWhiteColor() { return QColor(250, 250, 250); }
QColor MivoGetBlackColor() { return QColor(0, 0, 0); }
QColor MivoGetSystemDarkGreyColor() { return QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3); }

QColor MivoGetGreyColorWithAlpha(int level, float alpha)
{
    // Both inputs are clamped before use. A level of 300 gives 1.0 and an alpha of -0.2 gives 0,
    // so out-of-range values never reach fromRgbF.
    const float value = std::clamp(level, 0, 255) / 255.0f;
    return QColor::fromRgbF(value, value, value, std::clamp(alpha, 0.0f, 1.0f));
}

kit::Image MivoResizableCenteredImage(const kit::Image& image)
{
    const QSizeF size = image.size();
    // Each cap is half of the matching dimension. For a 20 x 10 image the caps are 5 and 10, so
    // they meet in the middle and only the centre line stretches.
    return image.resizable({size.height() / 2, size.width() / 2, size.height() / 2, size.width() / 2});
}

kit::Image MivoResizableCenteredImage(const QString& name)
{
    return MivoResizableCenteredImage(kit::Image::named(name));
}

kit::Image MivoImageNamedWithColor(const QString& name, const QColor& color)
{
    const kit::Image image = kit::Image::named(name);
    // A missing image or an invalid colour returns the image untouched. Otherwise the result keeps
    // the source's scale, so its size in points stays the same.
    if (image.isNull() || !color.isValid())
        return image;
    return kit::Image(MivoExtensions::colorizeImage(image.image(), color), image.scale());
}

kit::Image MivoImageByDarkeningWithColor(const kit::Image& image, const QColor& color)
{
    if (image.isNull())
        return image;
    return kit::Image(MivoExtensions::imageByDarkeningWithColor(image.image(), color), image.scale());
}

void MivoApplyBookFontToTextFields(kit::View& view)
{
    // Only direct subviews are visited, so a text field inside a container is left alone. The
    // dynamic_cast skips every other kind of view.
    for (const auto& subview : view.subviews()) {
        if (auto* field = dynamic_cast<kit::TextField*>(subview.get()))
            field->setFont(MivoGetBookFont(14));
    }
}

MivoTitleAttributes MivoGetNavBarTitleAttributes()
{
    return {MivoGetMediumFont(20), Qt::white, QColor::fromRgbF(0, 0, 0, 0.25), QPointF(1, 1)};
}

kit::Image MivoGetTopBarImage()
{
    return kit::Image::named(QStringLiteral("ToolbarAssets/TopBar.png")).resizable({0, 5, 0, 5});
}

std::shared_ptr<kit::NavigationController> MivoCreateNavigationControllerWithStyle(
    std::shared_ptr<kit::ViewController> root, const MivoTitleAttributes& attributes, const kit::Image& barImage)
{
    // The title styling and the bar background come from the arguments, so
    // MivoCreateNavigationController and callers with other attributes share this setup.
    auto controller = kit::NavigationController::make(std::move(root));
    kit::NavigationBar& bar = controller->navigationBar();
    bar.setTintColor(Qt::transparent);
    bar.setTitleFont(attributes.font);
    bar.setTitleColor(attributes.textColor);
    bar.setTitleShadow(attributes.shadowColor, attributes.shadowOffset);
    bar.setBackgroundImage(barImage);
    return controller;
}

std::shared_ptr<kit::NavigationController> MivoCreateNavigationController(std::shared_ptr<kit::ViewController> root)
{
    return MivoCreateNavigationControllerWithStyle(std::move(root), MivoGetNavBarTitleAttributes(), MivoGetTopBarImage());
}

void MivoSetupBackButtonAppearance()
{
    const kit::Image arrow = kit::Image::named(QStringLiteral("ToolbarAssets/BtnArrowBack.png"));
    // The cap spans the arrow's full width, so the arrow itself is never stretched sideways when
    // the button widens.
    kit::NavigationBar::setBackButtonAppearance(arrow.resizable({0, arrow.size().width(), 0, 0}), -400);
}

void MivoClearBackButtonAppearance()
{
    kit::NavigationBar::setBackButtonAppearance(kit::Image(), 0);
}

std::shared_ptr<kit::Label> MivoCreateAlbumLabel()
{
    auto label = kit::Label::make(QRectF(0, 0, 160, 44));
    label->setFont(MivoGetMediumFont(22));
    label->setBackgroundColor(Qt::transparent);
    label->setTextColor(Qt::white);
    label->setText(QStringLiteral("Album"));
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setUserInteractionEnabled(true);
    label->setTextShadowColor(MivoGetSystemDarkGreyColor());
    label->setTextShadowOffset(QPointF(1, 1));
    return label;
}

// The bar is the full screen width and 44 points tall; make places the Done button from this
// width.
MivoKeyboardToolbar::MivoKeyboardToolbar() : kit::View(QRectF(0, 0, MivoGetScreenSize().width(), 44)) {}

std::shared_ptr<MivoKeyboardToolbar> MivoKeyboardToolbar::make(std::weak_ptr<MivoKeyboardToolbarTarget> target,
                                                               bool previousEnabled, bool nextEnabled)
{
    // The bar is built with new because its constructor is private and out of reach of
    // make_shared.
    std::shared_ptr<MivoKeyboardToolbar> bar(new MivoKeyboardToolbar());
    bar->m_target = std::move(target);
    // Black translucent, tinted dark grey.
    bar->setBackgroundColor(QColor(0, 0, 0, 178));
    const QColor tint = MivoGetSystemDarkGreyColor();
    // Builds one bordered, shadowed button with a dimmed disabled title and adds it to the bar.
    // The caller then sets the corners and any other colour.
    const auto segmentButton = [&](const QString& title, const QRectF& frame, bool enabled) {
        auto button = kit::Button::make(frame);
        button->setTitle(title);
        button->titleLabel().setFont(MivoGetMediumFont(15));
        button->setTitleColor(Qt::white);
        button->setTitleColor(QColor(255, 255, 255, 90), kit::ControlState::Disabled);
        button->setTitleShadowColor(QColor::fromRgbF(0, 0, 0, 0.25));
        button->titleLabel().setTextShadowOffset(QPointF(0, 1));
        button->setBackgroundColor(tint);
        button->setBorderColor(QColor(0, 0, 0, 120));
        button->setBorderWidth(1);
        button->setEnabled(enabled);
        bar->addSubview(button);
        return button;
    };
    // Previous spans x 6 to 78 and Next starts at 78, so the two buttons sit edge to edge like one
    // segmented control.
    bar->m_previous = segmentButton(QStringLiteral("Previous"), QRectF(6, 7, 72, 30), previousEnabled);
    bar->m_next = segmentButton(QStringLiteral("Next"), QRectF(78, 7, 60, 30), nextEnabled);
    bar->m_previous->setCornerRadius(4);
    bar->m_next->setCornerRadius(4);
    // Done keeps a 6-point right margin: on a 320-point bar it spans x 254 to 314.
    bar->m_done = segmentButton(QStringLiteral("Done"), QRectF(bar->bounds().width() - 66, 7, 60, 30), true);
    bar->m_done->setCornerRadius(4);
    bar->m_done->setBackgroundColor(MivoGetFacebookBlueColor());
    // The actions capture the bar weakly. Buttons the bar owns therefore never keep the bar alive,
    // and a press after the bar is gone does nothing.
    std::weak_ptr<MivoKeyboardToolbar> weak = bar;
    bar->m_previous->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        if (auto self = weak.lock())
            self->segmentPressed(0);
    }, bar);
    bar->m_next->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        if (auto self = weak.lock())
            self->segmentPressed(1);
    }, bar);
    bar->m_done->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
        // Done bypasses segmentPressed and leaves selectedSegmentIndex unchanged. It only asks the
        // target, if it is still alive, to dismiss the keyboard.
        auto self = weak.lock();
        if (auto target = self ? self->m_target.lock() : nullptr)
            target->keyboardAccessoryDismissKeyboard();
    }, bar);
    return bar;
}

void MivoKeyboardToolbar::segmentPressed(int segment)
{
    // The index is stored before the target is told, so the target already sees it through
    // selectedSegmentIndex.
    m_selected = segment;
    if (auto target = m_target.lock())
        target->keyboardAccessoryNextPrevious(segment);
}

std::shared_ptr<MivoKeyboardToolbar> MivoCreateKeyboardToolbar(std::weak_ptr<MivoKeyboardToolbarTarget> target,
                                                               bool previousEnabled, bool nextEnabled)
{
    return MivoKeyboardToolbar::make(std::move(target), previousEnabled, nextEnabled);
}

void MivoSetFollowButtonImages(kit::Button& button, bool following, bool listStyle)
{
    const QString prefix = listStyle ? QStringLiteral("BtnList") : QStringLiteral("Btn");
    const QString state = following ? QStringLiteral("Following") : QStringLiteral("Follow");
    // The names are built from parts: list style with following gives BtnListFollowing.png and
    // BtnListFollowingHighlight.png.
    button.setBackgroundImage(kit::Image::named(prefix + state + QStringLiteral(".png")), kit::ControlState::Normal);
    button.setBackgroundImage(kit::Image::named(prefix + state + QStringLiteral("Highlight.png")), kit::ControlState::Highlighted);
}

void MivoSetSmallFollowButtonImages(kit::Button& button, bool following)
{
    const QString base = following ? QStringLiteral("btn_following") : QStringLiteral("btn_follow");
    const kit::EdgeInsets caps {5, 8, 16, 8};
    // Both states share the same caps, so the normal and highlighted backgrounds stretch alike.
    // Following gives btn_following.png and btn_following_highlighted.png.
    button.setBackgroundImage(kit::Image::named(base + QStringLiteral(".png")).resizable(caps), kit::ControlState::Normal);
    button.setBackgroundImage(kit::Image::named(base + QStringLiteral("_highlighted.png")).resizable(caps),
                              kit::ControlState::Highlighted);
}

kit::Label& MivoSizeLabelToFit(kit::Label& label, float maxWidth, float maxHeight)
{
    QSizeF size;
    if (!label.text().isEmpty()) {
        size = label.sizeThatFits(QSizeF(maxWidth, maxHeight));
        // The fitted size is rounded up to whole points and then capped: 101.3 x 17.6 within 100 x
        // 60 becomes 100 x 18.
        size = QSizeF(std::min<double>(std::ceil(size.width()), maxWidth), std::min<double>(std::ceil(size.height()), maxHeight));
    }
    label.setFrame(QRectF(label.frame().topLeft(), size));
    return label;
}

void MivoShowTutorialTip(kit::View& view, const QString& text, float dx, float dy)
{
    auto label = kit::Label::make(QRectF(0, 0, 248, 48));
    label->setFont(MivoGetMediumFont(18));
    label->setTextColor(Qt::black);
    label->setBackgroundColor(Qt::transparent);
    label->setTextAlignment(kit::TextAlignment::Center);
    label->setLineBreakMode(kit::LineBreakMode::WordWrap);
    label->setNumberOfLines(0);

    auto bubble = kit::ImageView::make(QRectF(0, 0, 310, 60));
    bubble->setBackgroundColor(Qt::transparent);
    bubble->setAlpha(0);
    bubble->setImage(MivoResizableCenteredImage(kit::Image::named(QStringLiteral("CaptureAssets/TutBase4.png"))));
    bubble->addSubview(label);

    label->setText(text);
    // The label is fitted before the bubble is sized, because the bubble's size is derived from
    // it.
    MivoSizeLabelToFit(*label, 310, 60);
    // The bubble is 20 points larger than the label each way, leaving 10 points around the centred
    // text. A label fitted to 310 x 60 gives a 330 x 80 bubble.
    bubble->setSize(QSizeF(label->frame().width() + 20, label->frame().height() + 20));
    label->setCenter(QPointF(bubble->bounds().width() / 2, bubble->bounds().height() / 2));

    view.addSubview(bubble);
    bubble->setCenter(QPointF(dx + view.bounds().width() / 2, dy + view.bounds().height() / 2));
    // The fade-out is chained from the fade-in's completion. Both completions ignore the finished
    // flag, and the lambdas hold the bubble, so it lives until removeFromSuperview runs.
    kit::animate(0.4, [bubble] { bubble->setAlpha(1); }, [bubble](bool) {
        kit::animate(0.4, kit::AnimationOptions {1.5, kit::AnimationCurve::EaseIn}, [bubble] { bubble->setAlpha(0); },
                     [bubble](bool) { bubble->removeFromSuperview(); });
    });
}
