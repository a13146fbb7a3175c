/*
 * Runs the activity screen: a table whose rows come from one of three ActivityDataSource objects,
 * chosen by m_selectedType through dataSource() and switched with segment buttons in the
 * navigation title. The sources answer through didLoadActivities and
 * failedToLoadActivitiesForActivityDataSource. These rebuild m_sections and m_rows, cache the
 * newest page in the interface state, and add an empty or error section; the table callbacks read
 * only those two members. updateSpinners keeps the pull and load-more views in step with the
 * selected source's state, and scrolling or the footer asks for the next page, held back for a
 * second after each answer by m_disableAutoLoad. Row taps go to link hooks or push a
 * CommentsController, and m_pushingController blocks a second push until the screen disappears.
 */
#include "rezuraviziz/conversations/ActivityController.h"

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Label.h"
#include "platform/kit/LoadMoreView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/PullToRefreshView.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/conversations/BadgeView.h"
#include "rezuraviziz/conversations/CommentsController.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/feeds/CineCell.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/appstate/InterfaceState.h"

#include <algorithm>

namespace {

// Under the white text of the empty view and the error view.
const QColor placeholderBackground(58, 58, 60);

// Gives the activitySource value of the tap event in track(); any type outside the three gives
// Unknown.
QString sourceName(int type)
{
    switch (type) {
    case ActivitySourcePersonal: return QStringLiteral("Me");
    case ActivitySourceSocial: return QStringLiteral("Friends");
    case ActivitySourcePrivateMessages: return QStringLiteral("DirectMessages");
    default: return QStringLiteral("Unknown");
    }
}

// Any type other than the first two is the messages list, as dataSource() reads it.
int listIndex(int type)
{
    // For example, a type of 7 maps to slot 2, so m_endedEmpty's three slots cover every type.
    return type == ActivitySourcePersonal || type == ActivitySourceSocial ? type : 2;
}

// What the pull view says while the segment's list loads.
QString loadingText(int type)
{
    // Any type other than the first two gets the messages text, the same fallback dataSource()
    // uses.
    switch (type) {
    case ActivitySourcePersonal: return QStringLiteral("Loading activities...");
    case ActivitySourceSocial: return QStringLiteral("Loading friends' activities...");
    default: return QStringLiteral("Loading private messages");
    }
}

}

// The only way to build the screen: later methods call shared_from_this, which needs a shared_ptr
// owner.
std::shared_ptr<ActivityController> ActivityController::controller()
{
    // make_shared cannot reach the private constructor, so the object is made with plain new.
    auto controller = std::shared_ptr<ActivityController>(new ActivityController());
    const auto user = MivoGetCurrentUser();
    controller->m_meDataSource = ActivityDataSource::dataSourceWithUser(user, {}, ActivitySourcePersonal);
    controller->m_socialDataSource = ActivityDataSource::dataSourceWithUser(user, {}, ActivitySourceSocial);
    controller->m_dmDataSource = ActivityDataSource::dataSourceWithUser(user, {}, ActivitySourcePrivateMessages);
    // All three sources report to this controller, not only the selected one, which is why
    // didLoadActivities compares the source it gets.
    for (const auto& source : {controller->m_meDataSource, controller->m_socialDataSource, controller->m_dmDataSource})
        source->setDelegate(controller);
    // Runs before any load, so rows may already come from the interface state's cache on first
    // display.
    controller->updateSections();
    if (auto appData = MivoGetAppData())
        appData->addDelegate(controller);
    return controller;
}

ActivityController::~ActivityController()
{
    if (auto appData = MivoGetAppData())
        appData->removeDelegate(this);
    // The timer callbacks hold only a weak pointer, and cancelling them also keeps them from
    // firing late.
    m_autoLoadTimer.cancel();
    m_errorTimer.cancel();
}

const std::shared_ptr<ActivityDataSource>& ActivityController::dataSource() const
{
    // Any type other than Me and Friends reads the messages source.
    if (m_selectedType == ActivitySourcePersonal)
        return m_meDataSource;
    if (m_selectedType == ActivitySourceSocial)
        return m_socialDataSource;
    return m_dmDataSource;
}

kit::Button* ActivityController::segmentButton(int type) const
{
    // Returns raw pointers that are null until buildSegments has run.
    return type == ActivitySourcePersonal ? m_youButton.get() : type == ActivitySourceSocial ? m_friendsButton.get() : m_dmButton.get();
}

