/*
 * Builds the bottom tab strip. It loads its buttons and labels from a nib, draws their icons,
 * hosts one child controller at a time in the content area above the strip, and shows friend and
 * activity badges. It is created through tabViewController, which registers it as an app delegate
 * listener, so didLoadAppData can fill the badges and start observing the interface state. Badge
 * text comes from InterfaceState, both when restoring and in its change callbacks; selecting tab 3
 * or 4 updates the matching count and saves the state. Button taps go to the weakly held delegate.
 */
#include "rezuraviziz/shell/TabViewController.h"

#include "platform/base/Clock.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/Image.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/shell/AppDelegate.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The five icon shapes, in the order buttons() lists the strip's buttons; viewDidLoad pairs each
// shape with one button.
enum class Icon { Friends, Explore, Capture, Activity, You };

// The tab icons, drawn at scale 2 in white on clear.
kit::Image tabIcon(Icon icon, const QColor& color)
{
    // A 40 by 40 pixel image handed to kit::Image at scale 2, so each icon covers 20 by 20 units;
    // the coordinates below are in pixels.
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A 3-pixel round-capped pen draws outlines; only the Explore needle is filled, by setting the
    // brush to the same color.
    QPen pen(color, 3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    switch (icon) {
    case Icon::Friends:
        p.drawEllipse(QPointF(14, 13), 5, 5);
        // drawArc takes angles in sixteenths of a degree: start 0 with span 180*16 draws the upper
        // half of the ellipse, counter-clockwise from its right edge, as shoulders under each
        // head.
        p.drawArc(QRectF(5, 21, 18, 16), 0, 180 * 16);
        p.drawEllipse(QPointF(27, 13), 5, 5);
        p.drawArc(QRectF(18, 21, 18, 16), 0, 180 * 16);
        break;
    case Icon::Explore:
        p.drawEllipse(QPointF(20, 20), 13, 13);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(26, 14), QPointF(22, 22), QPointF(14, 26), QPointF(18, 18)}));
        break;
    case Icon::Capture:
        p.drawRoundedRect(QRectF(6, 11, 28, 20), 4, 4);
        p.drawEllipse(QPointF(20, 21), 6, 6);
        p.drawLine(QPointF(15, 11), QPointF(17, 7));
        p.drawLine(QPointF(17, 7), QPointF(23, 7));
        p.drawLine(QPointF(23, 7), QPointF(25, 11));
        break;
    case Icon::Activity: {
        QPainterPath heart;
        // The heart starts at its bottom point (20,33), curves up the left side to the dip at
        // (20,13), then mirrors back down the right side.
        heart.moveTo(20, 33);
        heart.cubicTo(4, 22, 6, 8, 14, 8);
        heart.cubicTo(18, 8, 20, 12, 20, 13);
        heart.cubicTo(20, 12, 22, 8, 26, 8);
        heart.cubicTo(34, 8, 36, 22, 20, 33);
        p.drawPath(heart);
        break;
    }
    case Icon::You:
        p.drawEllipse(QPointF(20, 13), 7, 7);
        p.drawArc(QRectF(7, 23, 26, 22), 0, 180 * 16);
        break;
    }
    return kit::Image(image, 2.0);
}

// Shared by icons and labels: white marks the selected tab, grey (157,157,157) the others.
const QColor selectedColor(Qt::white);
const QColor unselectedColor(157, 157, 157);

}

std::shared_ptr<TabViewController> TabViewController::tabViewController()
{
    // The controller is registered with the app delegate as a listener right after creation, so it
    // hears didLoadAppData; with no app delegate it is not registered.
    auto tabs = std::shared_ptr<TabViewController>(new TabViewController());
    if (auto appDelegate = MivoGetAppDelegate())
        appDelegate->addListener(std::static_pointer_cast<AppDelegateListener>(tabs));
    return tabs;
}

