/*
 * Runs the explore screen, which has two modes. In explore mode a one-section table lists Popular,
 * Find & Invite Friends, a Trending header and a grid of trending-tag buttons, two per line. In
 * search mode a search bar with a people/cines toggle shows one of two lists: the people list from
 * the feeds hooks (or an empty white view), or a cine search feed. m_mode (0 explore, 1 search)
 * and m_searchMode (0 people, 1 cines) together choose the visible list in updateTableViews, and
 * layoutSearchOptionsView places the bars and lists from them. Trending tags are requested through
 * askForTrendingTags and arrive through an observer that reloads the table. Taps on rows, tags or
 * users build a feed or screen and hand it to push.
 */
#include "rezuraviziz/feeds/ExploreController.h"

#include "platform/kit/Animation.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/PullToRefreshView.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/foundation/ScreenRootView.h"
#include "rezuraviziz/foundation/SettingsSimpleCell.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/FeedInfo.h"
#include "rezuraviziz/model/MivoModelHooks.h"

namespace {

// Text colour of the row titles, the tag buttons and the search text while typing.
const QColor grey66(66, 66, 66);
// Marks the title label added to a simple-row cell, so a reused cell gets its text replaced
// instead of a second label.
constexpr int titleTag = 5;

// Returns nothing. The screen sees new tags only through the observer registered in viewDidLoad,
// and does nothing when no update hook is set.
void askForTrendingTags()
{
    if (const auto& update = MivoFeedsHooks().updateTrendingTags)
        update();
}

}

// Asks for tags when the controller is made, before its view loads, so they may already be there
// on first show.
std::shared_ptr<ExploreController> ExploreController::exploreController()
{
    auto controller = std::shared_ptr<ExploreController>(new ExploreController());
    controller->setTitle(QStringLiteral("Explore"));
    askForTrendingTags();
    return controller;
}

ExploreController::~ExploreController() = default;

// Built once as a function-local static and shared by every controller. viewDidLoad and the layout
// use all of these outlets directly, so each must be connected in the nib.
const kit::NibOwnerClass<ExploreController>& ExploreController::nibOwnerClass()
{
    static const kit::NibOwnerClass<ExploreController> table =
        kit::NibOwnerClass<ExploreController>(QStringLiteral("ExploreController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("exploreTable"), &ExploreController::m_exploreTable)
            .outlet(QStringLiteral("searchView"), &ExploreController::m_searchView)
            .outlet(QStringLiteral("searchBGView"), &ExploreController::m_searchBGView)
            .outlet(QStringLiteral("searchButton"), &ExploreController::m_searchButton)
            .outlet(QStringLiteral("searchField"), &ExploreController::m_searchField)
            .outlet(QStringLiteral("cancelButton"), &ExploreController::m_cancelButton)
            .outlet(QStringLiteral("searchOptionsView"), &ExploreController::m_searchOptionsView)
            .outlet(QStringLiteral("searchOptionsBGView"), &ExploreController::m_searchOptionsBGView)
            .outlet(QStringLiteral("peopleButton"), &ExploreController::m_peopleButton)
            .outlet(QStringLiteral("cinesButton"), &ExploreController::m_cinesButton)
            .outlet(QStringLiteral("searchOptionsDivider"), &ExploreController::m_searchOptionsDivider)
            .action(QStringLiteral("didTapSearchButton"), &ExploreController::didTapSearchButton)
            .action(QStringLiteral("didTapPeopleButton"), &ExploreController::didTapPeopleButton)
            .action(QStringLiteral("didTapOnCinesButton"), &ExploreController::didTapOnCinesButton)
            .action(QStringLiteral("didTapCancelButton"), &ExploreController::didTapCancelButton);
    return table;
}

// Without a hook the list is empty, so the tags row has zero height and no buttons.
QStringList ExploreController::trendingTags() const
{
    const auto& tags = MivoFeedsHooks().trendingTags;
    return tags ? tags() : QStringList();
}

void ExploreController::loadView()
{
    QString error;
    // If the nib fails to load, the error is logged and a plain 320 by 436 view is set, with every
    // outlet left unset.
    if (!loadViewFromNib(QStringLiteral("ExploreController"), nibOwnerClass(), &error)) {
        qWarning("ExploreController: %s", qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 436)));
    }
    // The bars and the lists follow every size the navigation controller gives the screen, such as its bar shown
    // again over a search when the screen comes back, not only the one it had as it appeared.
    MivoLayOutScreenInItsRoot<ExploreController>(*this, [](ExploreController& screen) {
        // This layout callback can run before viewDidLoad has made the cine feed, which
        // layoutSearchOptionsView sizes, so it waits until the feed exists.
        if (screen.m_rezuravizizTableController)
            screen.layoutSearchOptionsView();
    });
}