void ActivityController::loadView()
{
    // Built once for all instances; the nib fills m_tableView through its tableView outlet.
    static const auto table = kit::NibOwnerClass<ActivityController>(QStringLiteral("ActivityController"))
                                  .inherit(kit::ViewController::nibOwnerClass())
                                  .outlet(QStringLiteral("tableView"), &ActivityController::m_tableView);
    QString error;
    // If the nib fails, a plain 320 by 367 view takes its place and the table below is made from
    // its bounds.
    if (!loadViewFromNib(QStringLiteral("ActivityController"), table, &error)) {
        qWarning("ActivityController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 367)));
    }
    // Covers both a failed nib and a nib without the outlet.
    if (!m_tableView)
        m_tableView = kit::TableView::make(view()->bounds());
    // The tab sizes the screen before its navigation bar takes its part: the list follows the root's size.
    setView(MivoMakeRootFilledBy(*view(), m_tableView));
}

void ActivityController::viewDidLoad()
{
    // The table keeps this shared pointer as its delegate and data source.
    auto self = std::static_pointer_cast<ActivityController>(shared_from_this());
    buildSegments();
    view()->setBackgroundColor(CineCell::innerBgColor());
    m_tableView->setBackgroundColor(CineCell::innerBgColor());
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    m_tableView->setDelegate(self);
    m_tableView->setDataSource(self);
    auto pull = kit::PullToRefreshView::make();
    pull->setArrowImage(kit::Image::named(QStringLiteral("grayArrow.png")));
    pull->setTextColor(MivoGetGreyColor());
    // selectSegment changes this text when the segment changes.
    pull->setLoadingText(loadingText(m_selectedType));
    std::weak_ptr<ActivityController> weak = self;
    // A weak capture: the controller owns the table, which owns this control and its action, so a
    // strong capture would keep all of them alive.
    pull->addAction(kit::ControlEvent::ValueChanged, [weak](kit::Control&) {
        if (auto screen = weak.lock())
            screen->refreshSelf();
    });
    m_tableView->setPullToRefreshView(pull);
    auto more = kit::LoadMoreView::make();
    more->addAction(kit::ControlEvent::ValueChanged, [weak](kit::Control&) {
        auto screen = weak.lock();
        if (!screen)
            return;
        // A release with the footer in sight asks no more often than the scroll does by itself: at the end of a
        // list every throw bounces it into sight. A tap always asks.
        if (auto footer = screen->m_tableView->loadMoreView(); footer && footer->isTriggeredByDrag() && screen->m_disableAutoLoad) {
            // Nothing else here would stop the footer's spinner, since no request is made for
            // updateSpinners to follow.
            footer->endLoading();
            return;
        }
        screen->dataSource()->loadNext();
        // Starts the footer's spinner when the source's state has turned to 1 with a non-null
        // currentUpToId.
        screen->updateSpinners();
    });
    m_tableView->setLoadMoreView(more);
    updateMessagesBadge();
}

// Runs from viewDidLoad and from each viewWillAppear, so the buttons and title view are replaced
// every time.
void ActivityController::buildSegments()
{
    auto self = std::static_pointer_cast<ActivityController>(shared_from_this());
    std::weak_ptr<ActivityController> weak = self;
    auto titleView = kit::View::make(QRectF(0, 0, 210, 30));
    titleView->setBackgroundColor(Qt::transparent);
    // The order here sets the left-to-right order of the buttons and which member each fills.
    const struct { std::shared_ptr<kit::Button>* button; const char* background; const char* icon; int type; } segments[] = {
        {&m_youButton, "BtnToggleLeft.png", "IconMe.png", ActivitySourcePersonal},
        {&m_friendsButton, "BtnToggleCenter.png", "IconFriends.png", ActivitySourceSocial},
        {&m_dmButton, "BtnToggleRight.png", "IconMessages.png", ActivitySourcePrivateMessages},
    };
    // Each button is 70 wide and the next starts one point before the last one's right edge: x is
    // 0, 69 and 138, so the last ends at 208 inside the 210-wide title view.
    double x = 0;
    for (const auto& segment : segments) {
        auto button = kit::Button::make(QRectF(x, 0, 70, 30));
        button->setBackgroundColor(Qt::transparent);
        const kit::Image background = kit::Image::named(QString::fromLatin1(segment.background));
        // Caps of half the width on each side leave about one column to stretch, so the rounded
        // ends keep their shape.
        const double half = background.size().width() / 2;
        // updateSelectionLook, called below, sets the Normal and Selected backgrounds again from
        // other images.
        button->setBackgroundImage(background.resizable(kit::EdgeInsets{0, half, 0, half}));
        button->setImage(kit::Image::named(QString::fromLatin1(segment.icon)));
        button->setAdjustsImageWhenDisabled(false);   // the selected segment is disabled, not dimmed
        const int type = segment.type;
        // type is captured by value, so each button selects its own segment.
        button->addAction(kit::ControlEvent::TouchUpInside, [weak, type](kit::Control&) {
            if (auto screen = weak.lock())
                screen->selectSegment(type);
        });
        titleView->addSubview(button);
        *segment.button = button;
        x = button->frame().right() - 1;
    }
    navigationItem().setTitleView(titleView);
    updateSelectionLook();
    // Comes after the buttons exist, since the badge goes on m_dmButton; the old badge is removed
    // from its old button first.
    updateMessagesBadge();
}

// The selected segment shows the active image (one for all three) and is disabled, so tapping it does nothing.
void ActivityController::updateSelectionLook()
{
    // Indexed by the loop's number 0 to 2 below.
    const char* const normalNames[] = {"ToolbarAssets/BtnToggleLeft.png", "ToolbarAssets/BtnToggleCenter.png",
                                       "ToolbarAssets/BtnToggleRight.png"};
    const auto stretched = [](const QString& name) {
        const kit::Image image = kit::Image::named(name);
        // Caps of half the height minus one leave two rows to stretch: an image 30 high gets caps
        // of 14 at top and bottom.
        const double cap = image.size().height() / 2 - 1;
        return image.resizable(kit::EdgeInsets{cap, 5, cap, 5});
    };
    const kit::Image active = stretched(QStringLiteral("ToolbarAssets/BtnToggleLeftActive.png"));
    for (int type : {0, 1, 2}) {
        auto* button = segmentButton(type);
        if (!button)
            continue;
        const bool selected = type == m_selectedType;
        button->setSelected(selected);
        button->setEnabled(!selected);
        const kit::Image look = selected ? active : stretched(QString::fromLatin1(normalNames[type]));
        // Both states get the same image, so a selected, disabled button shows the active look
        // rather than a default one.
        button->setBackgroundImage(look, kit::ControlState::Normal);
        button->setBackgroundImage(look, kit::ControlState::Selected);
    }
}

void ActivityController::updateMessagesBadge()
{
    auto state = MivoGetInterfaceState();
    // The count shows only while it is at least 1 and the messages segment is not the one open.
    const QString text = state && state->activitiesPrivateMessagesBadgeCount() >= 1 && m_selectedType != ActivitySourcePrivateMessages
                             ? state->activitiesPrivateMessagesBadgeCountStr()
                             : QString();
    // Removing the old badge first means repeated calls never stack badges.
    if (m_messagesBadge) {
        m_messagesBadge->removeFromSuperview();
        m_messagesBadge.reset();
    }
    // No badge before the view loads or before buttons exist; the call in viewDidLoad and
    // buildSegments adds it later.
    if (text.isEmpty() || !isViewLoaded() || !m_dmButton)
        return;
    m_messagesBadge = BadgeView::make(text, Qt::white, Qt::red, 0.65);
    const QRectF b = m_dmButton->bounds();
    // Places the badge's right edge 6 points in from the button's right: a 20-wide badge on a
    // 70-wide button gets its centre at x 54, 2 points above the middle.
    m_messagesBadge->setCenter(QPointF(b.right() - 6 - m_messagesBadge->frame().width() / 2, b.center().y() - 2));
    m_dmButton->addSubview(m_messagesBadge);
}

void ActivityController::refreshSelf()
{
    // Asks the selected source for its first page again; updateSpinners then shows the pull
    // spinner if the source's state is 1.
    dataSource()->refresh();
    updateSpinners();
}

void ActivityController::selectSegment(int type)
{
    if (type == m_selectedType)
        return;
    // Cancels the old segment's request while dataSource() still returns it, so updateSpinners
    // stops the spinners it had started.
    dataSource()->cancelRequest();
    updateSpinners();
    // The segment being left counts as seen, so viewWillDisappear records its last id.
    if (m_selectedType == ActivitySourcePersonal)
        m_didSeeActivityMe = true;
    if (m_selectedType == ActivitySourcePrivateMessages)
        m_didSeeActivityPrivateMessages = true;
    m_selectedType = type;
    // Opening messages clears the badge and both counts in the interface state.
    if (type == ActivitySourcePrivateMessages) {
        if (m_messagesBadge) {
            m_messagesBadge->removeFromSuperview();
            m_messagesBadge.reset();
        }
        if (auto state = MivoGetInterfaceState()) {
            state->setActivitiesPrivateMessagesBadgeCount(0);
            state->setActivitiesBadgeCount(0);
        }
    }
    updateSelectionLook();
    if (m_tableView && m_tableView->pullToRefreshView())
        m_tableView->pullToRefreshView()->setLoadingText(loadingText(type));
    // Rows are swapped to the new source, or its cache, before the reload, and then refreshSelf
    // asks that source again.
    updateSections();
    if (m_tableView)
        m_tableView->reloadData();
    refreshSelf();
}

void ActivityController::setRetryAlpha(double alpha)
{
    // Does nothing while no error view has been made or it has no view.
    if (!m_currentErrorView || !m_currentErrorView->view())
        return;
    // Only direct subviews of type Button are faded; alpha 0 hides Retry without removing it.
    for (const auto& subview : m_currentErrorView->view()->subviews()) {
        if (auto button = std::dynamic_pointer_cast<kit::Button>(subview))
            button->setAlpha(alpha);
    }
}

void ActivityController::updateSpinners()
{
    if (!m_tableView)
        return;
    auto pull = m_tableView->pullToRefreshView();
    auto more = m_tableView->loadMoreView();
    const auto& source = dataSource();
    // State 1 starts a spinner: a null currentUpToId starts the pull view, any other starts the
    // footer. Neither is started twice.
    if (source->state() == 1) {
        setRetryAlpha(0);
        if (pull && !pull->isRefreshing() && source->currentUpToId().isNull())
            pull->beginRefreshing();
        else if (more && !more->isLoading() && !source->currentUpToId().isNull())
            more->beginLoading();
    } else {
        // Any other state stops both spinners and shows Retry again.
        setRetryAlpha(1);
        if (pull && pull->isRefreshing()) {
            pull->endRefreshing();
            // The date is stamped only when the pull view was actually refreshing.
            pull->setLastRefreshDate(base::currentDateTime());
        }
        if (more && more->isLoading())
            more->endLoading();
    }
}

void ActivityController::updateSections()
{
    // Always back to the list section alone: any empty or error section is dropped, and callers
    // add it back.
    m_sections = {SectionList};
    m_rows = dataSource()->activities();
    // An empty source falls back to the cache for Me and messages only; Friends stays empty.
    if (m_rows.empty()) {
        auto state = MivoGetInterfaceState();
        QJsonArray cached;
        if (state && m_selectedType == ActivitySourcePersonal)
            cached = state->cachedActivities();
        else if (state && m_selectedType == ActivitySourcePrivateMessages)
            cached = state->cachedActivitiesPrivateMessages();
        if (!cached.isEmpty()) {
            // auto makes a copy, so clearing activitiesLastId here leaves the current context as
            // it was.
            auto context = ActivityParseContext::current();
            context.activitiesLastId = QString();
            m_rows = Activity::activitiesFromJSON(cached, m_selectedType, context);
            MivoFinishActivities(m_rows);
        }
    }
}

std::vector<int> ActivityController::sectionIds() const
{
    // Returns a copy of the section ids.
    return m_sections;
}

void ActivityController::showEmptyOrError(int sectionId)
{
    // The list section is kept but emptied, so the extra section is always index 1, as
    // failedToLoadActivitiesForActivityDataSource checks.
    m_sections = {SectionList, sectionId};
    m_rows.clear();
}

// Loads

void ActivityController::didLoadActivities(const std::vector<std::shared_ptr<Activity>>& list, ActivityDataSource& source)
{
    // Any answer, from any source, blocks auto-loading on scroll for one second; a new answer
    // replaces the pending timer.
    m_disableAutoLoad = true;
    std::weak_ptr<ActivityController> weak = std::static_pointer_cast<ActivityController>(shared_from_this());
    m_autoLoadTimer.cancel();
    m_autoLoadTimer = base::after(1.0, [weak] {
        if (auto screen = weak.lock())
            screen->m_disableAutoLoad = false;
    });
    // Recorded for the source that answered, even when it is not the selected one.
    m_endedEmpty[listIndex(source.type())] = list.empty();
    // An answer for another segment stops here and leaves the table as it is.
    if (&source != dataSource().get())
        return;
    // A success cancels a pending error view from an earlier failure.
    m_errorTimer.cancel();
    // A page loaded under the load-more spinner nudges the list on to show it, once its rows are in: never past
    // the list's end (a short list, a page with nothing older) and never against a finger moving the list.
    const bool nudge = m_tableView && !list.empty() && m_tableView->loadMoreView() && m_tableView->loadMoreView()->isLoading()
        && m_tableView->contentSize().height() - m_tableView->contentOffset().y() < 800 && !m_tableView->isDragging();
    updateSections();
    auto state = MivoGetInterfaceState();
    // The first entry's id and the page as JSON are saved for messages, the cache updateSections
    // reads when the source is empty.
    if (state && !list.empty() && source.type() == ActivitySourcePrivateMessages) {
        state->setActivitiesPrivateMessagesLastId(list.front()->objectId());
        state->setCachedActivitiesPrivateMessages(MivoActivitiesToJSON(list));
        state->save();
    }
    // Only a non-empty Me page clears the error flag, so auto-loading on scroll stays off after a
    // failure until then.
    if (!list.empty() && source.type() == ActivitySourcePersonal)
        m_hadError = false;
    if (state && !list.empty() && source.type() == ActivitySourcePersonal) {
        state->setActivitiesLastId(list.front()->objectId());
        state->setCachedActivities(MivoActivitiesToJSON(list));
        state->save();
    }
    // An empty answer clears the rows and adds the empty section.
    if (list.empty())
        showEmptyOrError(SectionEmpty);
    if (m_tableView)
        m_tableView->reloadData();
    if (nudge) {
        m_tableView->layoutIfNeeded();   // the reloaded rows count in the list's end
        const QPointF offset = m_tableView->contentOffset();
        // The nudge is capped at the list's end: offset 500 with a maximum of 510 scrolls to 510,
        // while a maximum of 490 gives 490, not above 500, so nothing moves.
        const double y = std::min(offset.y() + 20, m_tableView->maximumContentOffset().y());
        if (y > offset.y())
            m_tableView->setContentOffset(QPointF(offset.x(), y), true);
    }
    // Runs last, so the spinners stop after the new rows are in.
    updateSpinners();
    MivoTrackEvent(QStringLiteral("DisplayedActivities"), {{QStringLiteral("numActivities"), int(list.size())}});
}

void ActivityController::failedToLoadActivitiesForActivityDataSource(ActivityDataSource& source)
{
    // A failure of any source sets the flag that stops auto-loading on scroll.
    m_hadError = true;
    m_endedEmpty[listIndex(source.type())] = false;
    // Unlike didLoadActivities, this does not compare source with dataSource(), and the error goes
    // in whichever segment is shown.
    const bool shown = m_sections.size() > 1 && m_sections[1] == SectionError;
    std::weak_ptr<ActivityController> weak = std::static_pointer_cast<ActivityController>(shared_from_this());
    m_errorTimer.cancel();
    // With the error already showing it waits 1 second, otherwise 0.1; a success within that time
    // cancels it in didLoadActivities.
    m_errorTimer = base::after(shown ? 1.0 : 0.1, [weak] {
        auto screen = weak.lock();
        if (!screen)
            return;
        screen->showEmptyOrError(SectionError);
        if (screen->m_tableView)
            screen->m_tableView->reloadData();
        screen->updateSpinners();
    });
}

// Table

int ActivityController::numberOfRowsInSection(kit::TableView&, int section)
{
    // A section past the end has no rows; the empty and error sections have one row each.
    if (size_t(section) >= m_sections.size())
        return 0;
    return m_sections[size_t(section)] == SectionList ? int(m_rows.size()) : 1;
}

// A reused cell may still hold the error or empty content added last time, tagged 7; it is removed
// here so those never stack.
std::shared_ptr<kit::TableViewCell> ActivityController::plainCell(kit::TableView& table, const QString& identifier)
{
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, identifier);
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
    cell->setBackgroundColor(placeholderBackground);
    cell->contentView().setBackgroundColor(placeholderBackground);
    // auto takes a copy of the subviews, so removing them does not disturb the loop.
    const auto subviews = cell->contentView().subviews();
    for (const auto& subview : subviews)
        if (subview->tag() == 7)
            subview->removeFromSuperview();
    return cell;
}

