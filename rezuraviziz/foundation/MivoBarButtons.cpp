/*
 * Builds the styled navigation bar items. Each item wraps a button in a transparent, unclipped
 * container a few points wider than the button, and hands that container to a BarButtonItem as its
 * custom view. Button widths come from measuring the title in a throwaway label, and heights come
 * from the background image. MivoBarButtonItemButton relies on the button being the container's
 * first subview. The file also makes a navigation controller with a styled bar that is 53 points
 * tall on screens that are not tall.
 */
#include "rezuraviziz/foundation/MivoBarButtons.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <cmath>

namespace {

void connect(kit::Button& button, std::function<void()> action)
{
    // The action runs on TouchUpInside. An empty std::function is skipped, since calling it would
    // throw std::bad_function_call.
    button.addAction(kit::ControlEvent::TouchUpInside, [action = std::move(action)](kit::Control&) {
        if (action)
            action();
    });
}

double titleWidth(const QString& title, const QFont& font)
{
    auto label = kit::Label::make();
    label->setFont(font);
    label->setText(title);
    // The title is measured within 200 x 44, then capped at 200 and rounded up, so a measured
    // width of 87.3 gives 88.
    return std::ceil(std::min(200.0, label->sizeThatFits(QSizeF(200, 44)).width()));
}

}

std::shared_ptr<SensitiveView> SensitiveView::make(const QRectF& frame)
{
    return std::shared_ptr<SensitiveView>(new SensitiveView(frame));
}

std::shared_ptr<SensitiveImageView> SensitiveImageView::make(const QRectF& frame)
{
    return std::shared_ptr<SensitiveImageView>(new SensitiveImageView(frame));
}

std::shared_ptr<EffectsNavBar> EffectsNavBar::make()
{
    return std::shared_ptr<EffectsNavBar>(new EffectsNavBar());
}

QSizeF EffectsNavBar::sizeThatFits(const QSizeF& size) const
{
    const QSizeF platform = kit::NavigationBar::sizeThatFits(size);
    // On tall-screen devices the platform height is kept. Otherwise the height is forced to 53 and
    // the width is left as it is.
    return MivoIsTallScreenDevice() ? platform : QSizeF(platform.width(), 53);
}

std::shared_ptr<kit::BarButtonItem> MivoCreateBarButtonItem(const QString& title, bool light, std::function<void()> action,
                                                            const kit::Image& normalImage, const kit::Image& highlightedImage)
{
    auto container = SensitiveView::make();
    container->setBackgroundColor(Qt::transparent);
    container->setClipsToBounds(false);
    container->setUserInteractionEnabled(true);
    auto button = kit::Button::make();
    button->setBackgroundImage(normalImage, kit::ControlState::Normal);
    // When a highlighted image is given, it replaces the automatic darkening on touch.
    if (!highlightedImage.isNull()) {
        button->setBackgroundImage(highlightedImage, kit::ControlState::Highlighted);
        button->setAdjustsImageWhenHighlighted(false);
    }
    button->setTitleColor(light ? QColor(Qt::white) : QColor(164, 164, 164));
    button->setTitle(title);
    button->titleLabel().setFont(MivoGetMediumFont(14));
    connect(*button, std::move(action));
    // An empty title gives a fixed 70-point button; otherwise the width is the title plus 30. An
    // 88-point title makes a 118-point button in a 124-point container.
    const double width = title.isEmpty() ? 70 : titleWidth(title, MivoGetMediumFont(14)) + 30;
    const double height = normalImage.size().height();
    // An x of 3 inside a container 6 points wider leaves 3 points on each side. The negative y
    // raises the button above the container's top edge, and it stays visible because the container
    // does not clip.
    button->setFrame(QRectF(3, MivoIsTallScreenDevice() ? -1 : -5.5, width, height));
    // The negative insets extend the button's touch area beyond its frame.
    button->setHitTestEdgeInsets({-30, -30, -10, -30});
    container->setSize(QSizeF(width + 6, height));
    container->addSubview(button);
    return kit::BarButtonItem::makeWithCustomView(container);
}

std::shared_ptr<kit::BarButtonItem> MivoCreateGreenOrDarkBarButtonItem(const QString& title, bool green, std::function<void()> action)
{
    // The same flag picks the image and, passed on as light, white text for green or grey text for
    // dark.
    const kit::Image image = kit::Image::named(green ? QStringLiteral("DazudazUdiviz/Camera/BtnGreen.png")
                                                     : QStringLiteral("DazudazUdiviz/Camera/BtnDark.png"))
                                 .resizable(kit::EdgeInsets::all(8));
    return MivoCreateBarButtonItem(title, green, std::move(action), image);
}

