#include "tests/feeds/FeedScreenFixtures.h"

#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertPresenter.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/LoadMoreView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/ProgressHud.h"
#include "platform/kit/PullToRefreshView.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/Window.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/services/ImageCache.h"
#include "platform/services/MailComposer.h"
#include "platform/services/Pasteboard.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/AppHost.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/CommentXMLParser.h"
#include "tests/support/AppTest.h"
#include "tests/support/CurrentAppData.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/ScrollDrag.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/calls/PublishedOnService.h"
#include "tests/support/WindowInput.h"
#include "tests/support/calls/ServiceCalls.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace {

struct RecordingScreenDelegate final : RezuravizizTableControllerDelegate {
    int gates = 0;
    void tappedEngagementButtonWhileNotLogged(RezuravizizTableController&) override { ++gates; }
};

class FeedScreen : public FeedScreenTest {
protected:
    void TearDown() override
    {
        close();
        // A sheet a test left up would stay the shown one with its window gone, and every later test's sheets
        // would wait behind it: the next test starts with a presenter of its own.
        kit::AlertPresenter::setShared(nullptr);
        FeedScreenTest::TearDown();
    }

    // Shows a screen over the data source in a navigation controller of a phone-sized window and waits for its
    // first page.
    void show(std::shared_ptr<RezuravizizDataSource> source, std::shared_ptr<AppUser> user = nullptr, const QString& tag = {})
    {
        screen = tag.isEmpty() ? RezuravizizTableController::controllerWithDataSource(source, user)
                               : RezuravizizTableController::controllerWithDataSource(source, tag);
        screen->setDelegate(screenDelegate);
        navigation = kit::NavigationController::make(screen);
        window = kit::Window::make(QRectF(0, 0, 320, 480));
        window->makeKeyWindow();
        window->setRootViewController(navigation);
        window->layoutIfNeeded();
    }
    // The tag feed "#city" of the given cines, in list (0) or grid (1) style, its first page shown.
    bool showTagFeed(const QStringList& ids, int style)
    {
        service.route("search", {200, page(ids)});
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QStringLiteral("#city")), nullptr,
             QStringLiteral("#city"));
        if (!waitForIdle())
            return false;
        processEvents();
        screen->setStyle(style);
        window->layoutIfNeeded();
        return true;
    }
    // A tap on the button with this title wherever it shows in the window (an action sheet's buttons too).
    void tapButtonTitled(const QString& title)
    {
        advance(0.5);
        window->layoutIfNeeded();
        const std::function<std::shared_ptr<kit::Button>(kit::View&)> find = [&](kit::View& view) -> std::shared_ptr<kit::Button> {
            for (const auto& subview : view.subviews()) {
                if (auto button = std::dynamic_pointer_cast<kit::Button>(subview); button && button->currentTitle() == title)
                    return button;
                if (auto found = find(*subview))
                    return found;
            }
            return nullptr;
        };
        auto button = find(*window);
        ASSERT_TRUE(button) << title.toStdString();
        tapInWindow(*button);
    }
    void close()
    {
        if (window)
            window->setRootViewController(nullptr);
        navigation.reset();
        screen.reset();
        window.reset();
    }
    bool waitForIdle()
    {
        return runUntil([&] { return screen->dataSource()->state() == 0; });
    }
    void render(const QString& name)
    {
        advance(0.5);
        window->layoutIfNeeded();
        const QString dir = QDir::current().absoluteFilePath(QStringLiteral("screens"));
        QDir().mkpath(dir);
        ASSERT_TRUE(window->renderToFile(dir + "/" + name));
    }
    // A finger on the middle of the table moves dy points (negative: towards the end of the feed), lifts, and
    // the table is left to settle.
    void dragTable(double dy)
    {
        auto table = screen->tableView();
        dragInWindow(*table, table->bounds().center() - QPointF(0, dy / 2), QPointF(0, dy), [this](double s) { advance(s); }, 0.5, 10);
        advance(3.0);
        processEvents();
    }
    // The card in sight whose centre is nearest the middle of the table: the one the screen lets play, with sound.
    std::shared_ptr<CineCell> middleCard() const
    {
        const auto table = screen->tableView();
        std::shared_ptr<CineCell> best;
        double distance = 1e9;
        const double middle = table->contentOffset().y() + table->frame().height() / 2;
        for (const auto& v : screen->kelmoraViews()) {
            const double d = std::abs(v->convertRectToView(v->bounds(), table).center().y() - middle);
            if (d < distance) {
                best = v;
                distance = d;
            }
        }
        return best;
    }
    // The ids of the cines in sight that are not made ready to show their movies, and of the middle one when it
    // may not play.
    QStringList cinesInSightNotPlaying() const
    {
        QStringList still;
        const auto middle = middleCard();
        for (const auto& view : screen->kelmoraViews())
            if (!view->isReadyForDisplay() || (view == middle && !view->isReadyToPlay()))
                still << view->rezuraviziz()->objectId();
        return still;
    }
    // How many help labels lie on the window: the one-line notes that come and go by themselves.
    int helpLabelsShown() const
    {
        int n = 0;
        for (const auto& view : window->subviews())
            n += std::dynamic_pointer_cast<HelpLabel>(view) && !view->isHidden() ? 1 : 0;
        return n;
    }
    std::shared_ptr<CineCell> cellAt(int row)
    {
        window->layoutIfNeeded();
        const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
        auto cell = screen->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(row, section));
        if (!cell) {
            screen->tableView()->scrollToRowAtIndexPath(kit::IndexPath::forRow(row, section), kit::TableView::ScrollPosition::Top, false);
            window->layoutIfNeeded();
            cell = screen->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(row, section));
        }
        if (!cell)
            return nullptr;
        for (const auto& sub : cell->contentView().subviews())
            if (auto view = std::dynamic_pointer_cast<CineCell>(sub))
                return view;
        return nullptr;
    }
    // Cines "0", "1", ... of movies 480 wide and `height` high.
    static QJsonArray lowCines(int count, int height)
    {
        QJsonArray list;
        for (int i = 0; i < count; ++i) {
            QJsonObject cine = cineJSON(QString::number(i));
            cine.insert("height", height);
            list.append(cine);
        }
        return list;
    }
    static QJsonObject richCine(const QString& id, int likes = 0)
    {
        QJsonObject cine = cineJSON(id, "7", "Ada", "Steam over the lake #morning");
        cine.insert("like_count", likes);
        cine.insert("repost_count", 1);
        return cine;
    }
    // An own cine the service never took (its "new" failed), in the own list.
    std::shared_ptr<Rezuraviziz> ownCineNotOnService()
    {
        auto own = std::make_shared<Rezuraviziz>();
        own->setCreator(me);
        own->setName(QStringLiteral("Not on the service yet"));
        own->setMovieRotationDegrees(0);
        appData->addRezuraviziz(own);
        return own;
    }
    // An own cine on its way to the service: "new" and "upload" answered, and the metadata that follows the
    // upload by itself sent and held, still with the name the cine was created with. Its id on the service is "s1".
    std::shared_ptr<Rezuraviziz> ownCineUploaded()
    {
        const QString clip = syntheticClip({.seconds = 1.0, .sound = false});
        if (clip.isEmpty())
            return nullptr;
        service.route("new", {200, R"({"kelmora":{"id":"s1"}})"});
        service.route("upload", {200, R"({"kelmora":{"id":"s1","path":"public/movies/s1.mov"}})"});
        service.route("update", FakeReply::hold(200, R"({"kelmora":{"id":"s1"}})"));
        auto own = appData->createRezuravizizWithTmpMovieFilePath(clip, true, 0, 1, {});
        own->updateFinalMovieWithTmpMoviePath(clip);
        appData->addRezuraviziz(own);
        appData->uploadRezuraviziz(own);
        return runUntil([&] { return service.pending("update") == 1; }) ? own : nullptr;
    }
    // Done on the share screen with an empty caption: the cine is named after its tags and its metadata is sent
    // again (held, as the first).
    bool done(const std::shared_ptr<Rezuraviziz>& own)
    {
        own->setCreatorTags({"rezuraviziz"});
        own->setName(QStringLiteral("Cine #rezuraviziz"));
        own->setNameXML(CommentXMLParser::convertString(own->name(), {}));
        appData->updateRezuraviziz(own);
        return runUntil([&] { return service.requests("update").size() == 2; });
    }
    // The home feed as the service has it before the metadata lands: the own cine still named as at creation.
    static QByteArray stalePage()
    {
        return page(QJsonArray{cineJSON("s1", "99", "Me", "Cine"), richCine("2")});
    }

    // The signed-in user's own profile over a creations feed of one cine ("1"); its header once the page is in.
    ProfileHeaderView* showOwnProfile()
    {
        service.route("creations", {200, page(QJsonArray{cineJSON("1", "99", "Me")})});
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeCreations, me), me);
        if (!waitForIdle())
            return nullptr;
        processEvents();
        return dynamic_cast<ProfileHeaderView*>(screen->userCellView());
    }
    // A tap through the window on a view of the screen, nothing else let run; a view of the feed above or below
    // the screen is scrolled into sight first, as a finger would bring it.
    void tapOn(const kit::View& view)
    {
        window->layoutIfNeeded();
        const auto table = screen->tableView();
        if (view.isDescendantOf(table)) {
            table->scrollRectToVisible(view.convertRectToView(view.bounds(), table), false);
            window->layoutIfNeeded();
        }
        tapCentreOf(view);
    }
    // The share button of the card at row.
    void tapShare(int row)
    {
        const auto card = cellAt(row);
        ASSERT_TRUE(card);
        tapOn(*card->shareButton());
    }
    // The own cine at row deleted by finger: its share button, the sheet's delete, then the confirmation.
    void deleteOwnCine(int row)
    {
        ASSERT_NO_FATAL_FAILURE(tapShare(row));
        answer(screen->optionsActionSheet(), screen->optionsActionSheet()->destructiveButtonIndex());
        const auto confirmation = screen->confirmRemoveAlertView();
        ASSERT_TRUE(confirmation);
        answer(confirmation, confirmation->firstOtherButtonIndex());
    }
    // The button at index of a sheet or alert, tapped once it has come in.
    void answer(const kit::Alert* alert, int index)
    {
        ASSERT_TRUE(alert);
        advance(0.3);
        tapAlertButton(*alert, index);
    }
    // The button of a sheet titled title.
    void answer(const kit::Alert* alert, const QString& title)
    {
        ASSERT_TRUE(alert);
        for (int i = 0; i < alert->numberOfButtons(); ++i) {
            if (alert->buttonTitleAtIndex(i) == title) {
                answer(alert, i);
                return;
            }
        }
        ADD_FAILURE() << "the sheet offers no " << title.toStdString();
    }
    // Two quick taps on a card's movie.
    void doubleTapCine(CineCell& card)
    {
        window->layoutIfNeeded();
        const kit::View& movie = *card.playerView();
        tapCentreOf(movie);
        tapCentreOf(movie);
    }
    // A tap on the grid's thumbnail of the cine at index, three to a row.
    void tapThumbnail(int index)
    {
        window->layoutIfNeeded();
        const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
        const auto gridCell = screen->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(index / 3, section));
        ASSERT_TRUE(gridCell) << "the grid row of cine " << index << " is not on show";
        const QRectF row = gridCell->bounds();
        tapInside(*gridCell, QPointF(row.left() + row.width() * (2 * (index % 3) + 1) / 6, row.center().y()));
    }
    // A tap on a view, then the slides it starts are let run.
    void tapView(const kit::View& view)
    {
        window->layoutIfNeeded();
        tapInWindow(view);
        advance(1.0);
        processEvents();
        window->layoutIfNeeded();
    }
    // Back in the bar, to the screen below, once it has slid in.
    void goBack()
    {
        tapBackInWindow(*navigation);
        advance(1.0);
        processEvents();
        window->layoutIfNeeded();
    }
    // The list / grid button of the bar.
    void switchStyle()
    {
        auto item = screen->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item && item->customView());
        tapView(*item->customView());
    }
    // The tag feed "#city" of two cines ("1" with two likes and "2"), turned into a grid by its bar button.
    bool showCityGrid()
    {
        service.route("search", {200, page(QJsonArray{richCine("1", 2), richCine("2", 0)})});
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QStringLiteral("#city")), nullptr,
             QStringLiteral("#city"));
        if (!waitForIdle())
            return false;
        processEvents();
        if (!cellAt(0))
            return false;
        switchStyle();
        return screen->style() == 1;
    }
    // A tap on the grid's first thumbnail (the left third of its first row); the page it pushed, if any.
    RezuravizizTableController* openFirstThumbnail()
    {
        const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
        auto gridCell = screen->tableView()->cellForRowAtIndexPath(kit::IndexPath::forRow(0, section));
        if (!gridCell)
            return nullptr;
        const QRectF row = gridCell->bounds();
        tapInside(*gridCell, QPointF(row.left() + row.width() / 6, row.center().y()));
        advance(1.0);
        processEvents();
        window->layoutIfNeeded();
        auto* single = dynamic_cast<RezuravizizTableController*>(navigation->topViewController());
        return single != screen.get() ? single : nullptr;
    }

    std::shared_ptr<RecordingScreenDelegate> screenDelegate = std::make_shared<RecordingScreenDelegate>();
    std::shared_ptr<RezuravizizTableController> screen;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

TEST_F(FeedScreen, HomeFeedShowsRealCellsAndStoresTheRepostShare)
{
    QJsonArray list;
    for (int i = 0; i < 8; ++i)
        list.append(i < 2 ? repostJSON(QString("r%1").arg(i), QString("o%1").arg(i)) : richCine(QString::number(i), 3));
    service.route("homeNoFollow", {200, page(list)});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    EXPECT_EQ(screen->title(), "Home");
    ASSERT_NE(cellAt(0), nullptr);
    EXPECT_EQ(cellAt(0)->rezuraviziz()->objectId(), "r0");
    EXPECT_FLOAT_EQ(pollution, 0.25f);
    EXPECT_EQ(superPropertyUpdates, 1);
    render(QStringLiteral("HomeFeed.png"));
}

TEST_F(FeedScreen, FailedFirstPagesShowTheErrorPlaceholderAndRetryRefreshes)
{
    service.route("search", {500, "{}"});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QStringLiteral("#cats")), nullptr,
         QStringLiteral("#cats"));
    ASSERT_TRUE(waitForIdle());
    advance(0.2);
    ASSERT_TRUE(screen->hadError());
    const int errorSection = screen->sectionIndexForSectionId(RezuravizizTableController::SectionError);
    EXPECT_DOUBLE_EQ(*screen->heightForRowAtIndexPath(*screen->tableView(), kit::IndexPath::forRow(0, errorSection)),
                     screen->tableView()->frame().height());
    render(QStringLiteral("TagFeedError.png"));

    service.route("search", {200, page(QStringList{"1", "2"})});
    ASSERT_NE(screen->currentErrorView(), nullptr);
    tapOn(screen->currentErrorView()->retryButton());
    ASSERT_TRUE(waitForIdle());
    processEvents();
    EXPECT_FALSE(screen->hadError());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines)), 2);

    // A failed next page of a feed that shows cines keeps them and shows no placeholder.
    service.route("search", {500, "{}"});
    screen->dataSource()->loadNext();
    ASSERT_TRUE(waitForIdle());
    advance(1.5);
    EXPECT_FALSE(screen->hadError());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines)), 2);
}

TEST_F(FeedScreen, ProfileErrorSitsUnderTheHeaderAtLeast170High)
{
    service.route("publicCreations", {500, "{}"});
    auto other = AppUser::userWithId(QStringLiteral("7"));
    other->setName(QStringLiteral("Ada"));
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, other), other);
    ASSERT_TRUE(waitForIdle());
    advance(0.2);
    ASSERT_TRUE(screen->hadError());
    EXPECT_EQ(screen->sectionIndexForSectionId(RezuravizizTableController::SectionHeader), 0);
    const int errorSection = screen->sectionIndexForSectionId(RezuravizizTableController::SectionError);
    EXPECT_GE(*screen->heightForRowAtIndexPath(*screen->tableView(), kit::IndexPath::forRow(0, errorSection)), 170);
    EXPECT_EQ(screen->title(), "Ada");
    render(QStringLiteral("ProfileError.png"));
}

TEST_F(FeedScreen, AProfileOpenedFromALinkTakesItsTitleWhenTheServiceNamesTheUser)
{
    // A link in a comment or caption knows only the user's id; the header asks the service for the rest.
    service.route("userInfo", {200, R"({"user": {"id": "7", "name": "Ada Lindqvist", "cines_count": 1}})"});
    service.route("publicCreations", {200, page(QStringList{"1"})});
    auto linked = AppUser::userWithId(QStringLiteral("7"));
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, linked), linked);
    EXPECT_TRUE(screen->title().isEmpty());
    linked->updateWithServer();   // as the people area's header does when it is given the user
    ASSERT_TRUE(runUntil([&] { return linked->name() == "Ada Lindqvist"; }));
    processEvents();
    EXPECT_EQ(screen->title(), "Ada Lindqvist") << "the bar over a named profile stays empty";
    EXPECT_EQ(navigation->navigationBar().topItem()->title(), "Ada Lindqvist");
}