std::shared_ptr<kit::TableViewCell> ActivityController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    auto self = std::static_pointer_cast<ActivityController>(shared_from_this());
    // at() throws if the table asks for a section that m_sections does not have.
    const int id = m_sections.at(size_t(path.section));
    const double height = table.bounds().height();
    if (id == SectionError) {
        auto cell = plainCell(table, QStringLiteral("ErrorCell"));
        // A new error view is made on each call, and the member points at the latest one, which
        // setRetryAlpha fades.
        m_currentErrorView = ErrorView::loadFromNibWithHeight(float(height));
        m_currentErrorView->setDelegate(self);
        // Tag 7 lets plainCell remove this view when the cell is reused.
        m_currentErrorView->setTag(7);
        cell->contentView().addSubview(m_currentErrorView);
        // A view made while the list loads again starts with its Retry hidden, as the spinners have it.
        setRetryAlpha(dataSource()->state() == 1 ? 0 : 1);
        return cell;
    }
    if (id == SectionEmpty) {
        auto cell = plainCell(table, QStringLiteral("EmptyCell"));
        // The content is as tall as the table, matching heightForRowAtIndexPath for this section.
        auto content = kit::View::make(QRectF(0, 0, table.bounds().width(), height));
        content->setTag(7);
        content->setBackgroundColor(Qt::transparent);
        auto label = kit::Label::make();
        label->setText(QStringLiteral("You have no activity.\nKelmora is more fun with friends!"));
        label->setNumberOfLines(0);
        label->setTextColor(Qt::white);
        label->setTextAlignment(kit::TextAlignment::Center);
        label->setFont(MivoGetMediumFont(25));
        // The label may be as wide as the view minus 20 and up to 1000 high.
        MivoSizeLabelToFit(*label, float(view()->bounds().width() - 20), 1000);
        // Positions come from the view's centre: label 90 above it, find button 50 below it,
        // invite button 10 under the find button.
        label->setCenter(QPointF(content->bounds().center().x(), view()->bounds().center().y() - 90));
        content->addSubview(label);
        std::weak_ptr<ActivityController> weak = self;
        const kit::Image findImage = kit::Image::named(QStringLiteral("BtnFindActivity.png"));
        auto find = kit::Button::make(QRectF(QPointF(0, 0), findImage.size()));
        find->setImage(findImage);
        find->setCenter(QPointF(content->bounds().center().x(), view()->bounds().center().y() + 50));
        find->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
            if (auto screen = weak.lock())
                screen->didTapFindFriends();
        });
        content->addSubview(find);
        const kit::Image inviteImage = kit::Image::named(QStringLiteral("BtnInviteActivity.png"));
        auto invite = kit::Button::make(QRectF(QPointF(0, 0), inviteImage.size()));
        invite->setImage(inviteImage);
        invite->setOrigin(QPointF(content->bounds().center().x() - inviteImage.size().width() / 2, find->frame().bottom() + 10));
        invite->addAction(kit::ControlEvent::TouchUpInside, [weak](kit::Control&) {
            if (auto screen = weak.lock())
                screen->didTapInviteFriends();
        });
        content->addSubview(invite);
        cell->contentView().addSubview(content);
        return cell;
    }
    const auto& entry = m_rows.at(size_t(path.row));
    std::shared_ptr<kit::TableViewCell> cell;
    // Messages are checked first; an entry of neither type gets a plain UnknownCell.
    if (auto message = std::dynamic_pointer_cast<PrivateMessagesActivity>(entry)) {
        cell = NibCellFactory::createOrReuseCellForTable<DirectMessageActivityCellView>(table);
        // The row view sits in the cell's content with tag 1; without it the cell is returned
        // unfilled.
        if (auto row = std::dynamic_pointer_cast<DirectMessageActivityCellView>(cell->contentView().viewWithTag(1))) {
            row->setDelegate(self);
            row->setActivity(message);
        }
    } else if (auto model = std::dynamic_pointer_cast<ActivityModel>(entry)) {
        cell = NibCellFactory::createOrReuseCellForTable<ActivityModelCellView>(table);
        if (auto row = std::dynamic_pointer_cast<ActivityModelCellView>(cell->contentView().viewWithTag(1))) {
            row->setDelegate(self);
            row->setActivity(model);
        }
    } else {
        cell = plainCell(table, QStringLiteral("UnknownCell"));
    }
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
    // Rows alternate: even rows white, odd rows light grey.
    cell->contentView().setBackgroundColor(path.row % 2 ? QColor(242, 242, 242) : QColor(Qt::white));
    return cell;
}

