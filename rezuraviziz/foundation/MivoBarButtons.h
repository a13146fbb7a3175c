#pragma once

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"

#include <functional>
#include <memory>

// A container whose touch area reaches 30 points beyond its bounds on every side.
class SensitiveView final : public kit::View {
public:
    static std::shared_ptr<SensitiveView> make(const QRectF& frame = {});
    bool pointInside(const QPointF& point) const override { return bounds().adjusted(-30, -30, 30, 30).contains(point); }

private:
    explicit SensitiveView(const QRectF& frame) : kit::View(frame) {}
};

// An image view whose touch area reaches 20 points beyond its bounds on every side.
class SensitiveImageView final : public kit::ImageView {
public:
    static std::shared_ptr<SensitiveImageView> make(const QRectF& frame = {});
    bool pointInside(const QPointF& point) const override { return bounds().adjusted(-20, -20, 20, 20).contains(point); }

private:
    explicit SensitiveImageView(const QRectF& frame) : kit::ImageView(frame) {}
};

// The creation workflow's navigation bar: 53 points tall except on the tall-screen devices.
class EffectsNavBar final : public kit::NavigationBar {
public:
    static std::shared_ptr<EffectsNavBar> make();
    QSizeF sizeThatFits(const QSizeF& size) const override;

private:
    EffectsNavBar() : kit::NavigationBar(QRectF(0, 0, 320, 53)) {}
};

// The app's own bar buttons: a custom button on a stretchable background inside a small container; the
// container's first subview is the button.
std::shared_ptr<kit::BarButtonItem> MivoCreateBarButtonItem(const QString& title, bool light, std::function<void()> action,
                                                            const kit::Image& normalImage, const kit::Image& highlightedImage = {});
std::shared_ptr<kit::BarButtonItem> MivoCreateGreenOrDarkBarButtonItem(const QString& title, bool green, std::function<void()> action);
std::shared_ptr<kit::BarButtonItem> MivoCreateGreenBarButtonItem(const QString& title, bool green, std::function<void()> action);
std::shared_ptr<kit::BarButtonItem> MivoCreateOrangeBarButtonItem(const QString& title, bool back, std::function<void()> action);
std::shared_ptr<kit::BarButtonItem> MivoCreateImageBarButtonItem(const kit::Image& image, std::function<void()> action);
// The button inside a bar button item made above.
kit::Button* MivoBarButtonItemButton(const kit::BarButtonItem& item);

// A navigation controller under an EffectsNavBar in the creation workflow's style.
std::shared_ptr<kit::NavigationController> MivoCreateStyledNavigationController(std::shared_ptr<kit::ViewController> root);