// A block that fails shows nothing: no "Blocked User", no word of its own, and the user's cines stay.
TEST_F(FeedScreen, AFailedBlockShowsNothing)
{
    struct BlockHeard final : AppDataDelegate {
        int failed = 0;
        void failedToBlockUser(const User&, AppData&) override { ++failed; }
    };
    struct Case { const char* name; FakeReply reply; };
    const Case cases[] = {{"service down", FakeReply::drop()}, {"service refuses", {503, "{}"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDrawnPrompts prompts;
        service.route("publicCreations", {200, page(QStringList{"1"})});
        service.route("block", c.reply);
        auto ada = AppUser::userWithId(QStringLiteral("7"));
        ada->setName(QStringLiteral("Ada"));
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, ada), ada);
        window->makeKeyWindow();
        ASSERT_TRUE(waitForIdle());
        processEvents();
        auto block = screen->navigationItem().rightBarButtonItem();
        ASSERT_TRUE(block && block->customView());
        const kit::View& button = *block->customView();
        tapInWindow(button);
        ASSERT_TRUE(screen->blockUserActionSheet());
        auto heard = std::make_shared<BlockHeard>();
        appData->addDelegate(heard);
        answer(screen->blockUserActionSheet(), screen->blockUserActionSheet()->destructiveButtonIndex());
        ASSERT_TRUE(runUntil([&] { return heard->failed == 1; }));
        processEvents();
        EXPECT_TRUE(prompts->prompts.empty()) << prompts->prompts.front().title.toStdString();
        EXPECT_FALSE(kit::ProgressHud::isVisible()) << "the failed block is shown as done";
        EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"1"}));
        window->setRootViewController(nullptr);
    }
}

TEST_F(FeedScreen, TheHomeFeedKeepsOwnUnsyncedCinesAboveItsErrorPlaceholder)
{
    auto own = ownCineNotOnService();
    ASSERT_EQ(appData->unsyncedRezuravizizs().size(), 1u);
    service.route("homeNoFollow", {500, "{}"});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    ASSERT_TRUE(waitForIdle());
    advance(0.2);
    ASSERT_TRUE(screen->hadError());
    const int cines = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
    const int error = screen->sectionIndexForSectionId(RezuravizizTableController::SectionError);
    EXPECT_LT(cines, error);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(cines), 1);
    EXPECT_DOUBLE_EQ(*screen->heightForRowAtIndexPath(*screen->tableView(), kit::IndexPath::forRow(0, error)), 190);
    render(QStringLiteral("HomeFeedError.png"));

    // A page that arrives later keeps the own cine in front.
    service.route("homeNoFollow", {200, page(QStringList{"1", "2"})});
    tapOn(screen->currentErrorView()->retryButton());
    ASSERT_TRUE(waitForIdle());
    processEvents();
    ASSERT_EQ(screen->dataSource()->cinemagraphs().size(), 3u);
    EXPECT_EQ(screen->dataSource()->cinemagraphs().front(), own);
    EXPECT_FALSE(screen->hadError());
}

