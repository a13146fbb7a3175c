/*
 * Builds a user's profile header with name and counts labels, Following and Followers buttons, and
 * two toggle pairs: show mode (0 Creations, any other value All cines) and view state (0 List, 1
 * Grid). make constructs first and builds second, because build captures weak pointers taken from
 * shared_from_this. Taps go through tapShowMode and tapViewState, which tell the delegate only of
 * real changes, while the plain setters just store the value and repaint. updateAppearance
 * repaints everything from the user and the two states.
 */
#include "rezuraviziz/feeds/ProfileHeaderView.h"

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/feeds/CineCell.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppUser.h"

namespace {

// Gray title normally and white when selected; the white background lasts only until
// updateAppearance recolors the button.
std::shared_ptr<kit::Button> toggle(const QString& title, const QRectF& frame)
{
    auto button = kit::Button::make(frame);
    button->setTitle(title);
    button->setTitleColor(QColor(120, 120, 120));
    button->setTitleColor(Qt::white, kit::ControlState::Selected);
    button->setBackgroundColor(Qt::white);
    return button;
}

}

std::shared_ptr<ProfileHeaderView> ProfileHeaderView::make(std::shared_ptr<AppUser> user)
{
    auto view = std::shared_ptr<ProfileHeaderView>(new ProfileHeaderView(std::move(user)));
    view->build();
    return view;
}

ProfileHeaderView::ProfileHeaderView(std::shared_ptr<AppUser> user)
    : kit::View(QRectF(0, 0, 320, height))
    , m_user(std::move(user))
{
}

void ProfileHeaderView::build()
{
    setBackgroundColor(CineCell::innerBgColor());
    // Eight points shorter than the view, which leaves a strip of the inner background color below
    // the white card.
    auto card = kit::View::make(QRectF(0, 0, 320, height - 8));
    card->setBackgroundColor(Qt::white);
    addSubview(card);
    m_nameLabel = kit::Label::make(QRectF(12, 8, 296, 24));
    m_nameLabel->setFont(MivoGetBoldFont(18));
    m_nameLabel->setTextColor(MivoGetOrangeColor());
    addSubview(m_nameLabel);
    m_countsLabel = kit::Label::make(QRectF(12, 32, 296, 18));
    m_countsLabel->setFont(MivoGetBookFont(13));
    m_countsLabel->setTextColor(CineCell::darkGrayTextColor());
    addSubview(m_countsLabel);

    std::weak_ptr<ProfileHeaderView> weak = std::static_pointer_cast<ProfileHeaderView>(shared_from_this());
    // Wraps a handler into a button action that holds only a weak pointer, so the buttons the view
    // owns don't keep it alive, and a tap after the view is gone does nothing.
    const auto on = [weak](auto fn) {
        return [weak, fn](kit::Control&) {
            if (auto self = weak.lock())
                fn(*self);
        };
    };
    m_friendsButton = toggle(QStringLiteral("Following"), QRectF(12, 54, 144, 28));
    m_friendsButton->addAction(kit::ControlEvent::TouchUpInside, on([](ProfileHeaderView& v) {
        if (auto d = v.m_delegate.lock())
            d->didTapFriendsButtonForUserCellView(v);
    }));
    m_followersButton = toggle(QStringLiteral("Followers"), QRectF(164, 54, 144, 28));
    m_followersButton->addAction(kit::ControlEvent::TouchUpInside, on([](ProfileHeaderView& v) {
        if (auto d = v.m_delegate.lock())
            d->didTapFollowersButtonForUserCellView(v);
    }));
    m_creationsButton = toggle(QStringLiteral("Creations"), QRectF(12, 88, 100, 28));
    m_creationsButton->addAction(kit::ControlEvent::TouchUpInside, on([](ProfileHeaderView& v) { v.tapShowMode(0); }));
    m_allCinesButton = toggle(QStringLiteral("All cines"), QRectF(112, 88, 100, 28));
    m_allCinesButton->addAction(kit::ControlEvent::TouchUpInside, on([](ProfileHeaderView& v) { v.tapShowMode(1); }));
    m_listButton = toggle(QStringLiteral("List"), QRectF(220, 88, 44, 28));
    m_listButton->addAction(kit::ControlEvent::TouchUpInside, on([](ProfileHeaderView& v) { v.tapViewState(0); }));
    m_gridButton = toggle(QStringLiteral("Grid"), QRectF(264, 88, 44, 28));
    m_gridButton->addAction(kit::ControlEvent::TouchUpInside, on([](ProfileHeaderView& v) { v.tapViewState(1); }));
    for (const auto& button : {m_friendsButton, m_followersButton, m_creationsButton, m_allCinesButton, m_listButton, m_gridButton}) {
        button->setCornerRadius(3);
        addSubview(button);
    }
    updateAppearance();
}

void ProfileHeaderView::setViewState(int state)
{
    m_viewState = state;
    updateAppearance();
}

void ProfileHeaderView::setShowMode(int mode)
{
    m_showMode = mode;
    updateAppearance();
}

void ProfileHeaderView::tapShowMode(int mode)
{
    // An unchanged mode returns early, so neither a repaint nor a delegate call happens.
    if (mode == m_showMode)
        return;
    setShowMode(mode);
    if (auto d = m_delegate.lock())
        d->showModeDidChange(*this);
}

void ProfileHeaderView::tapViewState(int state)
{
    if (state == m_viewState)
        return;
    setViewState(state);
    if (auto d = m_delegate.lock())
        d->viewStateDidChange(*this);
}

void ProfileHeaderView::updateAppearance()
{
    // Before build the labels and buttons are null, so setters called at that point only store the
    // value.
    if (!m_nameLabel)
        return;
    m_nameLabel->setText(m_user ? m_user->name() : QString());
    // Example: a public count of 12, following 3, followers 5 and m_useAllCreations false give "12
    // cines · 3 following · 5 followers"; without a user all three counts are 0.
    const int creations = m_user ? (m_useAllCreations ? m_user->allCreationsCount() : m_user->publicCreationsCount()) : 0;
    m_countsLabel->setText(QStringLiteral("%1 cines · %2 following · %3 followers")
                               .arg(creations)
                               .arg(m_user ? m_user->friendsCount() : 0)
                               .arg(m_user ? m_user->followersCount() : 0));
    const auto mark = [](kit::Button& button, bool selected) {
        button.setSelected(selected);
        button.setBackgroundColor(selected ? MivoGetOrangeColor() : QColor(240, 240, 240));
    };
    // Any show mode other than 0 selects All cines, while view state selects a button only at 0 or
    // 1, so a state of 2 leaves neither List nor Grid selected.
    mark(*m_creationsButton, m_showMode == 0);
    mark(*m_allCinesButton, m_showMode != 0);
    mark(*m_listButton, m_viewState == 0);
    mark(*m_gridButton, m_viewState == 1);
    m_friendsButton->setBackgroundColor(QColor(240, 240, 240));
    m_followersButton->setBackgroundColor(QColor(240, 240, 240));
}