std::optional<double> ActivityController::heightForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    const int id = m_sections.at(size_t(path.section));
    // The empty and error rows take the whole table height, so their view fills the screen.
    if (id != SectionList)
        return table.bounds().height();
    return ActivityCellView::heightForActivity(m_rows.at(size_t(path.row)));
}

void ActivityController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    table.deselectRowAtIndexPath(path, true);
    if (m_sections.at(size_t(path.section)) != SectionList)
        return;
    // Each handler below sets its own m_tapType before tracking; this value remains only if the
    // handler returns early.
    m_tapType = QStringLiteral("Cell");
    const auto& entry = m_rows.at(size_t(path.row));
    if (auto model = std::dynamic_pointer_cast<ActivityModel>(entry)) {
        // Entries that added cines open those cines; the rest open the user.
        const auto cines = model->addedRezuravizizs();
        if (!cines.empty())
            didTapOnRezuravizizs(cines, model);
        else
            didTapOnUser(model->user(), model);
    } else if (auto message = std::dynamic_pointer_cast<PrivateMessagesActivity>(entry)) {
        // A message with comment text opens the conversation; otherwise its cine opens.
        if (message->comment() && !message->comment()->text().isEmpty())
            didTapOnCommentForDirectMessageActivity(message);
        else
            didTapOnCineForDirectMessageActivity(message);
    }
}