// A refresh that fails changes nothing on screen: the cines stay, no note shows and the pull header keeps the date
// of the last refresh that came.
TEST_F(FeedScreen, APullToRefreshThatFailsChangesNothingOnScreenAndKeepsTheLastRefreshDate)
{
    service.route("homeNoFollow", {200, page(QStringList{"1", "2"})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    advance(1.0);
    processEvents();
    auto pull = screen->tableView()->pullToRefreshView();
    ASSERT_TRUE(pull);
    const QDateTime loaded = pull->lastRefreshDate();
    ASSERT_TRUE(loaded.isValid());

    service.route("homeNoFollow", {503, "{}"});
    dragTable(200);
    ASSERT_TRUE(runUntil([&] { return service.requests("homeNoFollow").size() == 2; })) << "the pull asked for nothing";
    ASSERT_TRUE(waitForIdle());
    processEvents();
    advance(HelpLabel::showDelay + 0.1);
    EXPECT_EQ(helpLabelsShown(), 0);
    EXPECT_EQ(pull->lastRefreshDate(), loaded) << "the header tells of a refresh that did not happen";
    EXPECT_FALSE(pull->isRefreshing());
    EXPECT_EQ(screen->dataSource()->cinemagraphs().size(), 2u);
    EXPECT_FALSE(screen->hadError());

    service.route("homeNoFollow", {200, page(QStringList{"3", "1", "2"})});
    dragTable(200);
    ASSERT_TRUE(waitForIdle());
    advance(0.5);
    processEvents();
    EXPECT_GT(pull->lastRefreshDate(), loaded);
    EXPECT_EQ(screen->dataSource()->cinemagraphs().size(), 3u);
}

// A next page that fails changes nothing on screen: no note, the cines stay and Load more is there to try again.
TEST_F(FeedScreen, ALoadMoreThatFailsChangesNothingOnScreenAndLeavesLoadMoreToTryAgain)
{
    service.route("homeNoFollow", {200, page(QStringList{"1", "2", "3"})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    advance(1.0);
    processEvents();
    auto table = screen->tableView();
    auto more = table->loadMoreView();
    ASSERT_TRUE(more && !more->isHidden());
    const QPointF middle = table->superview()->convertPointToView(table->frame().center(), window.get());
    for (int i = 0; i < 40 && table->maximumContentOffset().y() - table->contentOffset().y() > 0.5; ++i)
        window->scrollWheel(middle, QPointF(0, 100));
    ASSERT_LE(table->maximumContentOffset().y() - table->contentOffset().y(), 0.5);
    const auto tapLoadMore = [&] {
        window->layoutIfNeeded();
        tapInWindow(*more);
    };

    service.route("homeNoFollow", {503, "{}"});
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"tapped", tapLoadMore},
        {"reached by a drag past the end", [&] { dragTable(-150); }},
    };
    for (const auto& [way, act] : ways) {
        SCOPED_TRACE(way);
        advance(1.5);   // a drag past the end asks only once the pause after the last failed page has ended
        const auto asked = service.requests("homeNoFollow").size();
        act();
        ASSERT_TRUE(runUntil([&] { return service.requests("homeNoFollow").size() == asked + 1; })) << "no page was asked for";
        ASSERT_TRUE(waitForIdle());
        processEvents();
        advance(HelpLabel::showDelay + 0.1);
        EXPECT_EQ(helpLabelsShown(), 0);
        EXPECT_FALSE(more->isLoading());
        EXPECT_FALSE(more->isHidden()) << "no Load more left to try again";
        EXPECT_EQ(screen->dataSource()->cinemagraphs().size(), 3u);
        EXPECT_FALSE(screen->hadError());
    }

    // Trying again once the service answers brings the next page under the cines.
    service.route("homeNoFollow", {200, page(QStringList{"4", "5"})});
    tapLoadMore();
    ASSERT_TRUE(runUntil([&] { return screen->dataSource()->cinemagraphs().size() == 5u; }));
    ASSERT_TRUE(waitForIdle());
}

TEST_F(FeedScreen, AnEmptyOrFailedPagePausesAutoLoadingOnlyUntilTheNavigationUpdateAfterIt)
{
    QStringList ids;
    for (int i = 1; i <= 8; ++i)
        ids << QString::number(i);
    service.route("latest", {200, page(ids)});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    processEvents();
    auto table = screen->tableView();
    const QPointF middle = table->superview()->convertPointToView(table->frame().center(), window.get());
    const auto loading = [&] { return screen->dataSource()->state() != 0; };
    const auto asked = [&] { return service.requests("latest").size(); };
    // A small wheel turn back and forth at the end of the feed: a scroll towards the end, where the next page
    // loads by itself unless that is paused.
    const auto nudge = [&] {
        window->scrollWheel(middle, QPointF(0, -100));
        window->scrollWheel(middle, QPointF(0, 100));
        processEvents();
    };

    struct Case { const char* name; FakeReply reply; };
    const Case cases[] = {
        {"an empty page", {200, page(QStringList{})}},
        {"a failed page", {503, "{}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        advance(1.5);   // the pauses of the loads before have ended
        service.route("latest", c.reply);
        const auto before = asked();
        for (int i = 0; i < 60 && !loading(); ++i)
            window->scrollWheel(middle, QPointF(0, 100));
        ASSERT_TRUE(loading()) << "the end of the feed loaded no next page";
        ASSERT_TRUE(runUntil([&] { return asked() == before + 1; }));
        ASSERT_TRUE(waitForIdle());
        processEvents();
        EXPECT_EQ(screen->dataSource()->cinemagraphs().size(), 8u);

        advance(0.5);
        nudge();
        EXPECT_FALSE(loading()) << "loaded again at once";
        // The 1-second pause of the navigation update that followed ends the pause; the page's own 8 seconds do
        // not hold it.
        advance(0.8);
        nudge();
        EXPECT_TRUE(loading()) << "still paused after 1.3 s";
        ASSERT_TRUE(runUntil([&] { return asked() == before + 2; }));
        ASSERT_TRUE(waitForIdle());
        processEvents();
    }
}

// At the end of a tag feed whose last page came back empty, a user throwing the list again and again: every throw
// bounces the Load more footer into sight as the finger lets go. The feed asks again only as often as its automatic
// loading may (about once in 1.2 s after an empty page), not at every throw; a tap on Load more still asks at once.
TEST_F(FeedScreen, ThrowsAtTheEndOfAFinishedFeedAskForItsNextPageOnlyAsOftenAsTheScrollDoes)
{
    QStringList ids;
    for (int i = 1; i <= 10; ++i)
        ids << QString::number(i);
    ASSERT_TRUE(showTagFeed(ids, 0));
    service.route("search", {200, page(QStringList{})});
    auto table = screen->tableView();
    auto more = table->loadMoreView();
    ASSERT_TRUE(more && !more->isHidden());
    const auto aboveEnd = [&] { return table->maximumContentOffset().y() - table->contentOffset().y(); };
    for (int i = 0; i < 20 && aboveEnd() > 0.5; ++i)
        dragTable(-300);
    ASSERT_LE(aboveEnd(), 0.5) << "the end of the feed was not reached";
    ASSERT_TRUE(waitForIdle());
    advance(1.5);
    processEvents();

    // Five quick throws towards the end a second, for fifteen seconds, each answered at once.
    const auto asked = [&] { return service.requests("search").size(); };
    const auto before = asked();
    const double seconds = 15, throwsPerSecond = 5;
    for (int i = 0; i < int(seconds * throwsPerSecond); ++i) {
        dragInWindow(*table, table->bounds().center() + QPointF(0, 100), QPointF(0, -200), [this](double s) { advance(s); },
                     0.06, 3);
        for (int frame = 0; frame < 4; ++frame) {
            advance((1.0 / throwsPerSecond - 0.06) / 4);
            processEvents();
            if (screen->dataSource()->state() != 0)
                ASSERT_TRUE(waitForIdle());
        }
    }
    advance(3.0);
    ASSERT_TRUE(settle());
    advance(1.5);   // the navigation update after the last page, which ends its spinner
    ASSERT_TRUE(settle());
    const auto throwAsked = asked() - before;
    EXPECT_GE(throwAsked, 1u) << "the end of the feed was never asked for again";
    EXPECT_LE(throwAsked, size_t(seconds / 1.2) + 1) << "the same empty page was asked for at throw after throw";

    // A tap on Load more asks at once, also right after an empty page.
    window->layoutIfNeeded();
    ASSERT_TRUE(waitForIdle());
    advance(0.3);
    processEvents();
    ASSERT_FALSE(more->isLoading());
    const auto beforeTap = asked();
    ASSERT_NO_FATAL_FAILURE(tapInWindow(*more));
    ASSERT_TRUE(runUntil([&] { return asked() == beforeTap + 1; })) << "the tap asked for nothing";
    ASSERT_TRUE(waitForIdle());
    advance(0.3);   // the spinner ends with the navigation update after the page, while loading by itself is paused
    processEvents();
    EXPECT_FALSE(more->isLoading());
    const auto afterTap = asked();
    window->layoutIfNeeded();
    ASSERT_NO_FATAL_FAILURE(tapInWindow(*more));
    ASSERT_TRUE(runUntil([&] { return asked() == afterTap + 1; })) << "a second tap right after an empty page asked for nothing";
    ASSERT_TRUE(waitForIdle());
}

TEST_F(FeedScreen, LikeSucceedsOrFailsAndEveryCopyFollows)
{
    // The same cine twice (a latest feed keeps duplicates).
    service.route("latest", {200, page(QJsonArray{richCine("1", 4), richCine("1", 4), richCine("2", 0)})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    const auto first = screen->dataSource()->cinemagraphs().at(0);
    const auto copy = screen->dataSource()->cinemagraphs().at(1);

    service.route("like", {200, R"({"kelmora": {"like_count": 9}})"});
    tapOn(*cell->likeButton());
    // At once: only the tapped card's cine changes; the copy follows when the service answers.
    EXPECT_TRUE(first->isLiked());
    EXPECT_EQ(first->likes(), 5);
    EXPECT_EQ(copy->likes(), 4);
    ASSERT_TRUE(runUntil([&] { return service.requests("like").size() == 1; })) << eventNames().join(",").toStdString();
    ASSERT_TRUE(runUntil([&] { return copy->likes() == 9; }));
    EXPECT_EQ(first->likes(), 9);
    EXPECT_TRUE(lastLikeDate.isValid());
    const RecordedRequest like = service.requests("like").at(0);
    EXPECT_EQ(like.fields.value("kmr_token"), "tok");

    // A double tap on a liked cine does nothing; an unlike that fails restores the count in both copies.
    doubleTapCine(*cell);
    settle();
    EXPECT_EQ(service.requests("unlike").size(), 0);
    service.route("unlike", {500, "{}"});
    tapOn(*cell->likeButton());
    EXPECT_EQ(first->likes(), 8);
    ASSERT_TRUE(runUntil([&] { return service.requests("unlike").size() == 1 && first->isLiked(); }));
    EXPECT_EQ(first->likes(), 9);
    EXPECT_EQ(copy->likes(), 9);
}

TEST_F(FeedScreen, ACardWhoseCommentWasDeletedShowsTheOneLeftUnderItsIcon)
{
    // The card showed two comments; the user deletes the newest (its comments screen asks the data model). The
    // one left belongs under the comment icon, not a line lower on the card's buttons.
    QJsonObject cine = richCine("1", 0);
    const auto commentJSON = [](const QString& id, const QString& userId, const QString& name, const QString& text) {
        return QJsonObject{{"id", id}, {"created_at", "2013-05-01T17:03:12+0000"}, {"commentString", text},
                           {"user", QJsonObject{{"id", userId}, {"name", name}}}};
    };
    cine.insert("comments", QJsonArray{commentJSON("31", "8", "Dev", "Again and again"),
                                       commentJSON("32", "99", "Me", "Hello there, see #trial")});
    cine.insert("comment_count", 2);
    service.route("latest", {200, page(QJsonArray{cine})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    const auto shown = screen->dataSource()->cinemagraphs().at(0);
    ASSERT_EQ(shown->comments().size(), 2u);
    // The comments shown stand one under the other from the icon's line on (an unused line is empty and keeps
    // only its 2-point gap), above the buttons.
    const auto placedUnderIcon = [&] {
        window->layoutIfNeeded();
        double top = cell->commentersIconImageView()->frame().top() - 6;
        for (const auto& label : cell->commentLabels()) {
            if (label->isHidden()) {
                top += 2;
                continue;
            }
            EXPECT_NEAR(label->frame().top(), top, 0.5) << label->text().toStdString() << " is not where its line is";
            top = label->frame().bottom() + 2;
        }
        EXPECT_LE(top - 2, cell->likeButton()->frame().top()) << "the comments run onto the buttons";
    };
    placedUnderIcon();

    service.route("deleteComment", {200, "{}"});
    appData->deleteComment(shown, shown->comments().back());
    ASSERT_TRUE(runUntil([&] { return shown->comments().size() == 1; }));
    processEvents();
    cell = cellAt(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->commentLabels()[2]->text(), "Dev Again and again");
    placedUnderIcon();
    const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
    EXPECT_NEAR(screen->tableView()->rectForRowAtIndexPath(kit::IndexPath::forRow(0, section)).height(),
                CineCell::heightForRezuraviziz(shown.get()), 0.5) << "the card keeps the deleted comment's room";
}

// Publishing an own cine: the home feed is refreshed before the cine's metadata (the name Done gave it) reaches the
// service, so the feed holds the service's copy, named as at creation, and that copy stands in for the own cine.
// Whichever of the two answers lands first, the card must end with the published name.
TEST_F(FeedScreen, TheHomeFeedCardTakesThePublishedNameWhenTheMetadataLandsAfterARefresh)
{
    const auto own = ownCineUploaded();
    ASSERT_TRUE(own);
    service.route("homeNoFollow", {200, stalePage()});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    ASSERT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"s1", "2"}));
    const auto shown = screen->dataSource()->cinemagraphs().front();
    ASSERT_NE(shown, own) << "the feed shows the service's copy of the own cine";
    ASSERT_TRUE(cellAt(0));
    EXPECT_EQ(cellAt(0)->captionLabel()->text(), "Cine");

    ASSERT_TRUE(done(own));
    service.release("update");
    ASSERT_TRUE(runUntil([&] { return own->syncState() == RezuravizizSyncState::Synced; }));
    processEvents();
    EXPECT_EQ(shown->name(), "Cine #rezuraviziz");
    EXPECT_EQ(shown->nameXML(), own->nameXML());
    ASSERT_TRUE(cellAt(0));
    EXPECT_EQ(cellAt(0)->rezuraviziz(), shown);
    EXPECT_EQ(cellAt(0)->captionLabel()->text(), "Cine #rezuraviziz");
    // The other cine of the feed keeps its own caption.
    EXPECT_EQ(screen->dataSource()->cinemagraphs().at(1)->name(), "Steam over the lake #morning");
}

// The service read the feed before the metadata landed, but its answer reaches the screen only after the metadata's.
TEST_F(FeedScreen, TheHomeFeedCardTakesThePublishedNameWhenAnOlderRefreshLandsAfterTheMetadata)
{
    const auto own = ownCineUploaded();
    ASSERT_TRUE(own);
    ASSERT_TRUE(done(own));
    service.route("homeNoFollow", FakeReply::hold(200, stalePage()));
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    ASSERT_TRUE(runUntil([&] { return service.pending("homeNoFollow") == 1; }));
    service.release("update");
    ASSERT_TRUE(runUntil([&] { return own->syncState() == RezuravizizSyncState::Synced; }));

    service.release("homeNoFollow");
    ASSERT_TRUE(runUntil([&] { return screen->dataSource()->cinemagraphs().size() == 2; }));
    processEvents();
    const auto shown = screen->dataSource()->cinemagraphs().front();
    ASSERT_EQ(shown->objectId(), "s1");
    EXPECT_EQ(shown->name(), "Cine #rezuraviziz");
    ASSERT_TRUE(cellAt(0));
    EXPECT_EQ(cellAt(0)->captionLabel()->text(), "Cine #rezuraviziz");
    EXPECT_EQ(screen->dataSource()->cinemagraphs().at(1)->name(), "Steam over the lake #morning");
}

// Signing in fetches the home feed again: every cine comes back as a new object with the same id. The card built
// ahead of the finger before that must not come into sight still bound to the cine the feed no longer holds, or
// the first tap marks a cine nobody sees and the second tap repeats the first call instead of undoing it.
TEST_F(FeedScreen, AfterTheSignInRefreshATapActsOnTheShownCineAndASecondTapUndoesIt)
{
    struct Case {
        const char* name;
        kit::Button* (CineCell::*button)() const;
        bool (Rezuraviziz::*marked)() const;
        QString call, undo, reply;
    };
    const Case cases[] = {
        {"like", &CineCell::likeButton, &Rezuraviziz::isLiked, "like", "unlike", R"({"kelmora": {"like_count": 1}})"},
        {"repost", &CineCell::repostButton, &Rezuraviziz::isReposted, "repost", "unrepost", R"({"kelmora": {"repost_count": 2}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Short cards, so that several are in sight and the one below them is built ahead; no likes yet, so a
        // like adds the likers line and the card grows.
        QJsonArray list;
        for (int i = 0; i < 8; ++i) {
            QJsonObject cine = richCine(QString("%1%2").arg(c.name).arg(i));
            cine.insert("height", 120);
            list.append(cine);
        }
        service.route("homeNoFollow", {200, page(list)});
        signOut();
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
        ASSERT_TRUE(waitForIdle());
        processEvents();
        ASSERT_EQ(screen->cachedReadyCellCount(), 1u);
        const int fetches = service.requests("homeNoFollow").size();

        // Signing in reloads the feed the way the root screen does once the account exists.
        appData->setUser(me);
        screen->forceReload();
        ASSERT_TRUE(runUntil([&] { return service.requests("homeNoFollow").size() == fetches + 1 && screen->dataSource()->state() == 0; }));
        processEvents();

        // The wheel brings the card below the visible ones to the top of the table.
        auto table = screen->tableView();
        const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
        const kit::IndexPath path = kit::IndexPath::forRow(screen->maxVisibleRow() + 1, section);
        const QPointF middle = table->convertPointToView(table->bounds().center(), window.get());
        window->scrollWheel(middle, QPointF(0, table->rectForRowAtIndexPath(path).top() - table->contentOffset().y()));
        const auto shownCell = [&] {
            window->layoutIfNeeded();
            std::shared_ptr<CineCell> view;
            if (auto cell = table->cellForRowAtIndexPath(path))
                for (const auto& sub : cell->contentView().subviews())
                    if (auto cineCell = std::dynamic_pointer_cast<CineCell>(sub))
                        view = cineCell;
            return view;
        };
        const auto tap = [&] {
            auto cell = shownCell();
            ASSERT_TRUE(cell);
            kit::Button* button = ((*cell).*c.button)();
            tapInWindow(*button);
        };
        const auto shown = screen->dataSource()->cinemagraphs().at(size_t(path.row));
        ASSERT_TRUE(shownCell());
        EXPECT_EQ(shownCell()->rezuraviziz().get(), shown.get()) << "the card is bound to a cine the feed no longer holds";

        service.route(c.call, {200, c.reply.toUtf8()});
        tap();
        ASSERT_TRUE(shownCell());
        EXPECT_EQ(shownCell()->rezuraviziz().get(), shown.get()) << "the card is bound to a cine the feed no longer holds";
        EXPECT_TRUE(((*shown).*c.marked)());
        EXPECT_TRUE(((*shownCell()).*c.button)()->isSelected());
        if (c.call == "like") {
            EXPECT_EQ(shownCell()->likersLabel()->text(), "Me");
        }
        ASSERT_TRUE(runUntil([&] { return service.requests(c.call).size() == 1 && !appData->isLikingRezuraviziz(shown)
                                          && !appData->isRepostingRezuraviziz(shown); }));

        // The second tap undoes the first.
        service.route(c.undo, {200, "{}"});
        tap();
        EXPECT_FALSE(((*shownCell()).*c.button)()->isSelected());
        ASSERT_TRUE(runUntil([&] { return service.requests(c.undo).size() == 1; }));
        EXPECT_EQ(service.requests(c.call).size(), 1);
        EXPECT_FALSE(((*shown).*c.marked)());
    }
}

TEST_F(FeedScreen, AFreshFeedShowsWhatTheUserLikedAndRepostedBeforeAndOneTapUndoesIt)
{
    // Signed in anew: this session has confirmed nothing, the service tells what the user did before.
    struct Case {
        const char* name;
        const char* mark;
        kit::Button* (CineCell::*button)() const;
        bool (Rezuraviziz::*marked)() const;
        QString undo;
    };
    const Case cases[] = {
        {"like", "is_liked", &CineCell::likeButton, &Rezuraviziz::isLiked, "unlike"},
        {"repost", "is_reposted", &CineCell::repostButton, &Rezuraviziz::isReposted, "unrepost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject done = richCine(QString("%1-done").arg(c.name), 1);
        done.insert(c.mark, true);
        QJsonObject notDone = richCine(QString("%1-not").arg(c.name), 1);
        notDone.insert(c.mark, false);
        service.route("homeNoFollow", {200, page(QJsonArray{done, notDone})});
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
        ASSERT_TRUE(waitForIdle());
        processEvents();
        auto cell = cellAt(0);
        ASSERT_TRUE(cell);
        EXPECT_TRUE(((*cell).*c.button)()->isSelected());
        auto other = cellAt(1);
        ASSERT_TRUE(other);
        EXPECT_FALSE(((*other).*c.button)()->isSelected());

        cell = cellAt(0);
        ASSERT_TRUE(cell);
        const auto cine = cell->rezuraviziz();
        service.route(c.undo, {200, "{}"});
        kit::Button* button = ((*cell).*c.button)();
        tapInWindow(*button);
        EXPECT_FALSE(((*cine).*c.marked)());
        EXPECT_FALSE(((*cell).*c.button)()->isSelected());
        ASSERT_TRUE(runUntil([&] { return service.requests(c.undo).size() == 1; }));
        EXPECT_EQ(service.requests(c.name).size(), 0);
    }
}

TEST_F(FeedScreen, EveryCardOfTheSameCineTakesTheMarkWithTheCount)
{
    // The same cine on two cards (a latest feed keeps duplicates): what a tap on one does, the other shows, so its
    // next tap does what its look offers.
    struct Case {
        const char* name;
        kit::Button* (CineCell::*button)() const;
        int (Rezuraviziz::*count)() const;
        const char* undo;
        const char* reply;
        const char* undoReply;
        bool namesTheUser;   // the card's likers read the user's name while it shows the mark
    };
    const Case cases[] = {
        {"like", &CineCell::likeButton, &Rezuraviziz::likes, "unlike", R"({"kelmora": {"like_count": 5}})",
         R"({"kelmora": {"like_count": 4}})", true},
        {"repost", &CineCell::repostButton, &Rezuraviziz::reposts, "unrepost", R"({"kelmora": {"repost_count": 5}})",
         R"({"kelmora": {"repost_count": 4}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.route("latest", {200, page(QJsonArray{richCine("1", 4), richCine("1", 4)})});
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
        ASSERT_TRUE(waitForIdle());
        processEvents();
        const auto tap = [&](int card) {
            // The card's bottom, where its buttons are, brought into the window.
            const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
            screen->tableView()->scrollToRowAtIndexPath(kit::IndexPath::forRow(card, section),
                                                        kit::TableView::ScrollPosition::Bottom, false);
            window->render();
            auto cell = cellAt(card);
            ASSERT_TRUE(cell);
            kit::Button* button = ((*cell).*c.button)();
            tapInWindow(*button);
        };
        const auto marked = [&](int card) {
            auto cell = cellAt(card);
            return cell && ((*cell).*c.button)()->isSelected();
        };
        const auto named = [&](int card) {
            auto cell = cellAt(card);
            return cell && !cell->likersLabel()->isHidden() && cell->likersLabel()->text().contains(me->name());
        };
        const auto copy = screen->dataSource()->cinemagraphs().at(1);

        service.route(c.name, {200, c.reply});
        tap(0);
        ASSERT_TRUE(runUntil([&] { return ((*copy).*c.count)() == 5; }));
        window->render();
        EXPECT_TRUE(marked(0));
        EXPECT_TRUE(marked(1)) << "the other card counts the tap but does not show it";
        EXPECT_EQ(named(0), c.namesTheUser);
        EXPECT_EQ(named(1), c.namesTheUser) << "the other card shows the mark without the user among its likers";

        // The other card undoes it, and the first follows.
        service.route(c.undo, {200, c.undoReply});
        tap(1);
        ASSERT_TRUE(runUntil([&] { return service.requests(c.undo).size() == 1; })) << "the other card's tap did not undo";
        ASSERT_TRUE(runUntil([&] { return ((*screen->dataSource()->cinemagraphs().at(0)).*c.count)() == 4; }));
        window->render();
        EXPECT_FALSE(marked(0));
        EXPECT_FALSE(marked(1));
        EXPECT_FALSE(named(0)) << "the first card lost the mark but still names the user among its likers";
        EXPECT_FALSE(named(1));
        EXPECT_EQ(service.requests(c.name).size(), 1);
    }
}

// A like, unlike, repost or unrepost that fails shows the counts and marks as they stand, with no note.
TEST_F(FeedScreen, LikesAndRepostsShowWhatTheServiceKeptAndAFailureSaysNothing)
{
    // The likers a page brings are objects of their own; "Me" is among them when the user liked the cine before.
    struct Case {
        const char* name;
        kit::Button* (CineCell::*button)() const;
        bool before;
        const char* call;
        FakeReply reply;
        const char* likersAfter;
        bool after;
    };
    const QByteArray liked = R"({"kelmora": {"like_count": 2}})";
    const Case cases[] = {
        {"an unlike that succeeds", &CineCell::likeButton, true, "unlike", {200, "{}"}, "Bo", false},
        {"an unlike that fails", &CineCell::likeButton, true, "unlike", {500, "{}"}, "Bo, Me", true},
        {"a like that fails", &CineCell::likeButton, false, "like", FakeReply::drop(), "Bo", false},
        {"a like that succeeds", &CineCell::likeButton, false, "like", {200, liked}, "Bo, Me", true},
        {"a repost that fails", &CineCell::repostButton, false, "repost", FakeReply::drop(), "Bo", false},
        {"an unrepost that fails", &CineCell::repostButton, true, "unrepost", {500, "{}"}, "Bo", true},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool isLike = c.button == &CineCell::likeButton;
        QJsonObject cine = richCine(QString::number(++id), isLike && c.before ? 2 : 1);
        QJsonArray likers{QJsonObject{{"id", "8"}, {"name", "Bo"}}};
        if (isLike && c.before)
            likers.append(QJsonObject{{"id", "99"}, {"name", "Me"}});
        cine.insert("recent_likers", likers);
        cine.insert(isLike ? "is_liked" : "is_reposted", c.before);
        service.route("homeNoFollow", {200, page(QJsonArray{cine})});
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
        window->makeKeyWindow();
        ASSERT_TRUE(waitForIdle());
        processEvents();
        auto cell = cellAt(0);
        ASSERT_TRUE(cell);
        ASSERT_EQ(((*cell).*c.button)()->isSelected(), c.before);
        const int requests = service.requests(c.call).size();
        service.route(c.call, c.reply);
        kit::Button* button = ((*cell).*c.button)();
        tapInWindow(*button);
        const auto shown = cell->rezuraviziz();
        ASSERT_TRUE(runUntil([&] {
            return service.requests(c.call).size() > requests && !appData->isLikingRezuraviziz(shown) && !appData->isRepostingRezuraviziz(shown);
        }));
        processEvents();
        advance(HelpLabel::showDelay + 0.1);
        window->layoutIfNeeded();
        cell = cellAt(0);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->likersLabel()->text(), c.likersAfter);
        EXPECT_EQ(((*cell).*c.button)()->isSelected(), c.after);
        EXPECT_EQ(helpLabelsShown(), 0);
    }
}

// A page that brings nothing still shows the own cines the service does not have yet: a new user who follows
// nobody and made a first cine while the service was away sees it in the home feed.
TEST_F(FeedScreen, AnEmptyPageKeepsTheOwnCinesNotOnTheServiceInView)
{
    auto own = ownCineNotOnService();
    service.route("homeNoFollow", {200, page(QJsonArray{})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    processEvents();
    advance(0.5);
    EXPECT_FALSE(screen->hadError());
    const int cines = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
    ASSERT_GE(cines, 0);
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(cines), 1) << "the own cine vanished";
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->rezuraviziz(), own);
}

// An own cine that never reached the service (made while it was away) shows in the home feed; a like or a repost
// of it cannot go anywhere, so the tap says so and leaves no mark that nothing is behind.
TEST_F(FeedScreen, LikingOrRepostingAnOwnCineNotOnTheServiceSaysSoAndMarksNothing)
{
    auto own = ownCineNotOnService();
    service.route("homeNoFollow", {200, page(QStringList{"1"})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    processEvents();
    for (kit::Button* (CineCell::*button)() const : {&CineCell::likeButton, &CineCell::repostButton}) {
        auto cell = cellAt(0);
        ASSERT_TRUE(cell);
        ASSERT_EQ(cell->rezuraviziz(), own);
        kit::Button* tapped = ((*cell).*button)();
        tapInWindow(*tapped);
        processEvents();
        advance(HelpLabel::showDelay + 0.1);
        window->layoutIfNeeded();
        cell = cellAt(0);
        ASSERT_TRUE(cell);
        EXPECT_FALSE(((*cell).*button)()->isSelected());
        EXPECT_EQ(helpLabelsShown(), 1) << "the tap said nothing";
        advance(HelpLabel::showDuration + 2 * HelpLabel::fadeDuration + 1);
    }
    EXPECT_FALSE(own->isLiked());
    EXPECT_FALSE(own->isReposted());
    EXPECT_EQ(own->likes(), 0);
    EXPECT_EQ(own->reposts(), 0);
    EXPECT_TRUE(service.requests("like").isEmpty());
    EXPECT_TRUE(service.requests("repost").isEmpty());
}

TEST_F(FeedScreen, RepostSucceedsOrFailsAndSignedOutUsersMeetTheGate)
{
    service.route("latest", {200, page(QJsonArray{richCine("1"), richCine("2")})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    const auto cine = cell->rezuraviziz();
    service.route("repost", {200, R"({"kelmora": {"repost_count": 4}})"});
    tapOn(*cell->repostButton());
    EXPECT_TRUE(cine->isReposted());
    ASSERT_TRUE(runUntil([&] { return cine->reposts() == 4; }));

    auto second = cellAt(1);
    ASSERT_TRUE(second);
    service.route("repost", {500, "{}"});
    tapOn(*second->repostButton());
    EXPECT_EQ(second->rezuraviziz()->reposts(), 2);
    ASSERT_TRUE(runUntil([&] { return !second->rezuraviziz()->isReposted(); }));
    EXPECT_EQ(second->rezuraviziz()->reposts(), 1);

    signOut();
    const auto engagementRequests = [&] {
        int n = 0;
        for (const char* call : {"like", "unlike", "repost", "unrepost"})
            n += service.requests(QString::fromLatin1(call)).size();
        return n;
    };
    const int requests = engagementRequests();
    for (auto button : {&CineCell::likeButton, &CineCell::repostButton, &CineCell::commentButton, &CineCell::shareButton})
        tapOn(*((*second).*button)());
    doubleTapCine(*second);   // no gate for a double tap
    settle();
    EXPECT_EQ(screenDelegate->gates, 4);
    EXPECT_EQ(engagementRequests(), requests);
}

TEST_F(FeedScreen, CommentsOpenThroughTheInstalledScreenAndArePoppedWhenDone)
{
    std::vector<CommentsScreenRequest> requests;
    MivoSetCommentsScreenFactory([&](const CommentsScreenRequest& request) {
        requests.push_back(request);
        return kit::ViewController::make();
    });
    // More comments than a card shows: the card offers to see them all.
    QJsonObject cine = richCine("1");
    cine.insert("comments", QJsonArray{QJsonObject{{"id", "31"}, {"created_at", "2013-05-01T17:03:12+0000"},
                                                   {"commentString", "Again"}, {"user", QJsonObject{{"id", "8"}, {"name", "Dev"}}}}});
    cine.insert("comment_count", 12);
    service.route("latest", {200, page(QJsonArray{cine})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    const kit::View& comment = *cell->commentButton();
    const QPointF second = comment.convertPointToView(comment.bounds().center(), window.get());
    tapOn(*cell->commentButton());
    // A second tap there at once, while the first push runs, does nothing (the sliding screens take no touch).
    window->tap(second);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].editMode);
    EXPECT_EQ(requests[0].cine, cell->rezuraviziz());
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    advance(1.0);
    requests[0].done();
    advance(1.0);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_FALSE(screen->pushingController());
    tapOn(*cell->commentersLabel());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1].editMode);
}

TEST_F(FeedScreen, ShareSheetOffersDeleteForOwnCinesAndCopiesTheLink)
{
    service.route("latest", {200, page(QJsonArray{richCine("1"), cineJSON("2", "99", "Me")})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    ASSERT_TRUE(cellAt(0));
    ASSERT_TRUE(cellAt(1));
    tapShare(0);
    auto sheet = screen->optionsActionSheet();
    ASSERT_TRUE(sheet);
    const int destructive = sheet->destructiveButtonIndex();
    EXPECT_EQ(sheet->buttonTitleAtIndex(destructive), MivoGetLocalizedText(181));
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->numberOfButtons() - 1), MivoGetLocalizedText(60));
    answer(sheet, MivoGetLocalizedText(180));
    EXPECT_TRUE(services::Pasteboard::general().string().endsWith("/show/1"));
    EXPECT_TRUE(eventNames().contains("CopyLink"));

    advance(0.5);
    tapShare(1);
    sheet = screen->optionsActionSheet();
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "Delete");
    answer(sheet, sheet->cancelButtonIndex());

    // "Post to Tumblr" shows the blog form over the window; closing it fades it away.
    std::function<void()> closeForm;
    std::shared_ptr<Rezuraviziz> formCine;
    FeedsHooks hooks = MivoFeedsHooks();
    hooks.blogShareForm = [&](const std::shared_ptr<Rezuraviziz>& cine, std::function<void()> close) {
        formCine = cine;
        closeForm = std::move(close);
        return kit::ViewController::make();
    };
    MivoSetFeedsHooks(hooks);
    advance(0.5);
    tapShare(0);
    answer(screen->optionsActionSheet(), 0);
    ASSERT_TRUE(screen->tumblrShareController());
    EXPECT_EQ(formCine, cellAt(0)->rezuraviziz());
    EXPECT_EQ(screen->tumblrShareController()->view()->window(), window.get());
    closeForm();
    advance(0.3);
    EXPECT_EQ(screen->tumblrShareController(), nullptr);

    // iMessage for a cine whose movie was never downloaded: the GIF cannot be made, so no hint shows.
    tapShare(0);
    answer(screen->optionsActionSheet(), QStringLiteral("iMessage"));
    ASSERT_TRUE(runUntil([] { return !MivoIsBlockingOverlayShown(); }));
    EXPECT_EQ(screen->iMessageAlertView(), nullptr);
}

// A GIF that could not be made only takes the busy overlay away; the hint says the cine is on the clipboard only
// when it is, and a GIF that cannot go there (one too large to read whole) is told instead.
TEST_F(FeedScreen, IMessageShowsTheHintForACopiedCineAndNothingWhenItsGifCannotBeMade)
{
    struct Case {
        const char* name;
        qint64 gifInCache;   // bytes of the GIF already made, 0 for none
        bool copied;
        const char* notice;
    };
    const Case cases[] = {
        {"movie never downloaded", 0, false, nullptr},
        {"GIF in the cache", 12, true, nullptr},
        {"GIF too large for the clipboard", qint64(65) << 20, false, "Cine Not Copied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDrawnPrompts prompts;
        auto pasteboard = std::make_shared<services::FakePasteboard>();
        services::Pasteboard::setGeneral(pasteboard);
        service.route("latest", {200, page(QJsonArray{richCine("1")})});
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
        window->makeKeyWindow();
        ASSERT_TRUE(waitForIdle());
        processEvents();
        auto card = cellAt(0);
        ASSERT_TRUE(card);
        const QString gifPath = card->rezuraviziz()->finalGifCachePath();
        QFile::remove(gifPath);
        if (c.gifInCache > 0) {
            QDir().mkpath(QFileInfo(gifPath).path());
            QFile gif(gifPath);
            ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
            gif.write("GIF89a");
            ASSERT_TRUE(gif.resize(c.gifInCache));   // a large one stays sparse on disk
        }
        window->layoutIfNeeded();
        kit::Button* share = card->shareButton();
        tapInWindow(*share);
        tapButtonTitled(QStringLiteral("iMessage"));
        ASSERT_TRUE(runUntil([] { return !MivoIsBlockingOverlayShown(); }));
        processEvents();
        advance(HelpLabel::showDelay + 0.1);
        EXPECT_EQ(pasteboard->changeCount, c.copied ? 1 : 0);
        EXPECT_EQ(screen->iMessageAlertView() != nullptr, c.copied) << "the hint says the cine is on the clipboard";
        EXPECT_EQ(helpLabelsShown(), 0);
        if (c.notice) {
            ASSERT_EQ(prompts->prompts.size(), 1u);
            EXPECT_EQ(prompts->prompts[0].title, c.notice);
            ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
        } else {
            EXPECT_TRUE(prompts->prompts.empty());
        }
        if (auto hint = screen->iMessageAlertView())
            tapAlertButton(*hint, hint->cancelButtonIndex());
        close();
        services::Pasteboard::setGeneral(nullptr);
    }
}

TEST_F(FeedScreen, MailingACineSaysWhenTheMailProgramRefusesIt)
{
    ScopedDrawnPrompts prompts;
    auto mail = std::make_shared<services::FakeMailComposer>();
    services::MailComposer::setShared(mail);
    service.route("latest", {200, page(QJsonArray{richCine("1")})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    ASSERT_TRUE(cellAt(0));
    const auto mailFromSheet = [&] {
        advance(0.5);
        tapShare(0);
        answer(screen->optionsActionSheet(), MivoGetLocalizedText(141));
        processEvents();
        processEvents();
    };
    const struct {
        bool canSend;
        services::MailResult result;
        const char* says;   // nullptr: nothing to say
        size_t handedOver;
    } cases[] = {
        {true, services::MailResult::Failed, "Mail Not Sent", 1},
        {true, services::MailResult::Sent, nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handedOver);
        prompts->prompts.clear();
        mail->canSend = c.canSend;
        mail->result = c.result;
        mailFromSheet();
        EXPECT_EQ(mail->messages.size(), c.handedOver);
        if (c.says) {
            ASSERT_EQ(prompts->prompts.size(), 1u);
            EXPECT_EQ(prompts->prompts.front().title, c.says);
            ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
        } else {
            EXPECT_TRUE(prompts->prompts.empty());
        }
    }
    services::MailComposer::setShared(nullptr);
}

TEST_F(FeedScreen, FlaggingRemovesTheRowAndLeavesTheCineOutOfLaterPages)
{
    service.route("latest", {200, page(QJsonArray{richCine("1"), repostJSON("r", "9"), richCine("3")})});
    service.route("flag", {200, "{}"});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    tapShare(1);
    auto options = screen->optionsActionSheet();
    answer(options, options->destructiveButtonIndex());
    auto flagSheet = screen->flagActionSheet();
    ASSERT_TRUE(flagSheet);
    EXPECT_EQ(flagSheet->title(), MivoGetLocalizedText(188));
    answer(flagSheet, 1);   // "Copyright"
    EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"1", "3"}));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines)), 2);
    EXPECT_TRUE(flagged.contains("9"));   // the original of the repost
    ASSERT_TRUE(runUntil([&] { return service.requests("flag").size() == 1; }));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "Flag");
    EXPECT_EQ(events.back().properties.value("reason").toString(), "copyright");
    EXPECT_EQ(events.back().properties.value("isUsingOptionsActionSheet").toBool(), true);
}

TEST_F(FeedScreen, AFlagTheServiceDoesNotTakeIsToldWithItsReason)
{
    struct Case { const char* name; FakeReply reply; const char* says; };
    const Case cases[] = {
        {"service down", FakeReply::drop(), "could not be reached"},
        {"service refuses", {500, "{}"}, "status 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedDrawnPrompts prompts;
        service.route("flag", c.reply);
        service.route("publicCreations", {200, page(QJsonArray{richCine("1"), richCine("2")})});
        auto ada = AppUser::userWithId("7");
        ada->setName("Ada");
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, ada), ada);
        ASSERT_TRUE(waitForIdle());
        processEvents();

        // Flagging one of her cines: it leaves the feed, and the report that did not arrive is told.
        const auto shown = prompts->prompts.size();
        tapShare(0);
        answer(screen->optionsActionSheet(), screen->optionsActionSheet()->destructiveButtonIndex());
        ASSERT_TRUE(screen->flagActionSheet());
        answer(screen->flagActionSheet(), 0);
        if (c.reply.dropped) {
            // The report is kept and sent again once the service answers: nothing to tell.
            ASSERT_TRUE(runUntil([&] { return service.requests("flag").size() >= 1 && !appData->isSendingFlag("1"); }));
            processEvents();
            EXPECT_EQ(prompts->prompts.size(), shown);
        } else {
            ASSERT_TRUE(runUntil([&] { return prompts->prompts.size() > shown; }));
            EXPECT_EQ(prompts->prompts.back().title, "Cine Not Flagged Yet");
            EXPECT_TRUE(prompts->prompts.back().message.contains(c.says)) << prompts->prompts.back().message.toStdString();
            ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
        }
        EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"2"}));
        flagged.clear();
        window->setRootViewController(nullptr);
    }
}