void ExploreController::viewDidLoad()
{
    // The strong pointer is used only to register the controller as a delegate of the feed, table
    // and field; every closure captures the weak one, so none of them keeps the screen alive.
    auto me = self();
    std::weak_ptr<ExploreController> weak = me;
    const QSizeF size = view()->bounds().size();

    // A missing hook and a hook that returns null both lead to the fallback branch.
    if (const auto& make = MivoFeedsHooks().peopleSearchList)
        m_peopleController = make();
    if (m_peopleController) {
        m_peopleController->didSelectUser = [weak](const std::shared_ptr<AppUser>& user) {
            if (auto s = weak.lock())
                s->didSelectUser(user);
        };
        m_peopleController->didScroll = [weak] {
            if (auto s = weak.lock())
                s->didScrollPeopleController();
        };
        // m_peopleFallback holds whichever controller shows the people search, so the rest of the
        // code hides, shows and sizes one view either way.
        m_peopleFallback = m_peopleController->viewController();
    } else {
        // Without the people area the people search is an empty list.
        m_peopleFallback = kit::ViewController::make();
        m_peopleFallback->view()->setBackgroundColor(Qt::white);
    }
    // Index 0 keeps the list below the nib's search bar and options row. The cine feed, inserted
    // at 0 next, ends up beneath this list.
    addChildViewController(m_peopleFallback);
    view()->insertSubview(m_peopleFallback->view(), 0);
    m_peopleFallback->didMoveToParentViewController(this);

    // Starts as a search feed with empty text; searchForText gives it a query later.
    m_rezuravizizTableController = RezuravizizTableController::controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QString()), std::shared_ptr<AppUser>());
    m_rezuravizizTableController->setDelegate(std::weak_ptr<RezuravizizTableControllerDelegate>(me));
    m_rezuravizizTableController->setBehaviour(2);
    m_rezuravizizTableController->setDisableFullScreenMode(true);
    addChildViewController(m_rezuravizizTableController);
    view()->insertSubview(m_rezuravizizTableController->view(), 0);
    m_rezuravizizTableController->didMoveToParentViewController(this);

    m_exploreTable->setDataSource(std::weak_ptr<kit::TableViewDataSource>(me));
    m_exploreTable->setDelegate(std::weak_ptr<kit::TableViewDelegate>(me));
    m_exploreTable->setSeparatorStyle(kit::TableView::SeparatorStyle::SingleLine);
    // Pulling only asks for tags. The spinner is ended in trendingTagsDidUpdate when the observer
    // reports.
    auto pull = kit::PullToRefreshView::make();
    pull->addAction(kit::ControlEvent::ValueChanged, [](kit::Control&) { askForTrendingTags(); });
    m_exploreTable->setPullToRefreshView(pull);

    m_searchField->setDelegate(std::weak_ptr<kit::TextFieldDelegate>(me));
    styleSearchBar();
    if (const auto& observe = MivoFeedsHooks().observeTrendingTags)
        m_trendingObserver = observe([weak] {
            if (auto s = weak.lock())
                s->trendingTagsDidUpdate();
        });
    (void)size;
    // The sections are built before the reload that reads them. updateSearchMode and the layout
    // both read m_mode, which is still explore here.
    updateSections();
    m_exploreTable->reloadData();
    updateSearchMode();
    layoutSearchOptionsView();
}