TabViewController::~TabViewController()
{
    // Both unregistrations go by raw pointer, because shared_from_this cannot be used in a
    // destructor.
    if (auto appDelegate = MivoGetAppDelegate())
        appDelegate->removeListener(this);
    if (auto state = m_observedState.lock())
        state->removeDelegate(this);
}

const kit::NibOwnerClass<TabViewController>& TabViewController::nibOwnerClass()
{
    // Built once, on the first call. It maps the nib's outlet and action names to members, after
    // the base ViewController's own entries, for loadViewFromNib. The names map as written: the
    // nib's latestButton is the Friends tab and its albumButton is the Activity tab.
    static const kit::NibOwnerClass<TabViewController> table =
        kit::NibOwnerClass<TabViewController>(QStringLiteral("TabViewController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("contentView"), &TabViewController::m_contentView)
            .outlet(QStringLiteral("buttonsView"), &TabViewController::m_buttonsView)
            .outlet(QStringLiteral("latestButton"), &TabViewController::m_latestButton)
            .outlet(QStringLiteral("popularButton"), &TabViewController::m_popularButton)
            .outlet(QStringLiteral("captureView"), &TabViewController::m_captureView)
            .outlet(QStringLiteral("albumButton"), &TabViewController::m_albumButton)
            .outlet(QStringLiteral("settingsButton"), &TabViewController::m_settingsButton)
            .outlet(QStringLiteral("latestLabel"), &TabViewController::m_latestLabel)
            .outlet(QStringLiteral("popularLabel"), &TabViewController::m_popularLabel)
            .outlet(QStringLiteral("captureLabel"), &TabViewController::m_captureLabel)
            .outlet(QStringLiteral("activityLabel"), &TabViewController::m_activityLabel)
            .outlet(QStringLiteral("youLabel"), &TabViewController::m_youLabel)
            .action(QStringLiteral("didTapLatestButton"), &TabViewController::didTapLatestButton)
            .action(QStringLiteral("didTapPopularButton"), &TabViewController::didTapPopularButton)
            .action(QStringLiteral("didTapAlbumButton"), &TabViewController::didTapAlbumButton)
            .action(QStringLiteral("didTapSettingsButton"), &TabViewController::didTapSettingsButton);
    return table;
}

void TabViewController::loadView()
{
    QString error;
    // When the nib cannot be loaded, the error is logged and a blank 320 by 480 view is set, so
    // viewDidLoad finds no outlets and returns early.
    if (!loadViewFromNib(QStringLiteral("TabViewController"), nibOwnerClass(), &error)) {
        qWarning("TabViewController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 480)));
    }
}

void TabViewController::viewDidLoad()
{
    if (!m_contentView || !m_buttonsView)
        return;
    // The content area fills the key window except barHeight at the bottom; with no key window, a
    // 320 by 480 frame is assumed.
    const QRectF window = kit::Window::keyWindow() ? kit::Window::keyWindow()->bounds() : QRectF(0, 0, 320, 480);
    m_contentView->setFrame(QRectF(0, 0, window.width(), window.height() - barHeight));
    m_contentView->setBackgroundColor(Qt::transparent);
    view()->setBackgroundColor(Qt::transparent);
    const std::pair<kit::Button*, Icon> icons[] = {{m_latestButton.get(), Icon::Friends},
                                                   {m_popularButton.get(), Icon::Explore},
                                                   {m_captureView.get(), Icon::Capture},
                                                   {m_albumButton.get(), Icon::Activity},
                                                   {m_settingsButton.get(), Icon::You}};
    for (const auto& [button, icon] : icons) {
        if (!button)
            continue;
        // The capture button uses the selected color even when not selected, so its icon is always
        // white; the other icons stay grey until selected.
        button->setImage(tabIcon(icon, icon == Icon::Capture ? selectedColor : unselectedColor));
        button->setImage(tabIcon(icon, selectedColor), kit::ControlState::Selected);
    }
    // Only the capture button gets its target here; the other four are wired through the nib's
    // actions.
    if (m_captureView)
        m_captureView->addTarget(std::static_pointer_cast<TabViewController>(shared_from_this()),
                                 &TabViewController::didTapCaptureButton, kit::ControlEvent::TouchUpInside);
    // Badges are shown from the stored counts before observing starts, and Friends is the tab
    // highlighted at first.
    restoreUI();
    startObserving();
    highlightButton(m_latestButton.get());
}

void TabViewController::viewWillAppear(bool)
{
    if (m_buttonsView) {
        QRectF strip = m_buttonsView->frame();
        // The strip keeps its own size and is moved so it sits on the bottom edge of the view.
        strip.moveBottom(view()->bounds().bottom());
        m_buttonsView->setFrame(strip);
    }
}

std::vector<kit::Button*> TabViewController::buttons() const
{
    // Index order used by selectTab and isTabSelected: 0 Friends, 1 Explore, 2 Capture, 3
    // Activity, 4 You. An entry is null when its outlet was not connected.
    return {m_latestButton.get(), m_popularButton.get(), m_captureView.get(), m_albumButton.get(), m_settingsButton.get()};
}

void TabViewController::startObserving()
{
    auto state = MivoGetInterfaceState();
    // Needs both an app delegate and an interface state. The flag keeps the delegate from being
    // added twice when viewDidLoad and didLoadAppData both call this. shared_from_this needs the
    // shared_ptr ownership that tabViewController sets up.
    if (m_observing || !MivoGetAppDelegate() || !state)
        return;
    m_observing = true;
    m_observedState = state;
    state->addDelegate(std::static_pointer_cast<InterfaceStateDelegate>(
        std::static_pointer_cast<TabViewController>(shared_from_this())));
}

void TabViewController::stopObserving()
{
    if (!m_observing)
        return;
    if (auto state = m_observedState.lock())
        state->removeDelegate(this);
    m_observedState.reset();
    m_observing = false;
}

void TabViewController::interfaceStateDidChange()
{
    // Detaches first and reattaches through MivoGetInterfaceState, so the controller follows
    // whichever state object is current after the change. If the view is not loaded, it stays
    // detached until viewDidLoad or didLoadAppData runs.
    stopObserving();
    if (!isViewLoaded())
        return;
    restoreUI();
    startObserving();
}

// Both counts are kept across runs and logouts: the badges show them as soon as the strip is there, not only
// once a poll changes them.
void TabViewController::restoreUI()
{
    if (!isViewLoaded())
        return;
    auto state = MivoGetInterfaceState();
    showUserBadge(state ? state->friendsBadgeCountStr() : QString());
    showActivitiesBadge(state ? state->activitiesBadgeCountStr() : QString());
}

void TabViewController::didLoadAppData(AppData&)
{
    restoreUI();
    startObserving();
}

void TabViewController::friendsBadgeCountChangedForInterfaceState(InterfaceState& state)
{
    showUserBadge(state.friendsBadgeCountStr());
}

void TabViewController::activitiesBadgeCountChangedForInterfaceState(InterfaceState& state)
{
    showActivitiesBadge(state.activitiesBadgeCountStr());
}

void TabViewController::selectTab(int index, std::shared_ptr<kit::ViewController> controller)
{
    // The camera never runs behind a tab screen.
    MivoStopSharedCamera();
    // Only one child controller is hosted: the previous one is removed before the new one is
    // added.
    deselectTab();
    m_currentChildController = std::move(controller);
    if (m_currentChildController && m_contentView) {
        // The child's view fills the content area, and the strip is then raised above it so the
        // tab view never covers the buttons.
        m_tabView = m_currentChildController->view();
        m_tabView->setFrame(QRectF(QPointF(0, 0), m_contentView->bounds().size()));
        addChildViewController(m_currentChildController);
        m_contentView->addSubview(m_tabView);
        m_currentChildController->didMoveToParentViewController(this);
        if (m_buttonsView)
            m_buttonsView->superview()->bringSubviewToFront(m_buttonsView.get());
    }
    auto state = MivoGetInterfaceState();
    // This check runs before the loop below updates the buttons, so it looks at the tab selected
    // when the call began. Leaving tab 4, or choosing it again, clears the friends count and saves
    // the state.
    if (isTabSelected(4) && state) {
        state->setFriendsBadgeCount(0);
        state->save();
    }
    const std::vector<kit::Button*> all = buttons();
    // Selection follows the index alone: an index outside 0 to 4, such as -1, deselects every
    // button and highlights none.
    for (int i = 0; i < int(all.size()); ++i) {
        if (all[i])
            all[i]->setSelected(i == index);
    }
    if (index >= 0 && index < int(all.size()))
        highlightButton(all[index]);
    // Opening Activity lowers its badge count to the private-message count rather than to zero.
    // Opening You hides the user badge, and showUserBadge keeps it hidden while tab 4 stays
    // selected.
    if (index == 3 && state) {
        state->setActivitiesBadgeCount(state->activitiesPrivateMessagesBadgeCount());
        state->save();
    } else if (index == 4) {
        hideUserBadge();
    }
}

void TabViewController::deselectTab()
{
    // The child is removed from its parent before its view leaves the content area; both pointers
    // are cleared even when there is no child.
    if (m_currentChildController) {
        m_currentChildController->removeFromParentViewController();
        if (m_tabView)
            m_tabView->removeFromSuperview();
    }
    m_currentChildController.reset();
    m_tabView.reset();
}

bool TabViewController::isTabSelected(int index) const
{
    const std::vector<kit::Button*> all = buttons();
    // False for an index out of range or a missing button.
    return index >= 0 && index < int(all.size()) && all[index] && all[index]->isSelected();
}

void TabViewController::highlightButton(kit::Button* button)
{
    // Capture has no entry here, so highlighting it only deselects the other four; the order of
    // the pairs does not matter.
    const std::pair<kit::Label*, kit::Button*> pairs[] = {{m_popularLabel.get(), m_popularButton.get()},
                                                          {m_latestLabel.get(), m_latestButton.get()},
                                                          {m_youLabel.get(), m_settingsButton.get()},
                                                          {m_activityLabel.get(), m_albumButton.get()}};
    for (const auto& [label, owner] : pairs) {
        if (label) {
            // Each label is reset to medium 10-point, and its color follows whether its button is
            // the one given.
            label->setFont(kit::Fonts::medium(10));
            label->setTextColor(owner == button ? selectedColor : unselectedColor);
        }
        if (owner)
            owner->setSelected(owner == button);
    }
}

void TabViewController::didTapLatestButton()
{
    highlightButton(m_latestButton.get());
    if (auto delegate = m_delegate.lock())
        delegate->didTapFriendsButtonForTabViewController(*this);
}

void TabViewController::didTapPopularButton()
{
    highlightButton(m_popularButton.get());
    if (auto delegate = m_delegate.lock())
        delegate->didTapExploreButtonForTabViewController(*this);
}

void TabViewController::didTapAlbumButton()
{
    highlightButton(m_albumButton.get());
    if (auto delegate = m_delegate.lock())
        delegate->didTapActivityButtonForTabViewController(*this);
}

void TabViewController::didTapSettingsButton()
{
    highlightButton(m_settingsButton.get());
    if (auto delegate = m_delegate.lock())
        delegate->didTapSettingsButtonForTabViewController(*this);
}

void TabViewController::didTapCaptureButton()
{
    // Taps are ignored while the darken animation runs, so repeated taps neither stack overlays
    // nor send the delegate several calls.
    if (m_animatingDarken || !m_captureView)
        return;
    m_animatingDarken = true;
    // A black overlay at 0.8 alpha fades to clear over capturePressDuration and then removes
    // itself; it takes no touches, so it does not block the button.
    auto darken = kit::View::make(m_captureView->bounds());
    darken->setBackgroundColor(Qt::black);
    darken->setClipsToBounds(true);
    darken->setAlpha(0.8);
    darken->setUserInteractionEnabled(false);
    m_captureView->addSubview(darken);
    std::weak_ptr<TabViewController> weak = std::static_pointer_cast<TabViewController>(shared_from_this());
    // The completion holds the overlay strongly and the controller weakly, so the flag is reset
    // only if the controller still exists.
    kit::animate(capturePressDuration, [darken] { darken->setAlpha(0); }, [weak, darken](bool) {
        darken->removeFromSuperview();
        if (auto self = weak.lock())
            self->m_animatingDarken = false;
    });
    // The delegate call is scheduled through base::after with zero delay instead of being made
    // here, and looks up the controller and the delegate again when it runs.
    base::after(0, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->m_delegate.lock())
            delegate->didTapCaptureButtonForTabViewController(*self);
    });
}

std::shared_ptr<kit::Label> TabViewController::makeBadge(kit::Button& button, const QString& text, double scale)
{
    auto badge = kit::Label::make();
    // Scale 0.7 gives font size lround(11.2) = 11; scale 0.75 gives 12.
    badge->setFont(kit::Fonts::bold(int(std::lround(16 * scale))));
    badge->setTextColor(Qt::white);
    badge->setBackgroundColor(QColor(0xe0, 0x24, 0x1b));
    badge->setTextAlignment(kit::TextAlignment::Center);
    badge->setBorderWidth(1.5);
    badge->setBorderColor(Qt::white);
    badge->setUserInteractionEnabled(false);
    badge->setText(text);
    const QSizeF fit = badge->sizeThatFits(QSizeF(100, 100));
    // Worked size: text that fits in 12 by 14 gives height 18, width max(18, 22) = 22 and corner
    // radius 9; a single narrow digit gives a width equal to the height, which makes a circle.
    const double height = std::ceil(fit.height()) + 4;
    const double width = std::max(height, std::ceil(fit.width()) + 10);
    badge->setCornerRadius(height / 2);
    const QRectF bounds = button.bounds();
    // Placed 2 units in from the button's top-right corner.
    badge->setFrame(QRectF(bounds.right() - 2 - width, bounds.top() + 2, width, height));
    button.addSubview(badge);
    return badge;
}

void TabViewController::showUserBadge(const QString& text)
{
    // Hidden for empty text, before the view loads, without the You button, and while tab 4 is
    // selected. An existing badge only gets its text changed, so it keeps the size first measured.
    if (text.isEmpty() || !isViewLoaded() || !m_settingsButton || isTabSelected(4)) {
        hideUserBadge();
        return;
    }
    if (m_userBadge) {
        m_userBadge->setText(text);
        return;
    }
    m_userBadge = makeBadge(*m_settingsButton, text, 0.7);
}

void TabViewController::showActivitiesBadge(const QString& text)
{
    if (text.isEmpty() || !isViewLoaded() || !m_albumButton) {
        hideActivitiesBadge();
        return;
    }
    // Unlike the user badge, the activities badge is removed and rebuilt on every change, so it is
    // measured again for each new text.
    hideActivitiesBadge();
    m_activitiesBadge = makeBadge(*m_albumButton, text, 0.75);
}

void TabViewController::hideUserBadge()
{
    if (m_userBadge)
        m_userBadge->removeFromSuperview();
    m_userBadge.reset();
}

void TabViewController::hideActivitiesBadge()
{
    if (m_activitiesBadge)
        m_activitiesBadge->removeFromSuperview();
    m_activitiesBadge.reset();
}

void TabViewController::setFullScreen(bool fullScreen)
{
    if (!m_contentView)
        return;
    const QRectF window = kit::Window::keyWindow() ? kit::Window::keyWindow()->bounds() : view()->bounds();
    // Full screen gives the content area the whole window height; otherwise barHeight is left for
    // the strip. The hosted tab view is resized to match, but the strip itself is not moved.
    m_contentView->setFrame(QRectF(0, 0, window.width(), fullScreen ? window.height() : window.height() - barHeight));
    if (m_tabView)
        m_tabView->setFrame(QRectF(QPointF(0, 0), m_contentView->bounds().size()));
}