TEST_F(FeedScreen, AFlagAnsweredAfterARefreshReplacedTheListRemovesNoOtherRow)
{
    service.route("latest", {200, page(QJsonArray{richCine("1"), richCine("2"), richCine("3")})});
    service.route("flag", {200, "{}"});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    tapShare(1);
    answer(screen->optionsActionSheet(), screen->optionsActionSheet()->destructiveButtonIndex());
    // A refresh brings new objects while the reason sheet is up.
    service.route("latest", {200, page(QJsonArray{richCine("4"), richCine("1"), richCine("2"), richCine("3")})});
    screen->dataSource()->refresh();
    ASSERT_TRUE(waitForIdle());
    processEvents();
    answer(screen->flagActionSheet(), 0);
    EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"4", "1", "2", "3"}));
    const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(section), 4);
}

TEST_F(FeedScreen, AFlagMadeWhileTheServiceIsAwayIsSentOnceWhenItIsBackEvenAfterARestart)
{
    ScopedDrawnPrompts prompts;
    service.route("latest", {200, page(QJsonArray{richCine("1"), richCine("2"), richCine("3")})});
    service.route("flag", FakeReply::drop());
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    processEvents();

    // Share button of the second card, "Flag for review", then a reason: all by finger.
    auto cell = cellAt(1);
    ASSERT_TRUE(cell);
    kit::Button* share = cell->shareButton();
    tapInWindow(*share);
    tapButtonTitled(MivoGetLocalizedText(181));
    tapButtonTitled(MivoGetLocalizedText(185));
    EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"1", "3"}));
    ASSERT_TRUE(runUntil([&] { return service.requests("flag").size() >= 1 && !appData->isSendingFlag("2"); }));
    processEvents();
    // (The transport may try a dropped connection twice: requests are counted while the service holds them.)
    const auto tried = service.requests("flag").size();
    EXPECT_TRUE(prompts->prompts.empty()) << "the report is kept and sent again: nothing to tell";

    // A sync while the service is still away tries again without a second word to the user. The wait is for the
    // app to hear the retry fail, not for the service to see a dropped connection: the transport may still be about
    // to try that connection again, and a try of this run must not reach the service after the restart.
    ASSERT_FALSE(appData->isSendingFlag("2"));
    appData->syncWithServer();
    ASSERT_TRUE(appData->isSendingFlag("2"));
    ASSERT_TRUE(runUntil([&] { return !appData->isSendingFlag("2"); }));
    EXPECT_GT(service.requests("flag").size(), tried);
    processEvents();
    EXPECT_TRUE(prompts->prompts.empty());

    // The app quits and starts again with the service back: the report goes at the next syncs, once.
    relaunch();
    const auto before = service.requests("flag").size();
    service.route("flag", FakeReply::hold(200, "{}"));
    appData->syncWithServer();
    appData->syncWithServer();
    ASSERT_TRUE(runUntil([&] { return service.pending("flag") == 1; })) << "the report was lost with the restart";
    service.release();
    ASSERT_TRUE(runUntil([&] { return !appData->isSendingFlag("2"); }));
    EXPECT_TRUE(appData->cinemagraphsToFlag().empty());
    appData->syncWithServer();
    processEvents();
    const auto flags = service.requests("flag");
    ASSERT_EQ(flags.size(), before + 1) << "the report was sent twice";
    EXPECT_EQ(flags.back().fields.value("kelmora_id"), "2");
    EXPECT_EQ(flags.back().fields.value("user_id"), "99");
    EXPECT_TRUE(prompts->prompts.empty());
}

TEST_F(FeedScreen, DeletingAnOwnCineConfirmsThenRemovesItAndKeepsCountsAtZero)
{
    // The service is down, so the delete waits in its queue (below).
    service.route("delete", FakeReply::drop());
    service.route("creations", {200, page(QJsonArray{cineJSON("1", "99", "Me"), cineJSON("2", "99", "Me")})});
    MivoGetCurrentUser()->setPublicCreationsCount(0);
    MivoGetCurrentUser()->setAllCreationsCount(1);
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeCreations, me), me);
    ASSERT_TRUE(waitForIdle());
    processEvents();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    tapOn(*cell->shareButton());
    answer(screen->optionsActionSheet(), screen->optionsActionSheet()->destructiveButtonIndex());
    auto alert = screen->confirmRemoveAlertView();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), MivoGetLocalizedText(72));
    answer(alert, alert->cancelButtonIndex());
    EXPECT_EQ(screen->dataSource()->cinemagraphs().size(), 2u);
    advance(0.5);
    tapOn(*cell->shareButton());
    answer(screen->optionsActionSheet(), screen->optionsActionSheet()->destructiveButtonIndex());
    alert = screen->confirmRemoveAlertView();
    answer(alert, alert->firstOtherButtonIndex());
    EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"2"}));
    EXPECT_EQ(MivoGetCurrentUser()->publicCreationsCount(), 0);
    EXPECT_EQ(MivoGetCurrentUser()->allCreationsCount(), 0);
    render(QStringLiteral("OwnProfile.png"));

    // The delete waits in its queue: a refresh, which finds the cine still on the service, does not bring it back.
    ASSERT_TRUE(runUntil([&] { return service.requests("delete").size() >= 1; }));
    processEvents();
    ASSERT_EQ(appData->cinemagraphsToDelete().size(), 1u);
    screen->dataSource()->refresh();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"2"}));
}

// A cine deleted while the service is busy is quit with its delete still queued. The next run shows it in no list,
// though the service still lists it until the delete goes (after the wait the service asked for, kept across the
// restart), and though the first page of the own Home was read before the delete went and arrives after it.
TEST_F(FeedScreen, ACineWhoseDeleteIsQueuedAcrossARestartIsShownInNoListEvenInAPageReadBeforeTheDeleteWent)
{
    FakeReply busy {503, R"({"error":"the service is busy; nothing was changed, try again"})"};
    busy.headers = {{"Retry-After", "20"}};
    service.route("delete", busy);
    service.route("creations", {200, page(QJsonArray{cineJSON("1", "99", "Me"), cineJSON("2", "99", "Me")})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeCreations, me), me);
    ASSERT_TRUE(waitForIdle());
    processEvents();
    ASSERT_NO_FATAL_FAILURE(deleteOwnCine(0));
    ASSERT_TRUE(runUntil([&] { return service.requests("delete").size() == 1 && !appData->isDeletingRezuraviziz("1"); }));
    close();

    // Quit 5 s into the wait; the service lists the cine in every feed until its delete goes.
    ASSERT_TRUE(settleFor(5));
    relaunch();
    service.route("delete", {200, "{}"});
    for (const char* feed : {"creations", "homeNoFollow", "personal"})
        service.route(feed, {200, page(QJsonArray{cineJSON("1", "99", "Me"), cineJSON("2", "99", "Me")})});
    for (const int type : {RezuravizizFeedTypeCreations, RezuravizizFeedTypePersonal}) {
        show(RezuravizizDataSource::dataSourceWithRemoteType(type, me), me);
        ASSERT_TRUE(waitForIdle());
        EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"2"})) << "feed type " << type;
        close();
    }
    appData->syncWithServer();
    ASSERT_TRUE(settleFor(12));
    EXPECT_EQ(service.requests("delete").size(), 1) << "the delete went before its wait was over";

    // The own Home's first page is read now, and held until the delete has gone.
    service.route("homeNoFollow", FakeReply::hold(200, page(QJsonArray{cineJSON("1", "99", "Me"), cineJSON("2", "99", "Me")})));
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me), me);
    ASSERT_TRUE(runUntil([&] { return service.pending("homeNoFollow") == 1; })) << "the Home page was not asked for";
    advance(3);
    ASSERT_TRUE(runUntil([&] { return appData->cinemagraphsToDelete().empty(); }))
        << "the delete was not taken once its wait was over; deletes sent: " << service.requests("delete").size();
    EXPECT_EQ(service.requests("delete").size(), 2);
    service.release("homeNoFollow");
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"2"}));
}

// The feed screens of a signed-in person, Ada, on the real kelmora-service, which the fake service stands in front of
// as a proxy: it hands every call on to the service, but for those a test answers itself (busy, say).
class FeedScreenOnService : public FeedScreen {
protected:
    void SetUp() override
    {
        FeedScreen::SetUp();
        ASSERT_TRUE(realService.start()) << qPrintable(realService.log());
        service.forwardTo(realService.port());
        ada = signUpOnService("ada@example.com", "Ada");
        bo = signUpOnService("bo@example.com", "Bo");
        ASSERT_TRUE(ada->isAuthorizedWithKelmora() && bo->isAuthorizedWithKelmora());
        appData->setUser(ada);
    }
    void TearDown() override
    {
        FeedScreen::TearDown();
        realService.stop();
    }