void ExploreController::styleSearchBar()
{
    const kit::Image field = kit::Image::named(QStringLiteral("ExploreAssets/SearchField.png"));
    m_searchBGView->setImage(MivoResizableCenteredImage(field));
    m_searchButton->setImage(kit::Image::named(QStringLiteral("ExploreAssets/IconSearch.png")));
    m_searchField->setPlaceholder(QStringLiteral("Search for a user or a cine"));
    m_searchField->setFont(MivoGetBookFont(15));
    m_searchField->setTextColor(QColor(195, 195, 195));
    m_cancelButton->setBackgroundImage(MivoResizableCenteredImage(kit::Image::named(QStringLiteral("ExploreAssets/BtnBaseCancel"))));
    m_searchOptionsBGView->setImage(MivoResizableCenteredImage(kit::Image::named(QStringLiteral("ExploreAssets/SearchToggle.png"))));
    m_searchOptionsDivider->setImage(kit::Image::named(QStringLiteral("ExploreAssets/SearchToggleDivider.png")));
    m_searchOptionsView->setBackgroundColor(Qt::white);
    m_searchView->setBackgroundColor(QColor(240, 240, 240));
}

// Rebuilds the rows because the tag count may have changed while the screen was away. The
// navigation bar is shown at once even if search mode hid it.
void ExploreController::viewWillAppear(bool)
{
    updateSections();
    if (m_exploreTable)
        m_exploreTable->reloadData();
    updateSearchMode();
    layoutSearchOptionsView();
    // The feed pushes its own screens through this navigation controller, so it is handed over
    // every time the screen appears.
    m_rezuravizizTableController->setNavigator(navigationController());
    if (auto nav = navigationController())
        nav->setNavigationBarHidden(false, false);
}

void ExploreController::updateSections()
{
    // One untitled section with four fixed rows; the RowTags row carries every tag button in a
    // single cell.
    m_sections.clear();
    auto section = MivoTableSection::sectionWithTitle({}, 0);
    section->rows().push_back(MivoTableRow::rowWithId(RowPopular, QStringLiteral("Popular Now")));
    section->rows().push_back(MivoTableRow::rowWithId(RowFindFriends, QStringLiteral("Find & Invite Friends")));
    section->rows().push_back(MivoTableRow::rowWithId(RowTrending, QStringLiteral("Trending")));
    section->rows().push_back(MivoTableRow::rowWithId(RowTags));
    m_sections.push_back(section);
}

// The tag observer's callback: it stops the pull-to-refresh spinner and rebuilds the rows. It
// reloads only when the view is loaded, because the table outlet comes from the nib.
void ExploreController::trendingTagsDidUpdate()
{
    if (m_exploreTable && m_exploreTable->pullToRefreshView())
        m_exploreTable->pullToRefreshView()->endRefreshing();
    updateSections();
    if (isViewLoaded())
        m_exploreTable->reloadData();
}

int ExploreController::numberOfSectionsInTableView(kit::TableView&) { return int(m_sections.size()); }

int ExploreController::numberOfRowsInSection(kit::TableView&, int section)
{
    // An out-of-range section counts zero rows.
    return section >= 0 && section < int(m_sections.size()) ? int(m_sections[size_t(section)]->rows().size()) : 0;
}

std::optional<double> ExploreController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path)
{
    // at() throws for a path outside m_sections.
    const int id = m_sections.at(size_t(path.section))->rows().at(size_t(path.row))->objId();
    switch (id) {
    case RowTrending:
        return 26.0;
    case RowTags:
        // This uses integer division. Five tags give 5 / 2 = 2 lines, so 88 points, and
        // cellForRowAtIndexPath makes buttons for the first four tags only. No tags give a
        // zero-height row.
        return double(trendingTags().size() / 2) * 44.0;
    default:
        return 44.0;
    }
}