void ActivityController::scrollViewDidScroll(kit::ScrollView& scrollView)
{
    // Runs only when the source's state is 0, no error is set and the one-second hold after an
    // answer is over.
    if (m_disableAutoLoad || m_hadError || dataSource()->state() != 0)
        return;
    const double offset = scrollView.contentOffset().y();
    // Nothing is asked until the list has been scrolled past 110 points.
    if (offset <= 110)
        return;
    const double height = scrollView.contentSize().height();
    // Offset 600 in content 1000 high gives 0.6, past half, so the next page loads; with fewer
    // than 40 activities any scroll past 110 loads.
    if ((height > 0 && offset / height > 0.5) || dataSource()->activities().size() < 40) {
        dataSource()->loadNext();
        updateSpinners();
    }
}

// Taps

void ActivityController::track(const std::shared_ptr<Activity>& activity)
{
    // A null activity sends no event.
    if (!activity)
        return;
    MivoTrackEvent(QStringLiteral("TapActivity"), {{QStringLiteral("activityKind"), activity->kind()},
                                                   {QStringLiteral("activitySource"), sourceName(m_selectedType)},
                                                   {QStringLiteral("tapType"), m_tapType}});
}

void ActivityController::didTapOnUser(const std::shared_ptr<AppUser>& user, const std::shared_ptr<ActivityModel>& activity)
{
    // m_pushingController blocks repeated taps until viewDidDisappear clears it.
    if (m_pushingController || !user)
        return;
    m_tapType = QStringLiteral("User");
    track(activity);
    // Set even when no openUser hook is registered.
    m_pushingController = true;
    if (const auto& open = MivoGetConversationLinkHooks().openUser)
        open(*this, user, QString::fromLatin1(MivoLinkSourceActivity));
}