    // A new cine of the signed-in person, published through the app's own sync as the share screen's Done leaves it
    // (nothing to post on other networks); its id on the service, empty when it was not published.
    QString publish(const QString& caption)
    {
        const QString clip = syntheticClip({.seconds = 1.0, .sound = false});
        auto cine = appData->createRezuravizizWithTmpMovieFilePath(clip, false, 0, 0, {});
        if (clip.isEmpty() || !cine->updateFinalMovieWithTmpMoviePath(clip))
            return {};
        cine->setName(caption);
        cine->setShareState(RezuravizizShareState::Done);
        appData->addRezuraviziz(cine);
        appData->syncRezuraviziz(cine);
        const bool published = awaitPublishedOnService(*appData, realService, {cine}, [this](double seconds) { advance(seconds); });
        EXPECT_TRUE(published) << "the cine was not published\n" << qPrintable(realService.log());
        // The next activation's clean-up leaves it to the service alone.
        appData->cleanupRezuravizizs();
        return published ? cine->objectId() : QString();
    }
    // A feed of the signed-in person's, shown; the row of the cine with this id in it, -1 when it is not listed.
    int showFeed(int type, const QString& id)
    {
        show(RezuravizizDataSource::dataSourceWithRemoteType(type, MivoGetCurrentUser()), MivoGetCurrentUser());
        EXPECT_TRUE(waitForIdle()) << "no page of feed type " << type;
        processEvents();
        return int(idsOf(screen->dataSource()->cinemagraphs()).indexOf(id));
    }
    // Whether someone signed out is shown the cine, asked of the service itself (not through the proxy).
    bool shownToOthers(const QString& id)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(realService.baseUrl() + "/show.json"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        std::unique_ptr<QNetworkReply> reply(network.post(request, "kelmora_id=" + id.toUtf8()));
        EXPECT_TRUE(runUntil([&] { return reply->isFinished(); }, 60)) << "no answer to a signed-out show";
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        EXPECT_TRUE(status == 200 || status == 404) << "a signed-out show was answered " << status;
        return status == 200;
    }
    // Moves the app's clock a second at a time, the app settled after each, until done holds or seconds have passed.
    bool passUntil(const std::function<bool()>& done, int seconds)
    {
        for (int second = 0; second < seconds && !done(); ++second) {
            if (!settleFor(1))
                return false;
        }
        return runUntil(done);
    }

    // How the proxy answers a call meanwhile: busy with a wait (Retry-After), or not at all, the service stopped.
    struct Outage {
        const char* name;
        int status;               // 0: the service is stopped
        const char* retryAfter;
    };
    static constexpr Outage outages[] = {{"503, Retry-After: 20", 503, "20"}, {"429, Retry-After: 1", 429, "1"},
                                         {"the service stopped", 0, nullptr}};
    // The call starts failing as the outage says.
    void begin(const Outage& outage, const QString& call)
    {
        if (!outage.status) {
            realService.stop();
            return;
        }
        FakeReply busy {outage.status, R"({"error":"the service is busy; nothing was changed, try again"})"};
        busy.headers = {{"Retry-After", outage.retryAfter}};
        service.route(call, busy);
    }
    // The outage passes on the app's clock while the call, which failed once, waits in its queue until sent. Busy: not
    // sent again before the wait is over (meanwhile runs just before its end), then the proxy hands it on. Stopped:
    // the service is started again 10 s later, on its own data. True when the call was sent and taken by itself
    // once the wait was over, or within half a minute of the service's start.
    bool waitOut(const Outage& outage, const QString& call, const std::function<bool()>& taken,
                 const std::function<void()>& meanwhile = [] {})
    {
        const auto tried = service.requests(call).size();
        const int busyFor = outage.status ? QByteArray(outage.retryAfter).toInt() : 10;
        if (!settleFor(busyFor - 1))
            return false;
        EXPECT_EQ(service.requests(call).size(), tried) << "sent again before the wait was over";
        meanwhile();
        if (outage.status) {
            service.route(call, FakeReply::forward());
            return passUntil(taken, 3);
        }
        if (!settleFor(1) || !realService.start())
            return false;
        service.forwardTo(realService.port());
        return passUntil(taken, 30);
    }

    ServiceProcess realService;
    std::shared_ptr<AppUser> ada, bo;
};

// A cine deleted while the service is busy (it answers 503 or 429 with a Retry-After), or cannot be reached, is gone
// for others once the wait has passed (the service not reached: within half a minute of it answering again), while
// the app stays open on its clock, with nothing else to start the delete; the user hears nothing of it.
TEST_F(FeedScreenOnService, ACineDeletedWhileTheServiceIsBusyOrAwayIsGoneForOthersOnceItCanBe)
{
    ScopedDrawnPrompts prompts;
    for (const Outage& outage : outages) {
        SCOPED_TRACE(outage.name);
        const QString id = publish(QStringLiteral("Tide %1").arg(outage.name));
        ASSERT_FALSE(id.isEmpty());
        ASSERT_TRUE(shownToOthers(id));
        const int row = showFeed(RezuravizizFeedTypeCreations, id);
        ASSERT_GE(row, 0);

        const auto deletes = service.requests("delete").size();
        begin(outage, "delete");
        ASSERT_NO_FATAL_FAILURE(deleteOwnCine(row));
        ASSERT_TRUE(runUntil([&] { return service.requests("delete").size() > deletes && !appData->isDeletingRezuraviziz(id); }));
        EXPECT_FALSE(idsOf(screen->dataSource()->cinemagraphs()).contains(id));
        close();
        // Others are shown the cine until the delete goes.
        ASSERT_TRUE(waitOut(outage, "delete", [&] { return appData->cinemagraphsToDelete().empty(); },
                            [&] { EXPECT_TRUE(outage.status == 0 || shownToOthers(id)); }))
            << "the delete did not go\n" << qPrintable(realService.log());
        EXPECT_FALSE(shownToOthers(id)) << "the service still shows the deleted cine";
        EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
    }
}

// The app is quit while a deleted cine waits for the wait a busy service asked for. The next run shows it in none of
// the own lists, though the service still has it, and sends its delete once the wait is over, not at the start.
TEST_F(FeedScreenOnService, AfterARestartACineWhoseDeleteWaitsIsInNoOwnListAndGoesOnceTheWaitIsOver)
{
    const QString id = publish(QStringLiteral("Pier"));
    ASSERT_FALSE(id.isEmpty());
    const int row = showFeed(RezuravizizFeedTypeCreations, id);
    ASSERT_GE(row, 0);
    FakeReply busy {503, R"({"error":"the service is busy; nothing was changed, try again"})"};
    busy.headers = {{"Retry-After", "60"}};
    service.route("delete", busy);
    ASSERT_NO_FATAL_FAILURE(deleteOwnCine(row));
    ASSERT_TRUE(runUntil([&] { return service.requests("delete").size() == 1 && !appData->isDeletingRezuraviziz(id); }));
    close();

    ASSERT_TRUE(settleFor(10));
    relaunch();
    service.route("delete", FakeReply::forward());
    appData->syncWithServer();
    ASSERT_TRUE(shownToOthers(id));
    for (const int type : {RezuravizizFeedTypeHome, RezuravizizFeedTypeCreations, RezuravizizFeedTypePersonal}) {
        EXPECT_EQ(showFeed(type, id), -1) << "the deleted cine is listed in the own feed of type " << type;
        close();
    }
    ASSERT_TRUE(settleFor(47));
    EXPECT_EQ(service.requests("delete").size(), 1) << "the delete went before its wait was over";
    ASSERT_TRUE(shownToOthers(id));
    ASSERT_TRUE(passUntil([&] { return appData->cinemagraphsToDelete().empty(); }, 5)) << "the delete did not go";
    EXPECT_FALSE(shownToOthers(id)) << "the service still shows the deleted cine";
}

// A report made while the service is busy, or cannot be reached, is taken by the service once the wait has passed
// (not reached: within half a minute of it answering again) while the app stays open, without a word to the user.
TEST_F(FeedScreenOnService, AReportMadeWhileTheServiceIsBusyOrAwayIsTakenOnceItCanBe)
{
    ScopedDrawnPrompts prompts;
    appData->setUser(bo);
    QStringList reported;
    for (const Outage& outage : outages)
        reported << publish(QStringLiteral("Gulls %1").arg(outage.name));
    ASSERT_FALSE(reported.contains(QString()));
    appData->setUser(ada);

    for (const Outage& outage : outages) {
        SCOPED_TRACE(outage.name);
        const QString id = reported.takeFirst();
        const int row = showFeed(RezuravizizFeedTypeLatest, id);
        ASSERT_GE(row, 0);
        const auto flags = service.requests("flag").size();
        begin(outage, "flag");
        ASSERT_NO_FATAL_FAILURE(tapShare(row));
        answer(screen->optionsActionSheet(), screen->optionsActionSheet()->destructiveButtonIndex());
        answer(screen->flagActionSheet(), 0);
        ASSERT_TRUE(runUntil([&] { return service.requests("flag").size() > flags && !appData->isSendingFlag(id); }));
        EXPECT_FALSE(idsOf(screen->dataSource()->cinemagraphs()).contains(id));
        close();
        const auto tried = service.requests("flag").size();
        ASSERT_TRUE(waitOut(outage, "flag", [&] { return appData->cinemagraphsToFlag().empty(); }))
            << "the report was not taken\n" << qPrintable(realService.log());
        EXPECT_EQ(service.requests("flag").size(), tried + 1) << "the report was sent more than once";
        EXPECT_TRUE(prompts->prompts.empty()) << qPrintable(prompts->prompts.front().message);
    }
}

TEST_F(FeedScreen, TheMiddleCellPlaysWithSoundAndScrollingFollowsTheRules)
{
    service.route("latest", {200, page(lowCines(12, 120))});   // short cards: several rows in sight
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    advance(2.0);
    auto table = screen->tableView();
    ASSERT_GE(screen->kelmoraViews().size(), 2u);
    // The card whose centre is nearest the middle of the table is the one that plays aloud.
    const auto nearest = [&] { return middleCard(); };
    const auto audible = [](const std::shared_ptr<CineCell>& v) { return v && !v->player()->muted() && v->isReadyToPlay(); };
    const auto first = nearest();
    EXPECT_TRUE(audible(first));
    // Only that card may play; the others in sight stand still.
    for (const auto& v : screen->kelmoraViews())
        EXPECT_EQ(v->isReadyToPlay(), v == first) << v->rezuraviziz()->objectId().toStdString();
    // One card beyond the visible ones was built ahead and made ready.
    EXPECT_EQ(screen->cachedReadyCellCount(), 1u);
    for (const auto& v : screen->kelmoraViews())
        EXPECT_TRUE(v->isReadyForDisplay());

    // A finger scrolls the feed, held on it throughout. 5 points: nothing at all; a bigger move within the second:
    // the direction only.
    const auto tick = [this](double seconds) { advance(seconds); };
    {
        FingerOnScroll finger(*table, tick);
        const auto scrollTo = [&](double y) { finger.scrollBy(QPointF(0, y - table->contentOffset().y())); };
        scrollTo(5);
        scrollTo(250);
        EXPECT_FALSE(screen->scrollingUp());
        const auto next = nearest();
        ASSERT_NE(next, first);
        EXPECT_FALSE(audible(next));
        advance(1.1);
        scrollTo(262);
        EXPECT_TRUE(audible(nearest()));
        EXPECT_EQ(nearest(), next);

        // Scrolling up more than 80 points shows the scroll-to-top button; going down removes it.
        scrollTo(250);
        scrollTo(150);
        EXPECT_TRUE(screen->isScrollToTopButtonShown());
        scrollTo(200);
        EXPECT_FALSE(screen->isScrollToTopButtonShown());
    }

    // Near the end the next page is asked for, once the pause after the last page is over.
    service.route("latest", {200, page(QStringList{})});
    advance(10.0);
    const int pages = int(service.requests("latest").size());
    dragScrollTo(*table, QPointF(0, table->contentSize().height() - 400), tick);
    ASSERT_TRUE(waitForIdle());   // the loopback answer may come while the finger still moves
    ASSERT_EQ(service.requests("latest").size(), pages + 1) << "the next page was not asked for";
    EXPECT_EQ(service.requests("latest").last().fields.value("uptoId"), "11");

    // A transparent screen mutes the cell it chooses.
    screen->view()->setAlpha(0);
    screen->muteOrUnmuteVisibleCells(true);
    EXPECT_TRUE(nearest()->player()->muted());
}

// The card after the last one in sight is built ahead while few rows show: up to five from system 6 on, up to two
// before it.
TEST_F(FeedScreen, TheNextCardIsBuiltAheadOnlyWhileFewRowsShow)
{
    struct Case { const char* systemVersion; size_t builtAhead; };
    const Case cases[] = {{"7.0", 1}, {"5.1", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemVersion);
        ScopedSetting version("systemVersion", QString::fromLatin1(c.systemVersion));
        MivoResetGlobalsForTesting();
        makeCurrent(appData);
        service.route("latest", {200, page(lowCines(8, 48))});   // cards about 160 points high: three rows in sight
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
        ASSERT_TRUE(waitForIdle());
        processEvents();
        advance(2.0);
        ASSERT_EQ(screen->kelmoraViews().size(), 3u);
        EXPECT_EQ(screen->cachedReadyCellCount(), c.builtAhead);
        close();
    }
}

// A movie that failed (here an error page in its place) is not given up on: when its card comes back, its movie is
// asked for again.
TEST_F(FeedScreen, ABrokenMovieIsAskedForAgainWhenItsCardComesBack)
{
    QStringList ids;
    for (int i = 0; i < 8; ++i)
        ids << QString::number(i);
    service.route("homeNoFollow", {200, page(ids)});
    service.route("uploads/1", {200, "<html><body>Service unavailable</body></html>", "text/html"});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    processEvents();
    const auto broken = screen->dataSource()->cinemagraphs().at(1);
    const auto manager = RezuravizizAssetManager::defaultManager();
    ASSERT_TRUE(runUntil([&] { return !service.requests("uploads/1").isEmpty() && !manager->isDownloadingRezuraviziz(*broken); }))
        << "the movie never failed";
    const auto fetched = service.requests("uploads/1").size();

    // Down past the card and back to the top.
    const auto table = screen->tableView();
    for (int drag = 0; drag < 4; ++drag)
        dragTable(-350);
    ASSERT_GT(table->contentOffset().y(), 1200);
    for (int drag = 0; drag < 4; ++drag)
        dragTable(350);
    ASSERT_LT(table->contentOffset().y(), 100);
    EXPECT_TRUE(runUntil([&] { return service.requests("uploads/1").size() > fetched; }))
        << "the card came back without asking for its movie again";
}

// A card whose movie cannot be had and whose cine names no still shows no picture in the cine's place (its
// thumbnail is not fetched for it), and its texts and buttons still work.
TEST_F(FeedScreen, ACardWithoutMovieOrStillStillTakesTaps)
{
    QJsonObject broken = richCine("1", 0);
    broken.insert("thumb_url", service.baseUrl() + "/thumbs/1.jpg");
    service.route("homeNoFollow", {200, page(QJsonArray{broken})});
    service.route("uploads/1", {500, "{}"});
    service.route("thumbs/1", {200, solidPng(Qt::blue, QSize(20, 20)), "image/png"});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(runUntil([&] { return !service.requests("uploads/1").isEmpty(); }));
    advance(1.0);
    processEvents();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->player()->anchorImageView()->image().isNull());
    render(QStringLiteral("CardWithoutMovieOrStill.png"));

    service.route("like", {200, R"({"kelmora": {"like_count": 1}})"});
    tapView(*cell->likeButton());
    EXPECT_TRUE(runUntil([&] { return service.requests("like").size() == 1; })) << "the like button of the card is deaf";
    tapView(*cell->creatorNameLabel());
    EXPECT_EQ(navigation->viewControllers().size(), 2u) << "the creator's name of the card is deaf";
    EXPECT_TRUE(service.requests("thumbs/1").isEmpty());
}

// The arrow shows once the user has gone back up more than 80 points, and only a way down or a tap on it takes it
// away: reaching the top by hand leaves it there.
TEST_F(FeedScreen, TheScrollToTopArrowShowsAfterEightyPointsUpAndGoesOnAWayDownOrATap)
{
    QStringList ids;
    for (int i = 0; i < 90; ++i)
        ids << QString::number(i);
    for (const int style : {0, 1}) {
        SCOPED_TRACE(style == 0 ? "list" : "grid");
        ASSERT_TRUE(showTagFeed(ids, style));
        auto table = screen->tableView();
        const auto belowTop = [&] { return table->contentOffset().y() - table->minimumContentOffset().y(); };
        const auto downAWay = [&] {
            for (int i = 0; i < 3; ++i)
                dragTable(-300);
            ASSERT_GT(belowTop(), 600);
        };

        // Far down, the wheel turned up notch by notch: the way up counts from its first notch, and the arrow
        // shows once it is more than 80 points long; going down again hides it.
        downAWay();
        EXPECT_FALSE(screen->isScrollToTopButtonShown());
        const QPointF middle = table->superview()->convertPointToView(table->frame().center(), window.get());
        const auto wheel = [&](double dy, int notches) {
            for (int i = 0; i < notches; ++i)
                window->scrollWheel(middle, QPointF(0, dy));
        };
        wheel(-30, 3);   // 60 points past the first notch
        EXPECT_FALSE(screen->isScrollToTopButtonShown());
        wheel(-30, 1);   // 90
        EXPECT_TRUE(screen->isScrollToTopButtonShown());
        wheel(30, 1);
        EXPECT_FALSE(screen->isScrollToTopButtonShown());
        dragTable(150);
        EXPECT_TRUE(screen->isScrollToTopButtonShown());
        dragTable(-150);
        EXPECT_FALSE(screen->isScrollToTopButtonShown());

        // Going up by hand all the way (the wheel stops right at the top): it stays until the next way down.
        dragTable(150);
        EXPECT_TRUE(screen->isScrollToTopButtonShown());
        for (int i = 0; i < 40 && belowTop() > 0.5; ++i)
            window->scrollWheel(middle, QPointF(0, -100));
        EXPECT_LE(belowTop(), 0.5);
        EXPECT_TRUE(screen->isScrollToTopButtonShown());
        wheel(30, 1);
        EXPECT_FALSE(screen->isScrollToTopButtonShown());

        // Tapping it takes the feed back to the top, also when the refreshed page answers before the way up is
        // over, and it stays gone there.
        for (const bool pageBeforeTheTop : {false, true}) {
            SCOPED_TRACE(pageBeforeTheTop ? "page before the top" : "page after the top");
            downAWay();
            dragTable(150);
            ASSERT_TRUE(screen->isScrollToTopButtonShown());
            auto button = screen->scrollToTopButton();
            tapInWindow(*button);
            if (pageBeforeTheTop) {
                ASSERT_TRUE(waitForIdle());
            }
            bool backOnTheWayUp = false;
            for (int frame = 0; frame < 60; ++frame) {
                advance(1.0 / 30);
                backOnTheWayUp = backOnTheWayUp || screen->isScrollToTopButtonShown();
            }
            EXPECT_FALSE(backOnTheWayUp);
            ASSERT_TRUE(waitForIdle());
            advance(1.0);
            processEvents();
            EXPECT_LE(belowTop(), 0.5);
            EXPECT_FALSE(screen->isScrollToTopButtonShown());
        }

        close();
    }
}