std::shared_ptr<kit::BarButtonItem> MivoCreateGreenBarButtonItem(const QString& title, bool green, std::function<void()> action)
{
    // Green uses its image darkened with dark grey. The same image is also given as the
    // highlighted image, and since darkening on touch is then turned off, the button looks the
    // same when pressed.
    kit::Image image = green ? MivoImageByDarkeningWithColor(kit::Image::named(QStringLiteral("DazudazUdiviz/Camera/BtnGreen.png")),
                                                             MivoGetSystemDarkGreyColor())
                             : kit::Image::named(QStringLiteral("DazudazUdiviz/Camera/BtnDark.png"));
    image = image.resizable(kit::EdgeInsets::all(8));
    return MivoCreateBarButtonItem(title, green, std::move(action), image, image);
}

std::shared_ptr<kit::BarButtonItem> MivoCreateOrangeBarButtonItem(const QString& title, bool back, std::function<void()> action)
{
    auto container = kit::View::make();
    container->setBackgroundColor(Qt::transparent);
    container->setClipsToBounds(false);
    // The back image gets a 20-point cap on one side, so that part keeps its shape when the button
    // stretches.
    const kit::Image image = back ? kit::Image::named(QStringLiteral("ToolbarAssets/BtnOrangeBack.png")).resizable({8, 20, 8, 8})
                                  : kit::Image::named(QStringLiteral("ToolbarAssets/BtnOrange.png")).resizable(kit::EdgeInsets::all(8));
    auto button = kit::Button::make();
    button->setBackgroundImage(image);
    button->setTitleColor(Qt::white);
    button->setTitle(title);
    button->setTitleShadowColor(QColor::fromRgbF(0, 0, 0, 0.25));
    button->titleLabel().setTextShadowOffset(QPointF(0, 1));
    button->titleLabel().setFont(MivoGetMediumFont(15));
    connect(*button, std::move(action));
    double width = titleWidth(title, MivoGetMediumFont(15)) + 20;
    // A back button gets 4 more points of width and a 5-point title inset. Its container is only 3
    // points wider than the button, where other buttons get 6.
    if (back) {
        width += 4;
        button->setTitleEdgeInsets({0, 0, 0, 5});
    }
    const double height = image.size().height();
    button->setFrame(QRectF(2, 0, width, height));
    container->setSize(QSizeF(width + (back ? 3 : 6), height));
    container->addSubview(button);
    return kit::BarButtonItem::makeWithCustomView(container);
}

std::shared_ptr<kit::BarButtonItem> MivoCreateImageBarButtonItem(const kit::Image& image, std::function<void()> action)
{
    auto container = kit::View::make();
    container->setBackgroundColor(Qt::transparent);
    container->setClipsToBounds(false);
    // The button takes the image's own size at x 2, and the container is 6 points wider.
    auto button = kit::Button::make(QRectF(QPointF(2, 0), image.size()));
    button->setBackgroundImage(image);
    button->setAdjustsImageWhenHighlighted(false);
    button->setShowsTouchWhenHighlighted(true);
    connect(*button, std::move(action));
    container->setSize(QSizeF(image.size().width() + 6, image.size().height()));
    container->addSubview(button);
    return kit::BarButtonItem::makeWithCustomView(container);
}

kit::Button* MivoBarButtonItemButton(const kit::BarButtonItem& item)
{
    const auto& container = item.customView();
    // Returns null when there is no custom view or it has no subviews. dynamic_cast also gives
    // null when the first subview is not a Button.
    if (!container || container->subviews().empty())
        return nullptr;
    return dynamic_cast<kit::Button*>(container->subviews().front().get());
}

std::shared_ptr<kit::NavigationController> MivoCreateStyledNavigationController(std::shared_ptr<kit::ViewController> root)
{
    auto bar = EffectsNavBar::make();
    bar->setTintColor(MivoGetGreyColor());
    bar->setTitleFont(MivoGetBoldFont(16));
    const kit::Image image = kit::Image::named(QStringLiteral("DazudazUdiviz/Camera/TopBar.png"));
    if (!image.isNull()) {
        // The top and bottom caps are half the image height less one, so a 44-point image gets
        // caps of 21 and a 2-point middle that stretches; the sides get 5-point caps.
        const double cap = image.size().height() / 2 - 1;
        bar->setBackgroundImage(image.resizable({cap, 5, cap, 5}));
    }
    // The title is moved down 2 points on tall screens and up 3.5 on others, alongside the shorter
    // 53-point bar.
    bar->setTitleVerticalOffset(MivoIsTallScreenDevice() ? 2 : -3.5);
    return kit::NavigationController::make(std::move(root), bar);
}