void ActivityController::didTapOnRezuravizizs(const std::vector<std::shared_ptr<Rezuraviziz>>& cines,
                                              const std::shared_ptr<ActivityModel>& activity)
{
    if (m_pushingController || cines.empty())
        return;
    m_tapType = QStringLiteral("Rezuraviziz");
    track(activity);
    m_pushingController = true;
    // Opens the cines only through the hook; without one the tap is tracked and nothing opens.
    if (const auto& open = MivoGetConversationLinkHooks().openCines)
        open(*this, cines);
}

void ActivityController::didTapOnCommenterForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>& activity)
{
    if (m_pushingController || !activity || !activity->commenter())
        return;
    m_tapType = QStringLiteral("User");
    track(activity);
    m_pushingController = true;
    if (const auto& open = MivoGetConversationLinkHooks().openUser)
        open(*this, activity->commenter(), QString::fromLatin1(MivoLinkSourceDirectMessage));
}

void ActivityController::didTapOnCommentForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>& activity)
{
    // Unlike the other taps, this neither checks nor sets m_pushingController.
    if (!activity)
        return;
    auto screen = CommentsController::controllerForMessagesWithUser(activity->commenter());
    if (auto* navigation = navigationController())
        navigation->pushViewController(screen, true);
    m_tapType = QStringLiteral("Cell");
    // Tracked after the push, with the tap type Cell.
    track(activity);
}