TEST_F(FeedScreen, TheCinesReachedByAScrollAnimationPlay)
{
    QStringList ids;
    for (int i = 0; i < 30; ++i)
        ids << QString::number(i);
    ASSERT_TRUE(showTagFeed(ids, 0));
    auto table = screen->tableView();
    const auto belowTop = [&] { return table->contentOffset().y() - table->minimumContentOffset().y(); };
    const auto visibleViewsPlay = [&] { return cinesInSightNotPlaying(); };

    // The arrow's way back to the top: the refreshed page answers on the way, before the first rows are back.
    for (int i = 0; i < 4; ++i)
        dragTable(-300);
    ASSERT_GT(belowTop(), 900);
    dragTable(150);
    ASSERT_TRUE(screen->isScrollToTopButtonShown());
    auto button = screen->scrollToTopButton();
    tapInWindow(*button);
    ASSERT_TRUE(waitForIdle());
    for (int frame = 0; frame < 60; ++frame)
        advance(1.0 / 30);
    processEvents();
    ASSERT_LE(belowTop(), 0.5);
    ASSERT_FALSE(screen->kelmoraViews().empty());
    EXPECT_EQ(visibleViewsPlay(), QStringList()) << "the cines at the top show their stills after the arrow";

    // Any animated scroll that comes to rest away from where it began.
    table->scrollToRowAtIndexPath(kit::IndexPath::forRow(12, screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines)),
                                  kit::TableView::ScrollPosition::Top, true);
    for (int frame = 0; frame < 60; ++frame)
        advance(1.0 / 30);
    processEvents();
    ASSERT_GT(belowTop(), 900);
    EXPECT_EQ(visibleViewsPlay(), QStringList()) << "the cines reached by an animated scroll show their stills";
}

// Scrolls that end with no finger lifted from a drag: a mouse wheel turned notch by notch, and a throw that a finger
// catches and lets go without dragging. Once the table rests, the cines they brought in play as after a throw that
// runs out, and while the wheel still turns the cards it passes by are not prepared.
TEST_F(FeedScreen, TheCinesAScrollWithoutADragBringsInPlayOnceTheTableRests)
{
    QStringList ids;
    for (int i = 0; i < 40; ++i)
        ids << QString::number(i);
    ASSERT_TRUE(showTagFeed(ids, 0));
    advance(1.0);
    processEvents();
    auto table = screen->tableView();
    const auto notReady = [&] { return cinesInSightNotPlaying(); };
    ASSERT_EQ(notReady(), QStringList());
    const QPointF middle = table->convertPointToView(table->bounds().center(), window.get());
    struct Way {
        const char* name;
        std::function<void()> scroll;   // leaves the table resting, or about to rest, far from where it was
    };
    const Way ways[] = {
        {"the wheel",
         [&] {
             for (int notch = 0; notch < 40; ++notch) {
                 window->scrollWheel(middle, QPointF(0, 40));
                 advance(0.05);
             }
             processEvents();
             EXPECT_NE(notReady(), QStringList()) << "the wheel still turns: the cards passed by wait";
             advance(kit::ScrollView::wheelPause);
         }},
        {"a throw caught by a finger",
         [&] {
             dragInWindow(*table, table->bounds().center() + QPointF(0, 150), QPointF(0, -300), [this](double s) { advance(s); }, 0.1, 6);
             for (int frame = 0; frame < 15; ++frame)
                 advance(1.0 / 30);
             ASSERT_TRUE(table->isDecelerating());
             tapInside(*table, table->bounds().center() + QPointF(0, 20));
             ASSERT_FALSE(table->isDecelerating());
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const double before = table->contentOffset().y();
        way.scroll();
        processEvents();
        ASSERT_GT(table->contentOffset().y(), before + 800);
        EXPECT_EQ(notReady(), QStringList()) << "the cines brought in show their stills";
    }
}

TEST_F(FeedScreen, TheBounceAtTheEndOfAFeedShowsNoScrollToTopArrow)
{
    for (const int style : {0, 1}) {
        SCOPED_TRACE(style == 0 ? "list" : "grid");
        QStringList ids;
        for (int i = 0; i < (style == 0 ? 4 : 30); ++i)
            ids << QString::number(i);
        ASSERT_TRUE(showTagFeed(ids, style));
        // The feed has no more pages: the end stays where it is however soon a next page would answer.
        service.route("search", {200, page(QStringList{})});
        auto table = screen->tableView();
        const auto aboveEnd = [&] { return table->maximumContentOffset().y() - table->contentOffset().y(); };
        for (int i = 0; i < 20 && aboveEnd() > 0.5; ++i)
            dragTable(-300);
        ASSERT_LE(aboveEnd(), 0.5) << "the end of the feed was not reached";
        ASSERT_GT(table->contentOffset().y() - table->minimumContentOffset().y(), 300);

        // Pulling the end up far past the last row and letting go: the table springs back down by more than
        // 80 points, which is no scroll towards the top.
        double furthest = 0;
        dragInWindow(*table, table->bounds().center() + QPointF(0, 190), QPointF(0, -380),
                     [&](double s) { advance(s); furthest = std::max(furthest, -aboveEnd()); }, 0.5, 10);
        for (int frame = 0; frame < 90; ++frame) {
            advance(1.0 / 30);
            furthest = std::max(furthest, -aboveEnd());
        }
        processEvents();
        ASSERT_GT(furthest, 80) << "the drag did not pull the end far enough to show the fault";
        EXPECT_LE(std::abs(aboveEnd()), 0.5);
        EXPECT_FALSE(screen->isScrollToTopButtonShown()) << "the bounce at the end read as a scroll up";

        // A real way up from the end still shows it.
        dragTable(150);
        EXPECT_TRUE(screen->isScrollToTopButtonShown());

        close();
    }
}

// A tag or a search that finds nothing shows its empty feed as it is, with no sentence, and the Load more footer
// that every feed able to load more has: tapping it asks the service again.
TEST_F(FeedScreen, AnEmptyTagOrSearchFeedShowsNoSentenceAndKeepsItsLoadMore)
{
    // The texts of the labels the window shows.
    const auto shownTexts = [&] {
        window->layoutIfNeeded();
        QStringList texts;
        const std::function<void(kit::View&)> walk = [&](kit::View& view) {
            for (const auto& sub : view.subviews()) {
                if (sub->isHidden() || sub->alpha() <= 0)
                    continue;
                if (auto label = std::dynamic_pointer_cast<kit::Label>(sub); label && !label->text().isEmpty())
                    texts << label->text();
                walk(*sub);
            }
        };
        walk(*window);
        return texts;
    };
    const struct {
        const char* tag;
        bool trending;
    } cases[] = {
        {"#sunset", false},   // a tag tapped in a caption or a comment
        {"sunset", true},     // a trending tag
        {"cats", false},      // a search
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        close();
        service.route("search", {200, page(QStringList{})});
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QString::fromLatin1(c.tag)), nullptr,
             QString::fromLatin1(c.tag));
        screen->setIsTrendingTag(c.trending);
        window->makeKeyWindow();
        ASSERT_TRUE(waitForIdle());
        advance(1.0);
        processEvents();
        auto table = screen->tableView();
        ASSERT_EQ(screen->sections().size(), 1u) << "the empty feed holds a row besides its cines";
        EXPECT_EQ(table->numberOfRowsInSection(screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines)), 0);
        EXPECT_FALSE(shownTexts().join(" ").contains(QLatin1String("No cines"))) << shownTexts().join(" | ").toStdString();
        render(QStringLiteral("TagFeedEmpty.png"));

        auto more = table->loadMoreView();
        ASSERT_TRUE(more && !more->isHidden());
        const auto asked = service.requests("search").size();
        tapInWindow(*more);
        ASSERT_TRUE(runUntil([&] { return service.requests("search").size() == asked + 1; })) << "Load more asked for nothing";
        ASSERT_TRUE(waitForIdle());
    }
}

TEST_F(FeedScreen, TheProfileHeaderSwitchesBetweenCreationsAndAllCines)
{
    service.route("personal", {200, page(QJsonArray{cineJSON("1", "99", "Me"), cineJSON("2", "7", "Ada")})});
    auto* header = showOwnProfile();
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->useAllCreations());
    tapInWindow(*header->allCinesButton());
    processEvents();
    EXPECT_EQ(screen->dataSource()->type(), RezuravizizFeedTypePersonal);
    ASSERT_TRUE(waitForIdle());
    processEvents();
    EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"1", "2"}));
    EXPECT_EQ(eventNames().last(), "TappedAllCines");
    tapOn(*header->creationsButton());
    EXPECT_EQ(screen->dataSource()->type(), RezuravizizFeedTypeCreations);
    // The grid button of the header switches the screen's style.
    tapOn(*header->gridButton());
    EXPECT_EQ(screen->style(), 1);
    EXPECT_EQ(header->viewState(), 1);
}

// A profile's "All" lists its user's posts and reposts. On the user's own, every repost is the user's: it shows as
// reposted whatever the reply says, and a tap on its repost button undoes the repost of the original. On anyone
// else's, a repost shows the signed-in user's own mark, and the user's own creations there carry none.
TEST_F(FeedScreen, TheOwnAllCinesShowEveryRepostAsTheUsersAndATapUndoesIt)
{
    QJsonObject ownRepost = repostJSON("3", "30", "99");
    ownRepost.insert("is_reposted", false);
    QJsonObject ownRepostNamingAnother = repostJSON("4", "40", "8");
    ownRepostNamingAnother.insert("is_reposted", false);
    service.route("personal", {200, page(QJsonArray{ownRepost, ownRepostNamingAnother, cineJSON("5", "99", "Me")})});
    auto* header = showOwnProfile();
    ASSERT_TRUE(header);
    tapView(*header->allCinesButton());
    ASSERT_TRUE(waitForIdle());
    processEvents();
    ASSERT_EQ(idsOf(screen->dataSource()->cinemagraphs()), QStringList({"3", "4", "5"}));
    for (const int row : {0, 1}) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(cellAt(row));
        EXPECT_TRUE(cellAt(row)->repostButton()->isSelected()) << "a repost on the own All shows as not the user's";
    }
    ASSERT_TRUE(cellAt(2));
    EXPECT_FALSE(cellAt(2)->repostButton()->isSelected()) << "the user's own creation shows as reposted";

    service.route("unrepost", {200, R"({"kelmora": {"repost_count": 0}})"});
    const int asked = service.requests("unrepost").size();
    ASSERT_TRUE(cellAt(0));
    tapOn(*cellAt(0)->repostButton());
    ASSERT_TRUE(runUntil([&] { return service.requests("unrepost").size() == asked + 1; })) << "the tap undid nothing";
    EXPECT_EQ(service.requests("unrepost").back().fields.value("id"), "30") << "the repost of the original is undone";
    EXPECT_TRUE(service.requests("repost").isEmpty());
    ASSERT_TRUE(cellAt(0));
    EXPECT_FALSE(cellAt(0)->repostButton()->isSelected());
    ASSERT_TRUE(runUntil([&] { return service.pending("unrepost") == 0; }));
    close();

    // Ada's "All": her repost is not the signed-in user's.
    const auto ada = AppUser::userWithId(QStringLiteral("7"));
    service.route("personal", {200, page(QJsonArray{repostJSON("6", "60", "7")})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePersonal, ada), ada);
    ASSERT_TRUE(waitForIdle());
    processEvents();
    ASSERT_TRUE(cellAt(0));
    EXPECT_FALSE(cellAt(0)->repostButton()->isSelected()) << "someone else's repost shows as the user's";
}

TEST_F(FeedScreen, AProfileShowsALoadingRowAndAPullWhileLoadingAsksOnce)
{
    service.route("creations", FakeReply::hold(200, page(QJsonArray{cineJSON("1", "99", "Me"), cineJSON("2", "99", "Me")})));
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeCreations, me), me);
    ASSERT_TRUE(runUntil([&] { return service.pending("creations") == 1; }));
    // Header, the empty cines section, the loading row and the filler, from the top.
    QList<int> ids;
    for (const auto& section : screen->sections())
        ids << section->objId();
    EXPECT_EQ(ids, QList<int>({RezuravizizTableController::SectionHeader, RezuravizizTableController::SectionCines,
                               RezuravizizTableController::SectionLoading, RezuravizizTableController::SectionFiller}));
    render(QStringLiteral("OwnProfileLoading.png"));
    // A finger held on the loading row or on the filler lights nothing up: neither row takes a selection.
    for (const int sectionId : {int(RezuravizizTableController::SectionLoading), int(RezuravizizTableController::SectionFiller)}) {
        SCOPED_TRACE(sectionId);
        auto table = screen->tableView();
        const auto cell = table->cellForRowAtIndexPath(kit::IndexPath::forRow(0, screen->sectionIndexForSectionId(sectionId)));
        ASSERT_TRUE(cell);
        const QPointF at = cell->convertPointToView(QPointF(4, 8), window.get());
        const QRgb before = window->render(1).pixel(at.toPoint());
        fingerDownOn(*cell, QPointF(4, 8), 0);
        advance(0.5);
        EXPECT_EQ(window->render(1).pixel(at.toPoint()), before);
        window->touchEnded(0, at);
        advance(1.0);
    }
    dragTable(200);   // a pull
    settle();
    EXPECT_EQ(service.requests("creations").size(), 1);
    service.release();
    ASSERT_TRUE(waitForIdle());
    processEvents();
    ids.clear();
    for (const auto& section : screen->sections())
        ids << section->objId();
    EXPECT_FALSE(ids.contains(RezuravizizTableController::SectionLoading));
    EXPECT_TRUE(eventNames().contains("RefreshKelmoras"));
}

// Friends found earlier together with the short-cines introduction shown keep the error placeholder off the own
// profile; any other profile, or either alone, shows it when the page fails.
TEST_F(FeedScreen, FriendsFoundAfterTheShortsIntroductionKeepTheErrorPlaceholderOffTheOwnProfile)
{
    struct Case { const char* name; bool own; bool friendsFound; bool introductionShown; bool placeholder; };
    const Case cases[] = {
        {"own, neither", true, false, false, true},
        {"own, friends found only", true, true, false, true},
        {"own, introduction only", true, false, true, true},
        {"own, both", true, true, true, false},
        {"another user's, both", false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interfaceState->setCachedFoundFriends(c.friendsFound ? std::vector{AppUser::userWithId(QStringLiteral("7"))}
                                                             : std::vector<std::shared_ptr<AppUser>>());
        interfaceState->setDidShowShortsIntro(c.introductionShown);
        auto user = c.own ? me : AppUser::userWithId(QStringLiteral("7"));
        service.route("publicCreations", {500, "{}"});
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, user), user);
        ASSERT_TRUE(waitForIdle());
        advance(1.5);
        EXPECT_EQ(screen->hadError(), c.placeholder);
        EXPECT_EQ(screen->sectionIndexForSectionId(RezuravizizTableController::SectionHeader), 0);
        close();
    }
}

// Pulling the own profile down reads the profile and its counts back from the service; it sends nothing of the
// profile (which, with the service away, told of unsaved changes nobody made).
TEST_F(FeedScreen, PullingTheOwnProfileReadsItFromTheServiceAndSendsNothing)
{
    service.route("creations", {200, page(QJsonArray{cineJSON("1", "99", "Me")})});
    service.route("userInfo", {200, R"({"id": "99", "name": "Me", "followers_count": 5, "friends_count": 3})"});
    service.route("updateAccount", {503, "{}"});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeCreations, me), me);
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    advance(1.0);
    processEvents();
    const auto asked = service.requests("userInfo").size();

    dragTable(200);
    ASSERT_TRUE(runUntil([&] { return service.requests("creations").size() == 2; })) << "the pull asked for nothing";
    ASSERT_TRUE(runUntil([&] { return service.requests("userInfo").size() > asked; })) << "the profile was not read again";
    ASSERT_TRUE(runUntil([&] { return me->followersCount() == 5; }));
    EXPECT_EQ(me->friendsCount(), 3);
    settle();
    EXPECT_TRUE(service.requests("updateAccount").isEmpty()) << "a pull sent the unchanged profile";
}