std::shared_ptr<kit::TableViewCell> ExploreController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    const auto& section = *m_sections.at(size_t(path.section));
    const auto& row = *section.rows().at(size_t(path.row));
    const double width = view()->bounds().width();
    // The trending and tags rows get a fresh cell on every call, so their subviews are built anew;
    // only the two simple rows go through the reusable factory cell.
    auto cell = kit::TableViewCell::make();
    if (row.objId() == RowPopular || row.objId() == RowFindFriends) {
        cell = NibCellFactory::settingsSimpleCellForTable(table, section, path, QSizeF(width, 44));
        cell->setBackgroundColor(Qt::white);
        cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
        std::shared_ptr<kit::Label> title;
        // Blanks the settings cell's own label and hides its accessory, so only the centred title
        // shows. It also finds a title added on an earlier use.
        for (const auto& sub : cell->contentView().subviews()) {
            if (auto settings = std::dynamic_pointer_cast<SettingsSimpleCell>(sub)) {
                settings->label().setText(QString());
                settings->accessoryView().setHidden(true);
            }
            if (sub->tag() == titleTag)
                title = std::dynamic_pointer_cast<kit::Label>(sub);
        }
        if (!title) {
            title = kit::Label::make(QRectF(0, 0, width, 44));
            title->setTag(titleTag);
            title->setFont(MivoGetMediumFont(15));
            title->setTextColor(grey66);
            title->setTextAlignment(kit::TextAlignment::Center);
            cell->contentView().addSubview(title);
        }
        title->setText(row.title());
        return cell;
    }
    // The header is 26 points tall, matching heightForRowAtIndexPath.
    if (row.objId() == RowTrending) {
        auto background = kit::ImageView::make(QRectF(0, 0, width, 26));
        background->setImage(MivoResizableCenteredImage(kit::Image::named(QStringLiteral("ExploreAssets/SubBar.png"))));
        background->setBackgroundColor(QColor(120, 120, 120));
        cell->contentView().addSubview(background);
        auto label = kit::Label::make(QRectF(0, 0, width, 26));
        label->setText(row.title());
        label->setFont(MivoGetBoldFont(13));
        label->setTextColor(Qt::white);
        label->setTextAlignment(kit::TextAlignment::Center);
        cell->contentView().addSubview(label);
        return cell;
    }
    // Only RowTags reaches here, since updateSections makes no other row id.
    cell->setBackgroundColor(Qt::white);
    const QStringList tags = trendingTags();
    const int lines = int(tags.size() / 2);
    const kit::Image vertical = kit::Image::named(QStringLiteral("ExploreAssets/DividerVert.png"));
    // A centred vertical divider runs the full height of all lines: four tags make two lines, so
    // 88 points.
    auto divider = kit::ImageView::make(QRectF(width / 2 - vertical.size().width() / 2, 0, vertical.size().width(), lines * 44.0));
    divider->setImage(vertical);
    cell->contentView().addSubview(divider);
    const kit::Image horizontal = kit::Image::named(QStringLiteral("ExploreAssets/DividerHorz.png"));
    const double dividerHeight = horizontal.size().height();
    std::weak_ptr<ExploreController> weak = self();
    for (int k = 0; k < lines; ++k) {
        auto line = kit::ImageView::make(QRectF(0, (k + 1) * 44.0 - dividerHeight, width, dividerHeight));
        line->setImage(horizontal);
        cell->contentView().addSubview(line);
        for (int side = 0; side < 2; ++side) {
            const int index = 2 * k + side;
            auto button = kit::Button::make(QRectF(side * width / 2, k * 44.0 - dividerHeight, width / 2, 44));
            button->setBackgroundColor(Qt::transparent);
            button->setTitle(tags.at(index));
            button->titleLabel().setFont(MivoGetBookFont(15));
            button->setTitleColor(grey66);
            button->setTag(index);
            // Captures the index, not the text. didTapOnTrendingTag reads the list again and
            // checks the index, since the tags can change between drawing and tapping.
            button->addAction(kit::ControlEvent::TouchUpInside, [weak, index](kit::Control&) {
                if (auto s = weak.lock())
                    s->didTapOnTrendingTag(index);
            });
            cell->contentView().addSubview(button);
        }
    }
    return cell;
}