void ActivityController::didTapOnCineForDirectMessageActivity(const std::shared_ptr<PrivateMessagesActivity>& activity)
{
    if (m_pushingController || !activity || !activity->rezuraviziz())
        return;
    m_tapType = QStringLiteral("Rezuraviziz");
    track(activity);
    m_pushingController = true;
    auto screen = CommentsController::controllerForPrivateCine(activity->rezuraviziz());
    // Reading screen->view() makes the pushed screen load its view, which then takes this screen's
    // frame.
    screen->view()->setFrame(view()->frame());
    if (auto* navigation = navigationController())
        navigation->pushViewController(screen, true);
}

void ActivityController::didTapFindFriends()
{
    std::weak_ptr<ActivityController> weak = std::static_pointer_cast<ActivityController>(shared_from_this());
    if (const auto& open = MivoGetConversationLinkHooks().findFriends) {
        // Friends found at the end of the flow bring their activity: load the list again.
        open(*this, [weak] {
            if (auto screen = weak.lock())
                screen->refreshSelf();
        });
    }
    // Tracked whether or not a findFriends hook is registered.
    MivoTrackEvent(QStringLiteral("TappedFindFriendsFromActivity"));
}

void ActivityController::didTapInviteFriends()
{
    if (const auto& open = MivoGetConversationLinkHooks().inviteFriends)
        open(*this);
    MivoTrackEvent(QStringLiteral("TappedInviteFriendsFromActivity"));
}