TEST_F(FeedScreen, DisableSoundKeepsTheChosenCellMutedButPlaying)
{
    service.route("latest", {200, page(QStringList{"1", "2"})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    screen->setDisableSound(true);
    ASSERT_TRUE(waitForIdle());
    processEvents();
    screen->muteOrUnmuteVisibleCells(true);
    bool playing = false;
    for (const auto& v : screen->kelmoraViews()) {
        EXPECT_TRUE(v->player()->muted());
        playing = playing || v->isReadyToPlay();
    }
    EXPECT_TRUE(playing);
}

TEST_F(FeedScreen, TagLinksPushATagFeedOnce)
{
    // A caption with a tag and a mention of Ada.
    QJsonObject cine = richCine("1");
    auto ada = AppUser::userWithId(QStringLiteral("7"));
    ada->setName(QStringLiteral("Ada"));
    const QString caption = QStringLiteral("Steam over the lake with @Ada #morning");
    cine.insert("name", caption);
    cine.insert("name_xml", CommentXMLParser::convertString(caption, {ada}));
    service.route("latest", {200, page(QJsonArray{cine})});
    service.route("search", {200, page(QStringList{"5"})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    auto cell = cellAt(0);
    const auto where = linkPoint(*cell->captionLabel(), QUrl("kelmora://tag/morning"));
    ASSERT_TRUE(where);
    const QPointF second = cell->captionLabel()->convertPointToView(*where, window.get());
    tapLink(*cell->captionLabel(), QUrl("kelmora://tag/morning"));
    window->tap(second);   // at once where the link was, as the feed slides away
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    auto tagScreen = std::dynamic_pointer_cast<RezuravizizTableController>(navigation->viewControllers().back());
    ASSERT_TRUE(tagScreen);
    EXPECT_EQ(tagScreen->title(), "#morning");
    ASSERT_TRUE(runUntil([&] { return service.requests("search").size() == 1; }));
    EXPECT_EQ(service.requests("search").at(0).fields.value("tagName"), "morning");
    // A link to a user pushes that user's public creations.
    advance(1.0);
    goBack();
    tapLink(*cell->captionLabel(), QUrl("kelmora://feedmention/7"));
    auto profile = std::dynamic_pointer_cast<RezuravizizTableController>(navigation->viewControllers().back());
    ASSERT_TRUE(profile && profile != screen);
    EXPECT_EQ(profile->dataSource()->type(), RezuravizizFeedTypePublicCreations);
}

// A profile header that keeps what the screen asks it to send with a follow.
class RecordingProfileHeader final : public kit::View, public ProfileHeader {
public:
    explicit RecordingProfileHeader(std::shared_ptr<AppUser> user) : kit::View(QRectF(0, 0, 320, 100)), m_user(std::move(user)) {}
    kit::View& headerView() override { return *this; }
    const std::shared_ptr<AppUser>& user() const override { return m_user; }
    bool useAllCreations() const override { return false; }
    void setUseAllCreations(bool) override {}
    int viewState() const override { return m_viewState; }
    void setViewState(int state) override { m_viewState = state; }
    int showMode() const override { return 0; }
    void setShowMode(int) override {}
    bool hadError() const override { return false; }
    void setHadError(bool) override {}
    double computeViewHeight() const override { return 100; }
    void updateAppearance() override {}
    void setHeaderDelegate(std::weak_ptr<ProfileHeaderDelegate>) override {}
    void addFollowEventProperty(const QString& name, const QVariant& value) override { followEventProperties.insert(name, value); }

    QVariantMap followEventProperties;

private:
    std::shared_ptr<AppUser> m_user;
    int m_viewState = 0;
};

// The profile a name in a card opens sends, with a follow from its header, where its user was found.
TEST_F(FeedScreen, AProfileOpenedFromACardsNameFollowsWithTheNamesPlaceAsItsSource)
{
    FeedsHooks hooks = MivoFeedsHooks();
    hooks.profileHeader = [](const std::shared_ptr<AppUser>& user) { return std::make_shared<RecordingProfileHeader>(user); };
    MivoSetFeedsHooks(std::move(hooks));
    service.route("latest", {200, page(QJsonArray{repostJSON("1", "50", "8")})});
    service.route("publicCreations", {200, page(QStringList{})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    processEvents();

    struct Case { const char* name; kit::Label* (CineCell::*label)() const; const char* source; };
    const Case cases[] = {
        {"the creator's name", &CineCell::creatorNameLabel, "feedcreator"},
        {"the reposted creator's name", &CineCell::repostedNameLabel, "feedreposted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto card = cellAt(0);
        ASSERT_TRUE(card);
        window->layoutIfNeeded();
        kit::Label* name = ((*card).*c.label)();
        tapInWindow(*name);
        advance(1.0);
        processEvents();
        auto profile = std::dynamic_pointer_cast<RezuravizizTableController>(navigation->viewControllers().back());
        ASSERT_TRUE(profile && profile != screen) << "no profile was opened";
        auto* header = dynamic_cast<RecordingProfileHeader*>(profile->userCellView());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->followEventProperties, QVariantMap({{"followSource", c.source}}));
        goBack();
    }
}

TEST_F(FeedScreen, NavigationButtonsFollowTheFeedAndTheUser)
{
    service.route("likes", {200, page(QStringList{"1"})});
    const auto ada = AppUser::userWithId("7");
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLikes, ada), ada);
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItem());   // the block button of another user's profile
    tapOn(*screen->navigationItem().rightBarButtonItem()->customView());
    ASSERT_TRUE(screen->blockUserActionSheet());
    EXPECT_EQ(screen->blockUserActionSheet()->buttonTitleAtIndex(0), MivoGetLocalizedText(220));

    signOut();
    auto signedOut = RezuravizizTableController::controllerWithDataSource(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QStringLiteral("x")));
    signedOut->setShowDoneButton(true);
    signedOut->view();
    EXPECT_EQ(signedOut->currentTitle(), "Kelmora");
    EXPECT_FALSE(signedOut->navigationItem().rightBarButtonItem());
}

TEST_F(FeedScreen, AnotherPersonsProfileShownWithDoneKeepsBothDoneAndTheBlockButton)
{
    service.route("publicCreations", {200, page(QStringList{"1"})});
    auto ada = AppUser::userWithId("7");
    ada->setName("Ada");
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, ada), ada);
    int done = 0;
    screen->setDoneAction([&done] { ++done; });
    ASSERT_TRUE(waitForIdle());
    processEvents();
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItem()) << "the block button stays on the right";
    tapButtonTitled(MivoGetLocalizedText(61));
    EXPECT_EQ(done, 1) << "the profile can be closed";
}

TEST_F(FeedScreen, AGridRowFetchesTheThumbnailsOfTheNextFourRowsAheadUntilTheGridGoes)
{
    QJsonArray list;
    const auto thumbOf = [&](int i) { return QUrl(service.baseUrl() + QStringLiteral("/thumbs/%1").arg(i)); };
    for (int i = 0; i < 45; ++i) {
        QJsonObject cine = cineJSON(QString::number(i));
        cine.insert("thumb_url", thumbOf(i).toString());
        list.append(cine);
        service.route(QStringLiteral("thumbs/%1").arg(i), FakeReply::hold(404));
    }
    service.route("search", {200, page(list)});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QStringLiteral("x")));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    switchStyle();
    window->layoutIfNeeded();
    const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
    int lastShown = -1;
    for (const auto& path : screen->tableView()->indexPathsForVisibleRows())
        if (path.section == section)
            lastShown = std::max(lastShown, path.row);
    ASSERT_GE(lastShown, 2);
    auto& cache = services::ImageCache::shared();
    for (int cine = 0; cine < 45; ++cine) {
        const int row = cine / 3;
        EXPECT_EQ(cache.isLoading(thumbOf(cine)), row <= lastShown + 4) << "cine " << cine;
    }

    // Back to the list: what was fetched ahead is let go.
    switchStyle();
    EXPECT_FALSE(cache.isLoading(thumbOf(3 * (lastShown + 4))));
}

// The heart that flashes over the feed on a like must stand out wherever it lands, on the white of a card too:
// here on a like tapped again after the first one failed.
TEST_F(FeedScreen, TheLikedHeartStandsOutOnTheWhiteOfACard)
{
    // White stills: the heart shows over the cine as well as over the card's white.
    QJsonArray list;
    for (int i = 0; i < 8; ++i) {
        QJsonObject cine = richCine(QString::number(i));
        cine.insert("thumb_url", service.baseUrl() + "/thumbs/white.png");
        list.append(cine);
    }
    service.route("thumbs/white", {200, solidPng(Qt::white, QSize(48, 36)), "image/png"});
    service.route("latest", {200, page(list)});
    service.route("like", {503, "{}"});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    window->makeKeyWindow();
    ASSERT_TRUE(waitForIdle());
    processEvents();
    const auto tapLike = [&] {
        auto cell = cellAt(0);
        ASSERT_TRUE(cell);
        kit::Button* like = cell->likeButton();
        tapInWindow(*like);
    };
    ASSERT_NO_FATAL_FAILURE(tapLike());
    const auto first = screen->dataSource()->cinemagraphs().front();
    ASSERT_TRUE(runUntil([&] { return service.requests("like").size() == 1 && !appData->isLikingRezuraviziz(first); }));
    ASSERT_FALSE(first->isLiked()) << "the failed like left its mark";
    processEvents();
    advance(HelpLabel::showDelay + HelpLabel::showDuration + 2 * HelpLabel::fadeDuration + 3);
    window->layoutIfNeeded();
    const QImage before = window->render(1.0);
    service.route("like", FakeReply::hold(503, "{}"));
    ASSERT_NO_FATAL_FAILURE(tapLike());
    advance(0.4);
    window->layoutIfNeeded();
    const QImage after = window->render(1.0);

    // The heart is the image laid over the screen's view; where the card showed white before it, its shape must be
    // drawn out in a clearly darker line.
    std::shared_ptr<kit::ImageView> heart;
    for (const auto& sub : screen->view()->subviews())
        if (auto image = std::dynamic_pointer_cast<kit::ImageView>(sub))
            heart = image;
    ASSERT_TRUE(heart) << "no heart over the feed";
    const QRect area = heart->convertRectToView(heart->bounds(), window.get()).toAlignedRect();
    int white = 0, outlined = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!before.rect().contains(x, y) || qGray(before.pixel(x, y)) < 240)
                continue;
            ++white;
            outlined += qGray(after.pixel(x, y)) < 150 ? 1 : 0;
        }
    ASSERT_GT(white, area.width() * area.height() / 2) << "the heart does not lie over the white of the card";
    // The outline of a heart this size runs well over 150 points long.
    EXPECT_GT(outlined, 150) << "the heart is lost on the white card";
}

// A cine liked and reposted on its own page, opened from the grid, shows so on the feed's card once the feed is
// back in list style: the card the table hands out again is still bound to that cine and must show it as it is now.
TEST_F(FeedScreen, ACineLikedOnItsOwnPageShowsLikedOnTheFeedsCardAfterwards)
{
    service.route("like", {200, R"({"kelmora": {"like_count": 3}})"});
    service.route("repost", {200, R"({"kelmora": {"repost_count": 2}})"});
    ASSERT_TRUE(showCityGrid());
    auto* single = openFirstThumbnail();
    ASSERT_TRUE(single) << "the thumbnail opened no page of its own";
    const int singleSection = single->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
    single->tableView()->scrollToRowAtIndexPath(kit::IndexPath::forRow(0, singleSection), kit::TableView::ScrollPosition::Bottom, false);
    window->layoutIfNeeded();
    ASSERT_EQ(single->kelmoraViews().size(), 1u);
    const auto page = single->kelmoraViews().front();
    tapView(*page->likeButton());
    tapView(*page->repostButton());
    ASSERT_TRUE(runUntil([&] { return service.requests("like").size() == 1 && service.requests("repost").size() == 1; }));
    processEvents();
    ASSERT_TRUE(page->likeButton()->isSelected());

    goBack();
    ASSERT_EQ(navigation->topViewController(), screen.get());
    switchStyle();
    ASSERT_EQ(screen->style(), 0);
    const auto card = cellAt(0);
    ASSERT_TRUE(card);
    ASSERT_EQ(card->rezuraviziz(), screen->dataSource()->cinemagraphs().front());
    EXPECT_TRUE(card->likeButton()->isSelected()) << "the card shows the cine as not liked";
    EXPECT_TRUE(card->repostButton()->isSelected()) << "the card shows the cine as not reposted";
    EXPECT_TRUE(card->likersLabel()->text().contains(me->name())) << card->likersLabel()->text().toStdString();
    EXPECT_FALSE(card->repostersLabel()->isHidden()) << "a blank line stands where the reposts should read";
}

// A cine opened alone from the grid: deleting it there goes back to the grid, which no longer shows it; flagging it
// takes its row away and leaves its page up, with the grid beneath as it was.
TEST_F(FeedScreen, OnACinesOwnPageADeleteGoesBackToTheGridAndAFlagStays)
{
    service.route("flag", {200, "{}"});
    service.route("delete", {200, "{}"});
    const struct {
        const char* name;
        const char* creator;
        QString action;
        QString confirm;
        bool back;
        QStringList gridAfter;
    } cases[] = {
        {"flag", "7", MivoGetLocalizedText(181), MivoGetLocalizedText(185), false, {"1", "2"}},
        {"delete", "99", QStringLiteral("Delete"), MivoGetLocalizedText(74), true, {"2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        close();
        flagged.clear();
        service.route("search", {200, page(QJsonArray{cineJSON("1", c.creator, "Someone"), richCine("2")})});
        show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QStringLiteral("#city")), nullptr,
             QStringLiteral("#city"));
        window->makeKeyWindow();
        ASSERT_TRUE(waitForIdle());
        processEvents();
        ASSERT_TRUE(cellAt(0));
        switchStyle();
        ASSERT_EQ(screen->style(), 1);
        auto* single = openFirstThumbnail();
        ASSERT_TRUE(single) << "the thumbnail opened no page of its own";
        ASSERT_EQ(single->kelmoraViews().size(), 1u);
        tapView(*single->kelmoraViews().front()->shareButton());
        tapButtonTitled(c.action);
        tapButtonTitled(c.confirm);
        advance(1.0);
        processEvents();
        window->layoutIfNeeded();
        if (c.back) {
            EXPECT_EQ(navigation->topViewController(), screen.get());
        } else {
            ASSERT_EQ(navigation->topViewController(), single) << "the flagged cine's page was left";
            ASSERT_TRUE(runUntil([&] { return service.requests("flag").size() == 1; }));
            EXPECT_TRUE(single->dataSource()->cinemagraphs().empty());
            EXPECT_EQ(single->tableView()->numberOfRowsInSection(
                          single->sectionIndexForSectionId(RezuravizizTableController::SectionCines)), 0);
        }
        EXPECT_EQ(idsOf(screen->dataSource()->cinemagraphs()), c.gridAfter);
    }
}

TEST_F(FeedScreen, GridShowsThreeThumbnailsARowAndPicksUpToThree)
{
    QStringList ids;
    for (int i = 0; i < 7; ++i)
        ids << QString::number(i);
    service.route("search", {200, page(ids)});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QStringLiteral("x")));
    ASSERT_TRUE(waitForIdle());
    processEvents();
    switchStyle();
    EXPECT_EQ(screen->style(), 1);
    const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
    auto table = screen->tableView();
    ASSERT_EQ(table->numberOfRowsInSection(section), 3);
    EXPECT_DOUBLE_EQ(*screen->heightForRowAtIndexPath(*table, kit::IndexPath::forRow(0, section)), 106);
    EXPECT_DOUBLE_EQ(*screen->heightForRowAtIndexPath(*table, kit::IndexPath::forRow(1, section)), 104);
    EXPECT_GE(*screen->heightForRowAtIndexPath(*table, kit::IndexPath::forRow(2, section)), 126);
    EXPECT_TRUE(screen->kelmoraViews().empty());
    render(QStringLiteral("SearchGrid.png"));

    screen->setBehaviour(1);
    KelmoraGridCell* any = nullptr;
    for (const auto& cell : table->visibleCells())
        for (const auto& sub : cell->contentView().subviews())
            if (auto grid = dynamic_cast<KelmoraGridCell*>(sub.get()))
                any = grid;
    ASSERT_TRUE(any);
    for (int i : {0, 1, 2})
        tapThumbnail(i);
    tapThumbnail(0);
    EXPECT_EQ(idsOf(screen->selectedRezuravizizs()), QStringList({"1", "2"}));
    tapThumbnail(0);
    tapThumbnail(3);   // a fourth starts a new pick
    EXPECT_EQ(idsOf(screen->selectedRezuravizizs()), QStringList({"3"}));
}

}

namespace {

// The root screen as the feeds see it through the app host: it counts the settings requests and names the screen
// modal screens are presented on.
struct SettingsRoot final : RootNavigation, AppHost {
    int settingsTaps = 0;
    void didTapSettingsForTableController() override { ++settingsTaps; }
    void didCompleteCaptureController() override {}
    void didCancelCaptureController() override {}
    void requiresAllAvailableRessources() override {}
    void didCreateAccountForIntroController() override {}
    void didCompleteSettingsController() override {}
    void didLogoutFromKelmoraForSettingsController() override {}

    std::weak_ptr<SettingsRoot> self;
    void trackEvent(const QString&, const QVariantMap&) override {}
    void updateSuperProperties() override {}
    bool isCurrentlyInBackground() const override { return false; }
    std::shared_ptr<kit::ViewController> presenting;
    std::shared_ptr<kit::ViewController> presentingController() const override { return presenting; }
    void setTabBarIsFullScreen(bool) override {}
    const RootScreens& screens() const override { return noScreens; }
    std::shared_ptr<RootNavigation> rootNavigation() const override { return self.lock(); }
    void addListener(std::weak_ptr<AppDelegateListener>) override {}
    void removeListener(const AppDelegateListener*) override {}
    RootScreens noScreens;
};

// The root, reached as the app host for as long as this lives; the app's AppData stays the one it was.
struct ScopedRoot {
    std::shared_ptr<SettingsRoot> root = std::make_shared<SettingsRoot>();
    MivoAppAccessors accessors;
    explicit ScopedRoot(const std::shared_ptr<AppData>& appData)
    {
        root->self = root;
        accessors = accessorsForAppData(appData);
        accessors.appHost = [weak = root->self] { return std::shared_ptr<AppHost>(weak.lock()); };
        MivoSetAppAccessors(accessors);
    }
    ~ScopedRoot()
    {
        accessors.appHost = {};
        MivoSetAppAccessors(accessors);
    }
};

}