// A null screen, as a hook may return, is dropped. Without a navigation controller nothing is
// pushed.
void ExploreController::push(std::shared_ptr<kit::ViewController> screen)
{
    if (!screen)
        return;
    screen->navigationItem().setBackBarButtonItem(kit::BarButtonItem::make(QStringLiteral("H"), kit::BarButtonItem::Style::Plain));
    if (auto nav = navigationController())
        nav->pushViewController(std::move(screen), true);
}

void ExploreController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    table.deselectRowAtIndexPath(path, true);
    const int id = m_sections.at(size_t(path.section))->rows().at(size_t(path.row))->objId();
    if (id == RowPopular) {
        // Popular is a named feed read from the trending path, with no user attached.
        auto info = FeedInfo::feedInfoWithDisplayName(QStringLiteral("Popular"), QStringLiteral("/trending.json"));
        auto feed = RezuravizizTableController::controllerWithDataSource(RezuravizizDataSource::dataSourcewithFeedInfo(info),
                                                                         std::shared_ptr<AppUser>());
        feed->setStyle(0);
        push(feed);
        MivoTrackEvent(QStringLiteral("DidTapPopular"));
    } else if (id == RowFindFriends) {
        // Opens a screen only when the hook exists and returns one; otherwise the tap just
        // deselects the row.
        if (const auto& make = MivoFeedsHooks().findFriendsScreen)
            if (auto screen = make()) {
                screen->setTitle(QStringLiteral("Find & Invite Friends"));
                push(screen);
            }
    }
}

void ExploreController::didTapOnTrendingTag(int index)
{
    const QStringList tags = trendingTags();
    // Guards against a tap that arrives after the tag list shrank.
    if (index < 0 || index >= tags.size())
        return;
    const QString tag = tags.at(index);
    auto feed = RezuravizizTableController::controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, tag), tag);
    feed->setStyle(0);
    feed->setBehaviour(2);
    feed->setIsTrendingTag(true);
    push(feed);
    MivoTrackEvent(QStringLiteral("DidTapTrendingTag"), {{QStringLiteral("tagName"), tag}});
}

void ExploreController::textFieldDidBeginEditing(kit::TextField&)
{
    // The flag is cleared after switching modes, so this editing session searches when it ends
    // unless cancel or a user selection sets the flag again.
    m_mode = 1;
    switchToSearchMode();
    m_searchCancelled = false;
}

void ExploreController::switchToSearchMode()
{
    // m_mode is set before updateSearchMode, so the placeholder and the visible list follow search
    // mode. The 0.2 second layout moves the options row down 44 points and slides the cancel
    // button in.
    m_mode = 1;
    m_exploreTable->setAlpha(0);
    updateSearchMode();
    m_searchField->setTextColor(grey66);
    if (auto nav = navigationController())
        nav->setNavigationBarHidden(true, true);
    std::weak_ptr<ExploreController> weak = self();
    kit::animate(0.2, [weak] {
        if (auto s = weak.lock())
            s->layoutSearchOptionsView();
    });
}