void ActivityController::didUpdateFriendsForAppData(AppData&)
{
    updateSpinners();
    // Before the view loads there is no table to reload.
    if (isViewLoaded())
        m_tableView->reloadData();
}

// A follow-back that did not go through: its row offers it again rather than standing for a follow that is not.
void ActivityController::offerFollowBackAgain()
{
    // Reloading makes the row cells draw from the app data again.
    if (isViewLoaded())
        m_tableView->reloadData();
}

void ActivityController::failedToFollowUser(const User&, AppData&)
{
    offerFollowBackAgain();
}

void ActivityController::didTapRetryButtonForErrorView(ErrorView&)
{
    // Does the same as refreshSelf.
    dataSource()->refresh();
    updateSpinners();
}

// Life cycle

void ActivityController::viewWillAppear(bool)
{
    // Rebuilds the segment buttons, which also redraws the selection and the badge.
    buildSegments();
    updateSpinners();
    // Checked before updateSections, which drops the error section.
    const bool showedError = std::find(m_sections.begin(), m_sections.end(), SectionError) != m_sections.end();
    updateSections();
    // Coming back from a screen pushed or presented over the empty or the error view (find friends left with Back,
    // a linked page closed) loads nothing: without that view again the screen would be a bare table, its buttons
    // or its Retry gone until the list is pulled.
    if (showedError)
        showEmptyOrError(SectionError);
    else if (m_rows.empty() && m_endedEmpty[listIndex(m_selectedType)])
        m_sections.push_back(SectionEmpty);
    // The view is loaded by the time this runs, so the table exists.
    m_tableView->reloadData();
    // The table follows the root view's bounds, which may have changed while the screen was
    // hidden.
    m_tableView->setFrame(QRectF(0, 0, view()->bounds().width(), view()->bounds().height()));
    navigationItem().setBackBarButtonItem(kit::BarButtonItem::make(QStringLiteral("H"), kit::BarButtonItem::Style::Bordered));
    // Only the segment shown now counts as seen; selectSegment marks the others as they are left.
    m_didSeeActivityMe = m_selectedType == ActivitySourcePersonal;
    m_didSeeActivityPrivateMessages = m_selectedType == ActivitySourcePrivateMessages;
    if (auto state = MivoGetInterfaceState()) {
        // Clears the tab's badge count and saves the state.
        state->setActivitiesBadgeCount(0);
        state->save();
    }
}

void ActivityController::viewWillDisappear(bool)
{
    auto state = MivoGetInterfaceState();
    if (!state)
        return;
    // The last ids come from the pages saved in didLoadActivities; each is recorded only for a
    // segment marked as seen.
    if (m_didSeeActivityMe)
        state->setLastPersonalActivitySeen(state->activitiesLastId());
    if (m_didSeeActivityPrivateMessages)
        state->setLastDirectMessageSeen(state->activitiesPrivateMessagesLastId());
}

void ActivityController::viewDidDisappear(bool)
{
    // Taps can push a screen again after returning here.
    m_pushingController = false;
}