TEST_F(FeedScreen, TheOwnProfilesSettingsButtonOpensTheSettingsThroughTheRoot)
{
    ScopedRoot scoped(appData);
    const auto& root = scoped.root;

    service.route("creations", {200, page(QStringList{})});
    screen = RezuravizizTableController::controllerForOwnProfile(me);
    navigation = kit::NavigationController::make(screen);
    window = kit::Window::make(QRectF(0, 0, 320, 480));
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    ASSERT_TRUE(waitForIdle());
    window->layoutIfNeeded();

    const auto gear = screen->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(gear && gear->customView());
    const auto* view = gear->customView().get();
    tapInWindow(*view);
    EXPECT_EQ(root->settingsTaps, 1) << "the gear of the You tab does nothing";

}

// The share sheet and the blog form show over the screen the app presents its modal screens on, not inside the feed.
TEST_F(FeedScreen, TheShareSheetAndTheBlogFormShowOverThePresentingScreen)
{
    auto sheets = std::make_shared<RecordingAlertPresenter>();
    kit::AlertPresenter::setShared(sheets);
    ScopedRoot scoped(appData);
    const auto& root = scoped.root;
    FeedsHooks hooks = MivoFeedsHooks();
    hooks.blogShareForm = [](const std::shared_ptr<Rezuraviziz>&, std::function<void()>) { return kit::ViewController::make(); };
    MivoSetFeedsHooks(hooks);

    service.route("latest", {200, page(QJsonArray{richCine("1")})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
    root->presenting = navigation;   // stands in for the tab bar, which holds the feed's navigation
    ASSERT_TRUE(waitForIdle());
    processEvents();
    auto cell = cellAt(0);
    ASSERT_TRUE(cell);
    tapView(*cell->shareButton());
    ASSERT_EQ(sheets->shown.size(), 1u) << "the share button opened no sheet";
    EXPECT_EQ(sheets->shown.back().get(), screen->optionsActionSheet());
    EXPECT_EQ(sheets->shownIn(*sheets->shown.back()), navigation->view().get()) << "the sheet opened inside the feed";

    tapAlertButton(*screen->optionsActionSheet(), 0);   // "Post to Tumblr"
    ASSERT_TRUE(screen->tumblrShareController());
    EXPECT_EQ(screen->tumblrShareController()->view()->superview(), navigation->view().get());

}

// Each feed on screen names itself in the interface state, for the analytics of the cines viewed in it: its feed
// ("trendingtag" for a trending tag), the profile's user and the tag or search text. A feed shown again after
// another names itself again, and the profile header's All button renames the profile's feed.
TEST_F(FeedScreen, AFeedOnScreenNamesItselfForTheCinesViewedInIt)
{
    const auto named = [&] {
        processEvents();
        const auto& user = interfaceState->currentFeedUser();
        return QStringList{interfaceState->currentFeedType(), interfaceState->currentFeedSearchTag(), user ? user->objectId() : QString()};
    };
    service.route("homeNoFollow", {200, page(QStringList{"1"})});
    service.route("search", {200, page(QStringList{"2"})});
    service.route("publicCreations", {200, page(QStringList{"3"})});
    show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, me));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(named(), QStringList({"homeNoFollow", "", ""}));

    auto ada = AppUser::userWithId(QStringLiteral("7"));
    ada->setName(QStringLiteral("Ada"));
    const auto trending = [] {
        auto feed = RezuravizizTableController::controllerWithDataSource(
            RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QStringLiteral("sunset")), QStringLiteral("sunset"));
        feed->setIsTrendingTag(true);
        return feed;
    };
    const struct {
        const char* name;
        std::function<std::shared_ptr<RezuravizizTableController>()> make;
        QStringList named;
    } cases[] = {
        {"a tag", [] { return RezuravizizTableController::controllerWithDataSource(
                           RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeSearch, QStringLiteral("#city")),
                           QStringLiteral("#city")); },
         {"search", "#city", ""}},
        {"a trending tag", trending, {"trendingtag", "sunset", ""}},
        {"another user's profile", [&] { return RezuravizizTableController::controllerWithDataSource(
                                             RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, ada), ada); },
         {"publicCreations", "", "7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        navigation->pushViewController(c.make(), false);
        advance(0.5);
        EXPECT_EQ(named(), c.named);
        goBack();
        EXPECT_EQ(named(), QStringList({"homeNoFollow", "", ""})) << "the feed shown again did not name itself";
    }

    close();
    service.route("personal", {200, page(QStringList{"4"})});
    auto* header = showOwnProfile();
    ASSERT_TRUE(header);
    EXPECT_EQ(named(), QStringList({"creations", "", "99"}));
    tapView(*header->allCinesButton());
    EXPECT_EQ(screen->dataSource()->type(), RezuravizizFeedTypePersonal);
    EXPECT_EQ(named(), QStringList({"personal", "", "99"}));
}

namespace {

// Feeds of short cards (several in sight) whose movies, with sound, are kept on disk as after an earlier run, with
// the master-sound button in the bar.
class FeedSound : public FeedScreen {
protected:
    void SetUp() override
    {
        FeedScreen::SetUp();
        FeedsHooks hooks = MivoFeedsHooks();
        hooks.setSoundActive = [this](bool on) { soundActive = on; };
        MivoSetFeedsHooks(std::move(hooks));
    }
    void TearDown() override
    {
        CinePlayer::muteActivePlayer();
        FeedScreen::TearDown();
    }
    void keepMovieOnDisk(const QString& id)
    {
        auto cine = serviceCine(id);
        cine->setHighDownloadQuality(true);
        QFile file(cine->finalMovieCachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(movieBytes());
    }
    // The latest feed of 12 cines, or with own the signed-in user's profile of as many of the user's own; the movies
    // of those not downloading are on disk, the others the service holds.
    void showShortCards(const QStringList& downloading = {}, bool own = false)
    {
        QJsonArray list;
        for (int i = 0; i < 12; ++i) {
            const QString id = QString::number(i);
            QJsonObject cine = own ? cineJSON(id, "99", "Me") : cineJSON(id);
            cine.insert("width", 480);
            cine.insert("height", 120);
            list.append(cine);
            if (downloading.contains(id))
                service.route("uploads/" + id, FakeReply{200, movieBytes(), "video/quicktime", 0, true});
            else
                keepMovieOnDisk(id);
        }
        if (own) {
            service.route("creations", {200, page(list)});
            show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeCreations, me), me);
        } else {
            service.route("latest", {200, page(list)});
            show(RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeLatest));
        }
        screen->setShowSoundButton(true);
        ASSERT_TRUE(waitForIdle());
        advance(1.0);
        processEvents();
        ASSERT_TRUE(waitForMovies());
    }
    // Every card in sight whose movie is on disk has its player set up, and every set-up player has opened its
    // movie: from then on which cards play, and with which sound tracks, is settled.
    bool waitForMovies()
    {
        return runUntil([&] {
            for (const auto& v : screen->kelmoraViews()) {
                const CinePlayer& player = *v->player();
                if (v->rezuraviziz()->isFinalMovieCachedLocally() && !player.player())
                    return false;
                if (player.playerItem() && player.playerItem()->status() == media::PlayerStatus::Unknown)
                    return false;
            }
            return true;
        });
    }
    // The cines whose players are heard: playing, with a sound track switched on; and the players' audible view
    // when it is not the one heard. Asked once the players in sight have opened their movies.
    QStringList heard()
    {
        QStringList ids;
        if (!waitForMovies())
            ids << "players still opening their movies";
        for (const auto& v : screen->kelmoraViews()) {
            const auto& item = v->player()->playerItem();
            const auto player = v->player()->player();
            if (!item || !player || player->rate() == 0)
                continue;
            for (const auto& track : item->tracks())
                if (track.kind == media::PlayerItemTrack::Kind::Audio && track.enabled) {
                    ids << v->rezuraviziz()->objectId();
                    break;
                }
        }
        const auto audible = CinePlayer::activePlayer();
        const QString audibleId = audible && audible->isPlayingAudio() && audible->rezuraviziz()
                                      ? audible->rezuraviziz()->objectId() : QString();
        if (audibleId != (ids.size() == 1 ? ids.front() : QString()))
            ids << "audible view " + (audibleId.isEmpty() ? QStringLiteral("none") : audibleId);
        return ids;
    }
    QString middleId() const
    {
        const auto card = middleCard();
        return card ? card->rezuraviziz()->objectId() : QString();
    }
    // A finger on the middle of the table moves dy points (negative: towards the end of the feed), holds still and
    // lifts: the table rests where the finger left it.
    void dragAndHold(double dy)
    {
        auto table = screen->tableView();
        const QPointF from = fingerDownOn(*table, table->bounds().center() - QPointF(0, dy / 2), 0);
        const QPointF to = from + QPointF(0, dy);
        for (int i = 1; i <= 20; ++i) {
            advance(0.025);
            window->touchMoved(0, from + (to - from) * (i / 20.0));
        }
        advance(0.5);
        window->touchMoved(0, to);
        window->touchEnded(0, to);
        advance(1.0);
        processEvents();
    }
    void tapSoundButton()
    {
        auto item = screen->navigationItem().leftBarButtonItem();
        ASSERT_TRUE(item && item->customView()) << "no sound button";
        tapView(*item->customView());
    }
    // The image of the sound button: "On" or "Off".
    QString soundButtonImage()
    {
        auto item = screen->navigationItem().leftBarButtonItem();
        const auto button = item && item->customView() && !item->customView()->subviews().empty()
                                ? std::dynamic_pointer_cast<kit::Button>(item->customView()->subviews().front())
                                : nullptr;
        if (!button)
            return QStringLiteral("no sound button");
        for (const QString& state : {QStringLiteral("On"), QStringLiteral("Off")})
            if (button->backgroundImageForState(kit::ControlState::Normal) == kit::Image::named("ToolbarAssets/BtnSound" + state + ".png"))
                return state;
        return QStringLiteral("another image");
    }
    // The properties of the last "DidTapMasterSound" event.
    QVariantMap lastMasterSoundEvent() const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == "DidTapMasterSound")
                return it->properties;
        return {};
    }
};

}

// The sound goes to the card nearest the middle whatever happened to the others while the sound was off: cards
// chosen then wanted the sound too, and the last of them to be set up again took it.
TEST_F(FeedSound, AfterTheSoundComesBackOnlyTheMiddleCardIsHeard)
{
    struct Case {
        const char* name;
        bool tapTheMiddleCard;   // else the sound button
    };
    for (const Case c : {Case{"the sound button", false}, Case{"a tap on the middle card", true}}) {
        SCOPED_TRACE(c.name);
        soundActive = true;
        ASSERT_NO_FATAL_FAILURE(showShortCards());
        ASSERT_GE(screen->kelmoraViews().size(), 2u);
        EXPECT_EQ(heard(), QStringList{middleId()});
        EXPECT_EQ(soundButtonImage(), "On");

        tapSoundButton();
        ASSERT_FALSE(soundActive);
        EXPECT_EQ(soundButtonImage(), "Off");
        EXPECT_EQ(lastMasterSoundEvent(), (QVariantMap{{"isSoundActive", 0}, {"sourceController", "home"}}));
        ASSERT_TRUE(waitForMovies());
        EXPECT_EQ(heard(), QStringList());
        dragAndHold(-250);
        ASSERT_TRUE(waitForMovies());
        dragAndHold(130);
        ASSERT_TRUE(waitForMovies());

        if (c.tapTheMiddleCard) {
            ASSERT_TRUE(middleCard()->rezuraviziz()->hasAudio());
            tapView(*middleCard()->player());
        } else {
            tapSoundButton();
        }
        ASSERT_TRUE(soundActive);
        EXPECT_EQ(soundButtonImage(), "On");
        ASSERT_TRUE(waitForMovies());
        advance(1.0);
        processEvents();
        EXPECT_EQ(heard(), QStringList{middleId()});
        close();
    }
}

// A card chosen while its movie was still coming, and passed by since, stays silent when its movie lands: the
// card in the middle keeps the sound.
TEST_F(FeedSound, ACardPassedByWhileItsMovieCameStaysSilentWhenItLands)
{
    ASSERT_NO_FATAL_FAILURE(showShortCards({"2"}));
    ASSERT_TRUE(runUntil([&] { return service.pending("uploads/2") == 1; }));
    ASSERT_EQ(middleId(), "1");
    EXPECT_EQ(heard(), QStringList{"1"});

    // Card 2 comes to the middle and is chosen while its movie is held; then the feed goes back to card 1.
    auto table = screen->tableView();
    const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
    const double shift = table->rectForRowAtIndexPath(kit::IndexPath::forRow(2, section)).center().y()
                         - table->rectForRowAtIndexPath(kit::IndexPath::forRow(1, section)).center().y();
    dragAndHold(-shift);
    ASSERT_EQ(middleId(), "2");
    dragAndHold(shift);
    ASSERT_EQ(middleId(), "1");
    EXPECT_EQ(heard(), QStringList{"1"});

    service.release("uploads/2");
    std::shared_ptr<CineCell> two;
    for (const auto& v : screen->kelmoraViews())
        if (v->rezuraviziz()->objectId() == "2")
            two = v;
    ASSERT_TRUE(two) << "card 2 went out of sight";
    ASSERT_TRUE(runUntil([&] { return two->player()->player() != nullptr; })) << "card 2 never got its movie";
    advance(1.0);
    processEvents();
    EXPECT_EQ(heard(), QStringList{"1"});
}

// Movies kept on disk from an earlier run give the cards in sight and the next one their first frames, loaded in
// the background as the rows show; a card that comes into sight after that shows its first frame as its still at
// once, before its movie is set up. (The card after the ones in sight is built ahead with the first screen, before
// any first frame is in: it plays its movie by the time it comes in.)
TEST_F(FeedSound, MoviesKeptFromAnEarlierRunGiveTheirCardsTheirFirstFrames)
{
    ASSERT_NO_FATAL_FAILURE(showShortCards());
    const auto cines = screen->dataSource()->cinemagraphs();
    const int next = screen->maxVisibleRow() + 1;
    ASSERT_LT(next + 1, int(cines.size()));
    const auto hasFirstFrame = [&](int row) { return !cines.at(size_t(row))->finalMovieCachedAnchorFrame().isNull(); };
    EXPECT_TRUE(runUntil([&] {
        for (int row = 0; row <= next; ++row)
            if (!hasFirstFrame(row))
                return false;
        return true;
    })) << "the cards in sight and the next one have no first frames";

    // A finger pulls the feed up until a row is in sight, and holds it there.
    auto table = screen->tableView();
    const int section = screen->sectionIndexForSectionId(RezuravizizTableController::SectionCines);
    const QPointF start = table->bounds().center() + QPointF(0, 150);
    QPointF finger = table->convertPointToView(start, window.get());
    const auto pullUntilInSight = [&](int row) {
        const double top = table->rectForRowAtIndexPath(kit::IndexPath::forRow(row, section)).top();
        for (int step = 0; step < 60 && table->contentOffset().y() + table->frame().height() < top + 20; ++step) {
            advance(0.025);
            finger -= QPointF(0, 10);
            window->touchMoved(0, finger);
            window->layoutIfNeeded();
        }
        return table->contentOffset().y() + table->frame().height() >= top + 20;
    };
    const auto cardOf = [&](int row) -> std::shared_ptr<CineCell> {
        for (const auto& v : screen->kelmoraViews())
            if (v->rezuraviziz() == cines.at(size_t(row)))
                return v;
        return nullptr;
    };
    fingerDownOn(*table, start, 0);
    ASSERT_TRUE(pullUntilInSight(next));
    ASSERT_TRUE(runUntil([&] { return hasFirstFrame(next + 1); })) << "the card after the next one has no first frame";

    ASSERT_TRUE(pullUntilInSight(next + 1));
    const auto card = cardOf(next + 1);
    ASSERT_TRUE(card);
    const kit::ImageView& still = *card->player()->anchorImageView();
    EXPECT_FALSE(card->player()->player()) << "the card's movie was set up while the finger held the feed";
    EXPECT_FALSE(still.isHidden());
    EXPECT_TRUE(still.image().image() == cines.at(size_t(next + 1))->finalMovieCachedAnchorFrame())
        << "the card came in without its first frame as its still";
    window->touchEnded(0, finger);
}

// A cine flagged or deleted in the middle of a feed gives its place to the next one, which plays there at once with
// the sound, as after a scroll that came to rest on it.
TEST_F(FeedSound, TheCineThatMovesUpIntoARemovedOnesPlacePlaysWithoutAScroll)
{
    service.route("flag", {200, "{}"});
    service.route("delete", {200, "{}"});
    struct Case {
        const char* name;
        bool own;
    };
    for (const Case c : {Case{"flagged", false}, Case{"deleted", true}}) {
        SCOPED_TRACE(c.name);
        soundActive = true;
        ASSERT_NO_FATAL_FAILURE(showShortCards({}, c.own));
        const QStringList ids = idsOf(screen->dataSource()->cinemagraphs());
        const QString removed = middleId();
        const int row = int(ids.indexOf(removed));
        ASSERT_TRUE(row >= 0 && row + 1 < ids.size());
        const QString next = ids[row + 1];
        ASSERT_EQ(heard(), QStringList{removed});

        ASSERT_NO_FATAL_FAILURE(tapShare(row));
        answer(screen->optionsActionSheet(), screen->optionsActionSheet()->destructiveButtonIndex());
        if (c.own) {
            const auto alert = screen->confirmRemoveAlertView();
            ASSERT_TRUE(alert);
            answer(alert, alert->firstOtherButtonIndex());
        } else {
            answer(screen->flagActionSheet(), 1);
        }
        advance(1.0);
        processEvents();
        ASSERT_FALSE(idsOf(screen->dataSource()->cinemagraphs()).contains(removed));
        ASSERT_EQ(middleId(), next);
        EXPECT_EQ(heard(), QStringList{next}) << "the cine moved up into the place stands still";
        close();
    }
}