void ExploreController::switchToExploreMode()
{
    // This calls updateTableViews rather than updateSearchMode, so the explore placeholder and
    // grey text are set here directly. The layout slides the cancel button off the right edge.
    m_mode = 0;
    m_exploreTable->setAlpha(1);
    updateTableViews();
    m_searchField->setText(QString());
    m_searchField->setPlaceholder(QStringLiteral("Search for a user or a cine"));
    m_searchField->setTextColor(QColor(195, 195, 195));
    if (auto nav = navigationController())
        nav->setNavigationBarHidden(false, true);
    std::weak_ptr<ExploreController> weak = self();
    kit::animate(0.2, [weak] {
        if (auto s = weak.lock())
            s->layoutSearchOptionsView();
    });
}

void ExploreController::updateSearchMode()
{
    // The selected half gets a light black tint; the other half is transparent.
    m_peopleButton->setSelected(m_searchMode == 0);
    m_cinesButton->setSelected(m_searchMode == 1);
    m_peopleButton->setBackgroundColor(m_searchMode == 0 ? QColor(0, 0, 0, 38) : Qt::transparent);
    m_cinesButton->setBackgroundColor(m_searchMode == 1 ? QColor(0, 0, 0, 38) : Qt::transparent);
    updateTableViews();
    // Placeholders and featured users apply only while searching.
    if (m_mode != 1)
        return;
    if (m_searchMode == 1) {
        m_searchField->setPlaceholder(MivoGetLocalizedText(162));
    } else {
        m_searchField->setPlaceholder(MivoGetLocalizedText(131));
        // An empty people search shows featured users instead of an empty list.
        if (m_searchField->text().isEmpty() && m_peopleController)
            m_peopleController->showFeaturedUsers();
    }
}

void ExploreController::updateTableViews()
{
    // Exactly one list shows: the explore table in mode 0, cines in mode 1 with m_searchMode 1,
    // and people in mode 1 with m_searchMode 0.
    m_exploreTable->setHidden(m_mode != 0);
    const bool cines = m_mode == 1 && m_searchMode == 1;
    m_rezuravizizTableController->view()->setHidden(!cines);
    // The cine search plays only while it shows: hidden behind the explore list or the people list its cines stop,
    // and none of them stays the audible one.
    if (cines) {
        // The begin/end pair makes the feed run its appearing steps each time it is unhidden,
        // because its view never left the hierarchy.
        m_rezuravizizTableController->beginAppearanceTransition(true, false);
        m_rezuravizizTableController->endAppearanceTransition();
        m_rezuravizizTableController->makeVisibleAndNextCellsReadyForDisplay(true);
    } else {
        m_rezuravizizTableController->unreadyActiveCells();
    }
    m_peopleFallback->view()->setHidden(!(m_mode == 1 && m_searchMode == 0));
}

void ExploreController::layoutSearchOptionsView()
{
    // For a 320 by 436 view in search mode, the options row lies at 44 to 88 and each list gets
    // 320 by 348. In explore mode the row lies at 0 and the lists start at 44.
    const QRectF bounds = view()->bounds();
    const double w = bounds.width();
    const double h = bounds.height();
    m_searchView->setFrame(QRectF(0, 0, w, 44));
    m_searchBGView->setFrame(QRectF(0, 0, w, 46));
    const QSizeF icon = m_searchButton->imageForState(kit::ControlState::Normal).size();
    m_searchButton->setFrame(QRectF(QPointF(5, 22 - icon.height() / 2), icon));
    const double cancelWidth = 70;
    // The field starts 5 points right of the icon and is w − 20 − 70 − icon width wide; with a
    // 20-point icon on a 320-point view it is 210 points wide.
    m_searchField->setFrame(QRectF(m_searchButton->frame().right() + 5, 5, w - 20 - cancelWidth - icon.width(), 34));
    // In explore mode the cancel button sits at x = w, just past the right edge; search mode
    // brings it to w − 75.
    m_cancelButton->setFrame(QRectF(m_mode == 1 ? w - 5 - cancelWidth : w, 5, cancelWidth, 44 - 10));
    m_searchOptionsView->setFrame(QRectF(0, m_mode == 1 ? 44 : 0, w, 44));
    m_searchOptionsBGView->setFrame(QRectF(0, 0, w, 44));
    m_peopleButton->setFrame(QRectF(0, 0, w / 2, 44));
    m_cinesButton->setFrame(QRectF(w / 2, 0, w / 2, 44));
    // Keeps the divider width given by the nib, but at least 1 point.
    const double dividerWidth = std::max(1.0, m_searchOptionsDivider->frame().width());
    m_searchOptionsDivider->setFrame(QRectF(w / 2 - dividerWidth / 2, 0, dividerWidth, 42));
    // The lists fill the screen below the options row, which sits 44 lower while searching: a list as high as
    // in explore mode would run under the tab bar there, and with it the cine feed's retry button.
    const double top = m_searchOptionsView->frame().bottom();
    const QRectF below(0, top, w, h - top);
    m_exploreTable->setFrame(below);
    m_peopleFallback->view()->setFrame(below);
    m_rezuravizizTableController->view()->setFrame(below);
    m_rezuravizizTableController->view()->layoutIfNeeded();   // its table follows the new size at once
}

std::optional<bool> ExploreController::textFieldShouldReturn(kit::TextField& field)
{
    // Return only ends editing; the search itself runs in textFieldDidEndEditing.
    field.resignFirstResponder();
    return false;
}

// Cancel and user selection set m_searchCancelled before resigning, so the end of editing that
// follows runs no search.
void ExploreController::textFieldDidEndEditing(kit::TextField& field)
{
    if (!m_searchCancelled)
        searchForText(field.text());
}

void ExploreController::searchForText(const QString& text)
{
    // Empty text searches neither list.
    if (text.isEmpty())
        return;
    if (m_searchMode == 0) {
        if (m_peopleController)
            m_peopleController->searchFor(text);
    } else {
        m_rezuravizizTableController->searchForText(text);
    }
}

void ExploreController::didTapSearchButton() { searchForText(m_searchField->text()); }

void ExploreController::didTapPeopleButton()
{
    // A tap on the mode already chosen changes nothing.
    if (m_searchMode == 0)
        return;
    m_searchMode = 0;
    updateSearchMode();
}

void ExploreController::didTapOnCinesButton()
{
    // A tap on the mode already chosen changes nothing.
    if (m_searchMode == 1)
        return;
    m_searchMode = 1;
    updateSearchMode();
    // Switching to cines reruns the current text in the feed at once. Switching to people does not
    // search; it may show featured users instead.
    searchForText(m_searchField->text());
}

void ExploreController::resignSearch()
{
    // The flag is set before resigning, so the end of editing this triggers runs no search.
    m_searchCancelled = true;
    m_searchField->resignFirstResponder();
}

void ExploreController::didTapCancelButton()
{
    // Cancelling also asks for fresh tags for the explore list it returns to.
    askForTrendingTags();
    resignSearch();
    switchToExploreMode();
}

void ExploreController::didSelectUser(const std::shared_ptr<AppUser>& user)
{
    // Resigns before the null check, so even a null user closes the keyboard without searching.
    resignSearch();
    if (!user)
        return;
    auto feed = RezuravizizTableController::controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, user), user);
    feed->setStyle(0);
    feed->setBehaviour(2);
    push(feed);
}

void ExploreController::didScrollPeopleController()
{
    // Scrolling the people list closes the keyboard without a search.
    if (m_searchField->isFirstResponder())
        resignSearch();
}

void ExploreController::shouldResignFirstResponder(RezuravizizTableController& feed)
{
    // Hidden, the cine search moves only when its page arrives: no finger is on it to end the typing.
    if (feed.isViewLoaded() && feed.view()->isHidden())
        return;
    // A visible cine feed asking to resign ends typing the same way cancel does, without a search.
    if (m_searchField && m_searchField->isFirstResponder())
        resignSearch();
}
