#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Button.h"
#include "platform/kit/LoadMoreView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/PullToRefreshView.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/ActivityCellViews.h"
#include "rezuraviziz/conversations/ActivityController.h"
#include "rezuraviziz/conversations/BadgeView.h"
#include "rezuraviziz/conversations/CommentReduxCellView.h"
#include "rezuraviziz/conversations/CommentsController.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/conversations/ConversationScreens.h"
#include "rezuraviziz/conversations/PrivateCineCellView.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/foundation/ErrorView.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "tests/conversations/ConversationsFixtures.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/ScrollDrag.h"
#include "tests/support/WindowInput.h"
#include "tests/support/calls/ServiceCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <sqlite3.h>

namespace {

// The first button under view whose image is image.
std::shared_ptr<kit::Button> buttonShowing(const std::shared_ptr<kit::View>& view, const kit::Image& image);

}

class ActivityControllerTest : public ConversationsTest {
protected:
    void SetUp() override
    {
        ConversationsTest::SetUp();
        window = kit::Window::make({0, 0, 320, 480});
        window->makeKeyWindow();
        ConversationLinkHooks hooks;
        hooks.openUser = [this](kit::ViewController&, const std::shared_ptr<AppUser>& user, const QString& source) {
            opened << "user " + user->objectId() + " " + source;
        };
        hooks.openCines = [this](kit::ViewController&, const std::vector<std::shared_ptr<Rezuraviziz>>& cines) {
            opened << QStringLiteral("cines %1").arg(cines.size());
        };
        hooks.findFriends = [this](kit::ViewController&, std::function<void()> finished) {
            opened << "find friends";
            findFriendsFinished = std::move(finished);
        };
        MivoSetConversationLinkHooks(hooks);
    }
    void TearDown() override
    {
        MivoSetConversationLinkHooks({});
        navigation.reset();
        screen.reset();
        window.reset();
        processEvents();
        ConversationsTest::TearDown();
    }
    void show()
    {
        screen = ActivityController::controller();
        screen->view()->setFrame(QRectF(0, 0, 320, 436));
        navigation = MivoCreateNavigationController(screen);
        window->setRootViewController(navigation);
        screen->refreshSelf();
        window->render();
    }

    // A finger on a row's lower middle, away from the picture, the names and the thumbnail.
    void tapRow(int row)
    {
        window->layoutIfNeeded();
        auto table = screen->tableView();
        const QRectF rect = table->rectForRowAtIndexPath({0, row});
        tapRowInWindow(*table, {0, row}, QPointF(rect.width() / 2, rect.height() - 4));
        advance(0.5);
    }
    void tapSegment(int type)
    {
        window->render();
        tapInWindow(*screen->segmentButton(type));
    }
    // Back in the bar, to the screen below, once it has slid in.
    void goBack()
    {
        window->render();
        ASSERT_TRUE(navigation->navigationBar().backButton());
        tapInWindow(*navigation->navigationBar().backButton());
        advance(1);
        window->render();
    }
    // The direct-message row the list shows at row, when it shows one there.
    std::shared_ptr<DirectMessageActivityCellView> messageRow(int row)
    {
        auto cell = screen->tableView()->cellForRowAtIndexPath({0, row});
        return cell ? std::dynamic_pointer_cast<DirectMessageActivityCellView>(cell->contentView().viewWithTag(1)) : nullptr;
    }
    // Load More at the foot of the list, scrolled into sight and tapped.
    void tapLoadMore()
    {
        const auto& table = screen->tableView();
        window->layoutIfNeeded();
        auto more = table->loadMoreView();
        ASSERT_TRUE(more && !more->isHidden());
        if (table->contentOffset().y() + table->bounds().height() < more->frame().bottom())
            dragScrollTo(*table, table->maximumContentOffset(), [this](double s) { advance(s); });
        window->render();
        tapInWindow(*more);
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<ActivityController> screen;
    std::shared_ptr<kit::NavigationController> navigation;
    QStringList opened;
    std::function<void()> findFriendsFinished;
};

TEST_F(ActivityControllerTest, MeListsPersonalEntriesRecordsTheLastIdsAndOpensWhatATapNames)
{
    service.route("activity_personal", {200, R"({"acts": [
        {"id": 31, "kinda": 2, "actor": {"id": "42", "name": "Ada"}, "xml": "<comment><user id='42'>Ada</user> started following you</comment>"},
        {"id": 30, "kinda": 77, "actor": {"id": "43", "name": "Bo"}, "xml": "<comment>something new happened</comment>"},
        {"id": 29, "kinda": 3, "actor": {"id": "44", "name": "Cy"}, "xml": "<comment><user id='44'>Cy</user> liked your cine</comment>",
         "kelmora": {"id": "c9", "user": {"id": "99", "name": "Me"}, "created_at": "2013-05-01T17:03:12+0000", "path": "p.mov", "width": 480, "height": 360}}],
        "activity_min": 29})"});
    interfaceState->setActivitiesBadgeCount(4);
    show();
    EXPECT_EQ(interfaceState->activitiesBadgeCount(), 0) << "appearing clears the activity badge";
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 3; }));
    EXPECT_EQ(interfaceState->activitiesLastId(), "31");
    EXPECT_EQ(interfaceState->cachedActivities().size(), 3);
    EXPECT_EQ(trackedEvents.back().name, "DisplayedActivities");
    EXPECT_EQ(trackedEvents.back().properties.value("numActivities").toInt(), 3);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("ActivityController.png")));

    tapRow(0);
    EXPECT_EQ(opened, QStringList({"user 42 activity"}));
    EXPECT_EQ(trackedEvents.back().properties.value("activityKind").toString(), "follow");
    tapRow(2);
    EXPECT_EQ(opened.size(), 1) << "nothing more is pushed while a push is under way";

    // Leaving after seeing Me records the newest personal id as seen; the screen over it goes back by "H".
    navigation->pushViewController(kit::ViewController::make(), false);
    window->render();
    EXPECT_EQ(interfaceState->lastPersonalActivitySeen(), "31");
    auto back = std::dynamic_pointer_cast<kit::Button>(navigation->navigationBar().backButton());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->currentTitle(), "H");
    goBack();
    EXPECT_FALSE(screen->pushingController());
    tapRow(2);
    EXPECT_EQ(opened.last(), "cines 1");

    // Paging asks for the entries older than activity_min.
    service.route("activity_personal", {200, R"({"acts": [{"id": 28}]})"});
    tapLoadMore();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 4; }));
    EXPECT_EQ(service.requests("activity_personal").last().fields.value("upto_id"), "29");
}

TEST_F(ActivityControllerTest, ATapOnAFollowOrLikeRowOpensThePersonOrTheCine)
{
    service.route("activity_personal", {200, R"({"acts": [
        {"id": 31, "kinda": 2, "actor": {"id": "42", "name": "Ada"}, "xml": "<comment><user id='42'>Ada</user> started following you</comment>"},
        {"id": 29, "kinda": 3, "actor": {"id": "44", "name": "Cy"}, "xml": "<comment><user id='44'>Cy</user> liked your cine</comment>",
         "kelmora": {"id": "c9", "user": {"id": "99", "name": "Me"}, "created_at": "2013-05-01T17:03:12+0000", "path": "p.mov", "width": 480, "height": 360}}],
        "activity_min": 29})"});
    show();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 2; }));
    window->layoutIfNeeded();
    window->render();
    tapRow(0);
    EXPECT_EQ(opened, QStringList({"user 42 activity"}));
    navigation->pushViewController(kit::ViewController::make(), false);   // coming back lets the next tap push
    goBack();
    tapRow(1);
    EXPECT_EQ(opened.value(1), "cines 1");
}

// An entry's text takes a tap where it is drawn: outside its links it opens the entry's own cine, and does nothing
// for an entry without one. Beside the text the tap selects the row, which opens the person or the cines.
TEST_F(ActivityControllerTest, AnEntrysTextTakesTapsOnlyWhereItIsDrawnAndBesideItTheRowIsSelected)
{
    const QString cine = R"({"id": "%1", "user": {"id": "99", "name": "Me"}, "created_at": "2013-05-01T17:03:12+0000", "path": "p.mov", "width": 480, "height": 360})";
    service.route("activity_personal", {200, QStringLiteral(R"({"acts": [
        {"id": 31, "kinda": 2, "actor": {"id": "42", "name": "Ada"}, "xml": "<comment><user id='42'>Ada</user> followed you</comment>"},
        {"id": 30, "kinda": 3, "actor": {"id": "44", "name": "Cy"}, "xml": "<comment><user id='44'>Cy</user> liked it</comment>", "kelmora": %1},
        {"id": 29, "kinda": 3, "actor": {"id": "45", "name": "Di"}, "xml": "<comment><user id='45'>Di</user> liked two</comment>",
         "acts": [{"kelmora": %2}, {"kelmora": %3}]}],
        "activity_min": 29})").arg(cine.arg("c9"), cine.arg("c7"), cine.arg("c8")).toUtf8()});
    show();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 3; }));
    window->layoutIfNeeded();
    window->render();
    const auto label = [&](int row) -> kit::AttributedLabel* {
        auto cell = screen->tableView()->cellForRowAtIndexPath({0, row});
        auto view = cell ? std::dynamic_pointer_cast<ActivityModelCellView>(cell->contentView().viewWithTag(1)) : nullptr;
        return view ? view->commentLabel() : nullptr;
    };
    // A point on the first line of the text (the label's own), at the middle of its character `index`, or `past`
    // points after its end.
    const auto pointOnText = [&](int row, int index, double past = 0) {
        kit::AttributedLabel& text = *label(row);
        const QFontMetricsF metrics(text.font());
        const double x = past > 0 ? metrics.horizontalAdvance(text.text()) + past
                                  : metrics.horizontalAdvance(text.text().left(index)) + metrics.horizontalAdvance(text.text().at(index)) / 2;
        return QPointF(x, metrics.height() / 2);
    };
    const auto comeBack = [&] {
        navigation->pushViewController(kit::ViewController::make(), false);
        goBack();
    };
    struct Case { const char* what; int row; int index; double past; const char* opens; };
    const Case cases[] = {
        {"a follow's text", 0, 6, 0, nullptr},
        {"beside a follow's text", 0, 0, 20, "user 42 activity"},
        {"a like's text, the entry's own cine", 1, 5, 0, "cines 1"},
        {"a text whose cines come from its acts", 2, 5, 0, nullptr},
        {"beside that text", 2, 0, 20, "cines 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(label(c.row));
        ASSERT_LT(QFontMetricsF(label(c.row)->font()).horizontalAdvance(label(c.row)->text()) + c.past, label(c.row)->bounds().width())
            << "the point is not inside the text's frame";
        opened.clear();
        // On the text the label takes the finger; beside it the row does.
        const QPointF at = pointOnText(c.row, c.index, c.past);
        if (c.past > 0) {
            auto cell = screen->tableView()->cellForRowAtIndexPath({0, c.row});
            ASSERT_TRUE(cell);
            tapInside(*cell, label(c.row)->convertPointToView(at, cell.get()));
        } else {
            tapInside(*label(c.row), at);
        }
        advance(0.5);
        EXPECT_EQ(opened, c.opens ? QStringList({c.opens}) : QStringList()) << opened.join(", ").toStdString();
        comeBack();
    }
}

TEST_F(ActivityControllerTest, MessagesClearTheirBadgeAndOpenTheConversation)
{
    service.route("activity_personal", {200, R"({"acts": [{"id": 1, "xml": "<comment>x</comment>"}]})"});
    service.route("getMessages", {200, R"({"direct_messages": [
        {"user_id": "5", "user": {"id": "5", "name": "Bo"}, "created_at": "2013-05-01T17:03:12+0000", "commentString": "hey", "id": 12}]})"});
    QByteArray thread = R"({"comments": [)";
    for (int i = 1; i <= 12; ++i)
        thread += QStringLiteral(R"(%1{"user_id": "5", "id": %2, "created_at": "2013-05-01T17:03:12+0000", "commentString": "message %2 %3"})")
                      .arg(i > 1 ? "," : "")
                      .arg(i)
                      .arg(QString("with a few more words ").repeated(5))
                      .toUtf8();
    service.route("getDialog", {200, thread + "]}"});
    interfaceState->setActivitiesPrivateMessagesBadgeCount(10);
    show();
    ASSERT_TRUE(screen->messagesBadge());
    EXPECT_EQ(screen->messagesBadge()->text(), "9+") << "from 10 on";
    interfaceState->setActivitiesPrivateMessagesBadgeCount(9);
    EXPECT_EQ(interfaceState->activitiesPrivateMessagesBadgeCountStr(), "9");

    tapSegment(ActivitySourcePrivateMessages);
    EXPECT_FALSE(screen->messagesBadge());
    EXPECT_EQ(interfaceState->activitiesPrivateMessagesBadgeCount(), 0);
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1; }));
    EXPECT_EQ(interfaceState->activitiesPrivateMessagesLastId(), "12");
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("ActivityMessages.png")));

    tapRow(0);
    window->render();
    auto* conversation = dynamic_cast<CommentsController*>(navigation->topViewController());
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->dataSource()->otherUser()->objectId(), "5");
    EXPECT_TRUE(runUntil([&] { return conversation->dataSource()->comments().has_value(); })) << "the thread is fetched";
    EXPECT_EQ(interfaceState->lastDirectMessageSeen(), "12") << "the messages were seen when the screen was left";
    EXPECT_EQ(conversation->keyboardHeaderView()->placeHolderText(), "Write a comment") << "the activity sets no field text";
    EXPECT_EQ(conversation->title(), "Messages");
    EXPECT_EQ(conversation->keyboardHeaderView()->layoutState(), KeyboardHeaderLayoutIdle) << "opened to read, not to write";
    ASSERT_TRUE(runUntil([&] { return conversation->shownComments().size() == 12; }));
    window->render();
    const auto& list = conversation->tableView();
    // Opened to read, it starts at the head of the thread.
    const QRectF oldest = list->convertRectToView(list->rectForRowAtIndexPath({0, 0}), nullptr);
    const QRectF shown = list->convertRectToView(list->bounds(), nullptr);
    EXPECT_TRUE(shown.contains(oldest));
    EXPECT_EQ(list->contentOffset().y(), 0);
}

TEST_F(ActivityControllerTest, AnEmptyListOffersFindFriendsAndAFailureShowsRetry)
{
    service.route("activity_personal", {200, R"({"acts": []})"});
    show();
    ASSERT_TRUE(runUntil([&] { return screen->sectionIds() == std::vector<int>({0, ActivityController::SectionEmpty}); }));
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("ActivityEmpty.png")));
    auto find = buttonShowing(screen->tableView(), kit::Image::named(QStringLiteral("BtnFindActivity.png")));
    ASSERT_TRUE(find);
    tapInWindow(*find);
    EXPECT_EQ(opened, QStringList({"find friends"}));

    service.route("activity_social", {500, "{}"});
    tapSegment(ActivitySourceSocial);
    ASSERT_TRUE(runUntil([&] { return screen->hadError(); }));
    advance(0.2);
    EXPECT_EQ(screen->sectionIds(), std::vector<int>({0, ActivityController::SectionError}));
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("ActivityError.png")));

    service.route("activity_social", {200, R"({"acts": [{"id": 3, "xml": "<comment>a friend did something</comment>"}]})"});
    ASSERT_TRUE(screen->currentErrorView());
    tapInWindow(screen->currentErrorView()->retryButton());
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1; }));
    EXPECT_TRUE(screen->hadError()) << "a list other than Me cleared the failure";

    // Only a personal list with entries clears it.
    service.route("activity_personal", {200, R"({"acts": [{"id": 4, "xml": "<comment>something for you</comment>"}]})"});
    window->render();
    const kit::View& me = *screen->segmentButton(ActivitySourcePersonal);
    tapInWindow(me);
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1 && service.pending("activity_personal") == 0; }));
    processEvents();
    EXPECT_FALSE(screen->hadError());
}

// A list the service refuses to load (too many requests from the address, or unable to answer) shows the error view
// with its Retry, never the empty view that says the user has no activity; and nothing asks again by itself.
TEST_F(ActivityControllerTest, AListTheServiceRefusesShowsTheErrorViewNotTheEmptyOneAndAsksNoMoreByItself)
{
    const char* calls[] = {"activity_personal", "activity_social", "getMessages"};
    const int segments[] = {ActivitySourcePersonal, ActivitySourceSocial, ActivitySourcePrivateMessages};
    for (const FakeReply& refusal : {FakeReply{429, R"({"error": "too many requests in progress from your address"})"},
                                     FakeReply{503, R"({"error": "the service is busy"})"}}) {
        SCOPED_TRACE(refusal.status);
        for (const char* call : calls)
            service.route(call, refusal);
        show();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(calls[i]);
            if (i > 0)
                tapSegment(segments[i]);
            ASSERT_TRUE(runUntil([&] { return service.requests(calls[i]).size() >= 1 && service.pending(calls[i]) == 0; }));
            ASSERT_TRUE(settle());
            advance(1.1);
            processEvents();
            window->render();
            EXPECT_TRUE(screen->hadError());
            EXPECT_EQ(screen->sectionIds(), std::vector<int>({0, ActivityController::SectionError}));
            EXPECT_TRUE(screen->currentErrorView());
        }
        std::vector<size_t> asked;
        for (const char* call : calls)
            asked.push_back(service.requests(call).size());
        ASSERT_TRUE(settleFor(60));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(service.requests(calls[i]).size(), asked[size_t(i)]) << calls[i] << " was asked again by itself";
        window->setRootViewController(nullptr);
        navigation.reset();
        screen.reset();
        service.clearRequests();
    }
}

// A failed list stays failed under a page opened over it: when the page closes, which loads nothing, the error view
// is back in place of the list (the cached entries included) with its Retry, and Retry loads the list.
TEST_F(ActivityControllerTest, AFailedListKeepsItsErrorViewAndRetryUnderAPageOpenedAndClosedOverIt)
{
    const auto errorView = [this]() -> std::shared_ptr<ErrorView> {
        std::function<std::shared_ptr<ErrorView>(const std::shared_ptr<kit::View>&)> find = [&](const auto& view) {
            if (auto found = std::dynamic_pointer_cast<ErrorView>(view))
                return found;
            for (const auto& sub : view->subviews()) {
                if (auto found = find(sub))
                    return found;
            }
            return std::shared_ptr<ErrorView>();
        };
        return find(screen->tableView());
    };
    const struct {
        const char* name;
        std::function<void(kit::NavigationController&, kit::Window&)> openAndClose;
    } cases[] = {
        {"a page presented", [](kit::NavigationController& navigation, kit::Window& window) {
             navigation.presentViewController(kit::ViewController::make(), false);
             window.render();
             navigation.dismissViewController(false);
         }},
        {"a screen pushed", [this](kit::NavigationController& navigation, kit::Window&) {
             navigation.pushViewController(kit::ViewController::make(), false);
             goBack();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        interfaceState->setCachedActivities(QJsonArray{QJsonObject{{"id", 30}, {"xml", "<comment>seen before</comment>"}}});
        service.route("activity_personal", {500, "{}"});
        show();
        ASSERT_TRUE(runUntil([&] { return screen->hadError(); }));
        advance(0.2);
        ASSERT_EQ(screen->sectionIds(), std::vector<int>({0, ActivityController::SectionError}));

        const int loads = int(service.requests("activity_personal").size());
        c.openAndClose(*navigation, *window);
        window->render();
        EXPECT_EQ(service.requests("activity_personal").size(), loads) << "closing the page loaded the list";
        EXPECT_EQ(screen->sectionIds(), std::vector<int>({0, ActivityController::SectionError})) << "the error view is gone";
        EXPECT_TRUE(screen->rows().empty()) << "the cached list shows in place of the error view";
        auto error = errorView();
        ASSERT_TRUE(error) << "a bare table";
        kit::Button& retry = error->retryButton();
        EXPECT_EQ(retry.alpha(), 1);
        EXPECT_TRUE(window->renderToFile(renderPath("ActivityErrorAfterPage.png")));

        service.route("activity_personal", {200, R"({"acts": [{"id": 31, "xml": "<comment>something for you</comment>"}]})"});
        tapInWindow(retry);
        ASSERT_TRUE(waitForRequests("activity_personal", loads + 1)) << "Retry took no tap";
        ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1 && service.pending("activity_personal") == 0; }));
        processEvents();
        EXPECT_EQ(screen->sectionIds(), std::vector<int>({0}));
        window->setRootViewController(nullptr);
    }
}

TEST_F(ActivityControllerTest, TheActivityTabShowsThisScreenAndTheBadgePollUsesItsParser)
{
    RootScreens screens;
    MivoConnectConversationScreens(screens);
    ASSERT_TRUE(screens.activity);
    auto tab = screens.activity();
    ASSERT_TRUE(dynamic_cast<ActivityController*>(tab.get()));
    service.route("activity_personal", FakeReply::hold(200, R"({"acts": []})"));
    screens.refreshActivity(*tab);
    EXPECT_TRUE(waitForRequests("activity_personal", 1));
    service.release();
    EXPECT_TRUE(runUntil([&] { return static_cast<ActivityController&>(*tab).dataSource()->state() == 0; }));

    // The poll keeps what the screen can show: an incomplete direct message is dropped.
    interfaceState->setActivitiesLastId(QStringLiteral("5"));
    service.route("activity_personal", {200, R"({"acts": [{"id": 7}, {"id": 6}, {"id": 5}]})"});
    interfaceState->setCachedActivities(QJsonArray {QJsonObject {{"id", 5}, {"kinda", 2}}});
    interfaceState->updateActivitiesCount();
    EXPECT_TRUE(runUntil([&] { return interfaceState->activitiesLastId() == "7"; }));
    EXPECT_EQ(interfaceState->activitiesBadgeCount(), 2);
    EXPECT_EQ(interfaceState->cachedActivities().size(), 3);
    InterfaceState::setActivitiesParser({});
}

TEST_F(ActivityControllerTest, ThePullViewSaysWhichListIsLoading)
{
    for (const char* call : {"activity_personal", "activity_social", "getMessages"})
        service.route(call, FakeReply::hold(200, "{}"));
    show();
    window->render();
    const auto pull = screen->tableView()->pullToRefreshView();
    ASSERT_TRUE(pull);
    // The text on the pull view as it is drawn.
    const auto shownTexts = [&] {
        QStringList texts;
        for (const auto& subview : pull->subviews()) {
            if (auto label = std::dynamic_pointer_cast<kit::Label>(subview); label && !label->isHidden() && label->alpha() > 0)
                texts << label->text();
        }
        return texts;
    };
    const struct {
        int segment;
        const char* text;
    } cases[] = {
        {ActivitySourceSocial, "Loading friends' activities..."},
        {ActivitySourcePrivateMessages, "Loading private messages"},
        {ActivitySourcePersonal, "Loading activities..."},
    };
    ASSERT_TRUE(pull->isRefreshing()) << "the first page of Me loads";
    EXPECT_TRUE(shownTexts().contains("Loading activities...")) << shownTexts().join('|').toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto& button = *screen->segmentButton(c.segment);
        tapInWindow(button);
        window->render();
        ASSERT_TRUE(pull->isRefreshing());
        EXPECT_TRUE(shownTexts().contains(c.text)) << shownTexts().join('|').toStdString();
    }
}

TEST_F(ActivityControllerTest, APrivateCineOpensItsConversationWithTheCineOnTopOnceTheFreshCineArrives)
{
    service.route("activity_personal", {200, R"({"acts": [{"id": 1, "xml": "<comment>x</comment>"}]})"});
    service.route("getMessages", {200, R"({"direct_messages": [{"kelmora": {"id": "77", "user": {"id": "6", "name": "Cy"},
        "created_at": "2013-05-01T17:03:12+0000", "path": "p.mov", "width": 480, "height": 360}, "actor": {"id": "6", "name": "Cy"}}]})"});
    service.route("show", FakeReply::hold(200, R"({"kelmora": {"id": "77", "user": {"id": "6", "name": "Cy"},
        "created_at": "2013-05-01T17:03:12+0000", "path": "p.mov", "width": 480, "height": 360, "comments": []}})"));
    show();
    tapSegment(ActivitySourcePrivateMessages);
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1; }));
    tapRow(0);
    window->render();
    auto* conversation = dynamic_cast<CommentsController*>(navigation->topViewController());
    ASSERT_TRUE(conversation);
    EXPECT_TRUE(conversation->shouldPopAfterCommenting());
    EXPECT_EQ(conversation->rezuraviziz()->objectId(), "77");
    EXPECT_EQ(conversation->mode(), CommentsControllerModePrivateCine);
    EXPECT_FALSE(conversation->hasPrivateCineSection()) << "the cine shows before the fresh cine's list";
    EXPECT_EQ(conversation->tableView()->numberOfSections(), 1);

    ASSERT_TRUE(waitForRequests("show", 1));
    service.release("show");
    ASSERT_TRUE(runUntil([&] { return !appData->isUpdatingRezuraviziz(conversation->rezuraviziz()); }));
    processEvents();
    window->render();
    EXPECT_TRUE(conversation->hasPrivateCineSection());
    ASSERT_EQ(conversation->tableView()->numberOfSections(), 2);
    EXPECT_EQ(conversation->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_GT(conversation->tableView()->rectForRowAtIndexPath({0, 0}).height(), 26);
    auto head = std::dynamic_pointer_cast<PrivateCineCellView>(
        conversation->tableView()->cellForRowAtIndexPath({0, 0})->contentView().viewWithTag(1));
    ASSERT_TRUE(head && head->playerView());
    EXPECT_EQ(head->playerView()->rezuraviziz(), conversation->rezuraviziz()) << "the player plays the cine as it was before";
    advance(1);   // the push animation ends
    EXPECT_TRUE(window->renderToFile(renderPath("PrivateCineConversation.png")));
}

// A message that sends a cine is drawn as its sender sharing a private cine, the cine's thumbnail framed at the
// right. A finger on the thumbnail, or on the text beside the sender's name, opens the cine at the head of its
// conversation.
TEST_F(ActivityControllerTest, AMessageThatSendsACineSaysSoShowsItsThumbnailAndATapOpensTheCine)
{
    service.route("thumbs/c77", {200, solidPng(Qt::blue), "image/png"});
    service.route("activity_personal", {200, R"({"acts": []})"});
    service.route("getMessages", {200, QStringLiteral(R"({"direct_messages": [{"kelmora": {"id": "77", "user": {"id": "6", "name": "Cy"},
        "created_at": "2013-05-01T17:03:12+0000", "path": "p.mov", "width": 480, "height": 360, "thumb_url": "%1/thumbs/c77"},
        "actor": {"id": "6", "name": "Cy"}, "id": "12"}]})").arg(service.baseUrl()).toUtf8()});
    show();
    tapSegment(ActivitySourcePrivateMessages);
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1; }));
    window->layoutIfNeeded();
    const auto message = [&] { return messageRow(0); };
    ASSERT_TRUE(message());
    EXPECT_EQ(message()->commentLabel()->text(), "Cy shared a private cine");
    const auto thumbnailColour = [&] {
        const QImage image = message()->cineThumbnail()->image().image();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    ASSERT_TRUE(runUntil([&] { return thumbnailColour() == QColor(Qt::blue); })) << "the cine's thumbnail is not drawn";
    ASSERT_FALSE(message()->cineThumbnail()->isHidden());
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("ActivityPrivateCineMessage.png")));

    const auto expectCineOpened = [&](const char* by) {
        SCOPED_TRACE(by);
        advance(0.5);
        auto* conversation = dynamic_cast<CommentsController*>(navigation->topViewController());
        ASSERT_TRUE(conversation) << "the tap opened nothing";
        EXPECT_EQ(conversation->mode(), CommentsControllerModePrivateCine);
        ASSERT_TRUE(conversation->rezuraviziz());
        EXPECT_EQ(conversation->rezuraviziz()->objectId(), "77");
        goBack();
        ASSERT_EQ(navigation->topViewController(), screen.get());
    };
    tapInWindow(*message()->cineThumbnail());
    ASSERT_NO_FATAL_FAILURE(expectCineOpened("the thumbnail"));

    // The text beside the name: "shared a private cine" carries no link of its own.
    window->layoutIfNeeded();
    const auto& label = *message()->commentLabel();
    const QPointF onText(label.bounds().width() * 0.55, std::min(label.bounds().height() / 2, 9.0));
    ASSERT_FALSE(label.linkAtPoint(onText)) << "the point is on the sender's name";
    // The label passes a tap off its links to the row behind it.
    tapWindowPoint(label.convertPointToView(onText, nullptr), *message());
    ASSERT_NO_FATAL_FAILURE(expectCineOpened("the text"));
}

namespace {

// The first button under view whose image is image.
std::shared_ptr<kit::Button> buttonShowing(const std::shared_ptr<kit::View>& view, const kit::Image& image)
{
    if (auto button = std::dynamic_pointer_cast<kit::Button>(view); button && button->currentImage() == image)
        return button;
    for (const auto& sub : view->subviews()) {
        if (auto found = buttonShowing(sub, image))
            return found;
    }
    return nullptr;
}

kit::Image toggleLook(const QString& name)
{
    const kit::Image image = kit::Image::named(name);
    const double cap = image.size().height() / 2 - 1;
    return image.resizable(kit::EdgeInsets{cap, 5, cap, 5});
}

}

TEST_F(ActivityControllerTest, SegmentsAndTheEmptyListShowTheirImagesAndAnswerTaps)
{
    ConversationLinkHooks hooks = MivoGetConversationLinkHooks();
    hooks.inviteFriends = [this](kit::ViewController&) { opened << "invite friends"; };
    MivoSetConversationLinkHooks(hooks);
    service.route("activity_personal", {200, R"({"acts": []})"});
    service.route("activity_social", {200, R"({"acts": []})"});
    show();
    ASSERT_TRUE(runUntil([&] { return screen->sectionIds() == std::vector<int>({0, ActivityController::SectionEmpty}); }));
    window->render();
    const auto tap = [&](const kit::View& view) {
        tapInWindow(view);
        window->render();
    };

    // The empty list's buttons are their images, at the images' size, the invite button 10 points under the other.
    const kit::Image findImage = kit::Image::named(QStringLiteral("BtnFindActivity.png"));
    const kit::Image inviteImage = kit::Image::named(QStringLiteral("BtnInviteActivity.png"));
    ASSERT_FALSE(findImage.isNull());
    ASSERT_FALSE(inviteImage.isNull());
    auto find = buttonShowing(screen->tableView(), findImage);
    auto invite = buttonShowing(screen->tableView(), inviteImage);
    ASSERT_TRUE(find && invite);
    EXPECT_EQ(find->frame().size(), findImage.size());
    EXPECT_EQ(invite->frame().size(), inviteImage.size());
    EXPECT_DOUBLE_EQ(invite->frame().top(), find->frame().bottom() + 10);
    EXPECT_DOUBLE_EQ(invite->frame().center().x(), find->frame().center().x());
    tap(*find);
    tap(*invite);
    EXPECT_EQ(opened, QStringList({"find friends", "invite friends"}));

    // Each segment shows its toggle image, the selected one the active image; a tap moves the selection and a
    // tap on the selected segment does nothing.
    const kit::Image active = toggleLook(QStringLiteral("ToolbarAssets/BtnToggleLeftActive.png"));
    const QString normal[] = {QStringLiteral("ToolbarAssets/BtnToggleLeft.png"), QStringLiteral("ToolbarAssets/BtnToggleCenter.png"),
                              QStringLiteral("ToolbarAssets/BtnToggleRight.png")};
    const auto expectLook = [&](int selected) {
        for (int type : {0, 1, 2}) {
            const kit::Button& button = *screen->segmentButton(type);
            const kit::Image wanted = type == selected ? active : toggleLook(normal[type]);
            ASSERT_FALSE(wanted.isNull());
            EXPECT_EQ(button.currentBackgroundImage(), wanted) << type;
            EXPECT_EQ(button.isEnabled(), type != selected) << type;
        }
    };
    expectLook(ActivitySourcePersonal);
    tap(*screen->segmentButton(ActivitySourceSocial));
    EXPECT_EQ(screen->selectedType(), ActivitySourceSocial);
    expectLook(ActivitySourceSocial);
    tap(*screen->segmentButton(ActivitySourceSocial));
    EXPECT_EQ(screen->selectedType(), ActivitySourceSocial);
    ASSERT_TRUE(runUntil([&] { return screen->sectionIds() == std::vector<int>({0, ActivityController::SectionEmpty}); }));
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("ActivitySegments.png")));
}

TEST_F(ActivityControllerTest, TheEmptyViewStaysWhenTheScreenComesBackAndTheListReloadsAfterFindFriends)
{
    service.route("activity_personal", {200, R"({"acts": []})"});
    show();
    ASSERT_TRUE(runUntil([&] { return screen->sectionIds() == std::vector<int>({0, ActivityController::SectionEmpty}); }));
    window->render();
    const kit::Image findImage = kit::Image::named(QStringLiteral("BtnFindActivity.png"));
    auto find = buttonShowing(screen->tableView(), findImage);
    ASSERT_TRUE(find);
    tapInWindow(*find);
    ASSERT_EQ(opened, QStringList({"find friends"}));

    // The flow's screen goes over this one and the user comes back without finishing it.
    navigation->pushViewController(kit::ViewController::make(), false);
    goBack();
    EXPECT_EQ(screen->sectionIds(), std::vector<int>({0, ActivityController::SectionEmpty})) << "a bare table under Load more";
    EXPECT_TRUE(buttonShowing(screen->tableView(), findImage)) << "the find-friends button went away";

    // Finishing the flow loads the list again, and what the new friends did shows.
    ASSERT_TRUE(findFriendsFinished);
    service.route("activity_personal", {200, R"({"acts": [
        {"id": 31, "kinda": 2, "actor": {"id": "42", "name": "Ada"}, "xml": "<comment><user id='42'>Ada</user> started following you</comment>"}]})"});
    findFriendsFinished();
    ASSERT_TRUE(waitForRequests("activity_personal", 2)) << "the list is not loaded again after the flow";
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1; }));
    EXPECT_EQ(screen->sectionIds(), std::vector<int>({0}));

    // A list that empties again shows the empty view again.
    service.route("activity_personal", {200, R"({"acts": []})"});
    screen->refreshSelf();
    ASSERT_TRUE(runUntil([&] { return screen->sectionIds() == std::vector<int>({0, ActivityController::SectionEmpty}); }));
}

TEST_F(ActivityControllerTest, MessagesSwitchedToAndLeftLoseTheirMarksAndPrivateCinesGoByTheirMessageIds)
{
    // The service numbers messages apart from cines: the newest message carries cine 8, an older one cine 3.
    const QString cine = QStringLiteral(R"({"id": "%1", "user": {"id": "44", "name": "Cy"}, "created_at": "2013-05-01T17:03:12+0000",
        "path": "p.mov", "width": 480, "height": 360})");
    service.route("activity_personal", {200, R"({"acts": [{"id": 1, "xml": "<comment>x</comment>"}]})"});
    service.route("getMessages", {200, QStringLiteral(R"({"direct_messages": [
        {"kelmora": %1, "actor": {"id": "44", "name": "Cy"}, "id": "11", "created_at": "2013-05-01T17:03:12+0000"},
        {"user_id": "5", "user": {"id": "5", "name": "Bo"}, "created_at": "2013-05-01T17:03:12+0000", "commentString": "hey", "id": 10},
        {"kelmora": %2, "actor": {"id": "44", "name": "Cy"}, "id": "9", "created_at": "2013-05-01T17:03:12+0000"}]})")
                                         .arg(cine.arg("8"), cine.arg("3"))
                                         .toUtf8()});
    interfaceState->setLastDirectMessageSeen(QStringLiteral("7"));
    show();
    window->render();
    tapSegment(ActivitySourcePrivateMessages);
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 3; }));
    window->render();
    const auto dot = [&](int row) {
        auto cell = screen->tableView()->cellForRowAtIndexPath({0, row});
        auto view = cell ? std::dynamic_pointer_cast<DirectMessageActivityCellView>(cell->contentView().viewWithTag(1)) : nullptr;
        return view && view->badge() && !view->badge()->isHidden();
    };
    EXPECT_TRUE(dot(0) && dot(1) && dot(2)) << "all three came after the last message seen";

    // The messages count as seen once the screen has appeared on them and is left: switched to, they are not yet.
    const auto leaveAndComeBack = [&] {
        navigation->pushViewController(kit::ViewController::make(), false);
        window->render();
        const QString seen = interfaceState->lastDirectMessageSeen();
        goBack();
        return seen;
    };
    EXPECT_EQ(leaveAndComeBack(), "7");
    EXPECT_TRUE(dot(0) && dot(1) && dot(2));
    EXPECT_EQ(leaveAndComeBack(), "11");
    EXPECT_FALSE(dot(0));
    EXPECT_FALSE(dot(1)) << "a message seen is still marked unread";
    EXPECT_FALSE(dot(2));

    // The next page starts below the oldest message, not below the id of its cine.
    tapLoadMore();
    ASSERT_TRUE(waitForRequests("getMessages", 2));
    EXPECT_EQ(service.requests("getMessages").last().fields.value("uptoId"), "9");
}

// The dot follows the last message seen in the list alone: a message newer than the list, though its conversation
// showed it, is marked when the list is read again, as another sender's is.
TEST_F(ActivityControllerTest, TheUnreadDotFollowsTheLastMessageSeenInTheListAlone)
{
    const auto message = [](const char* from, const char* name, int id) {
        return QStringLiteral(R"({"user_id": "%1", "user": {"id": "%1", "name": "%2"}, "created_at": "2013-05-01T17:03:12+0000",
            "commentString": "note %3", "id": %3})")
            .arg(QLatin1String(from), QLatin1String(name))
            .arg(id);
    };
    const auto messages = [](const QStringList& list) { return ("{\"direct_messages\": [" + list.join(',') + "]}").toUtf8(); };
    service.route("activity_personal", {200, R"({"acts": []})"});
    service.route("getMessages", {200, messages({message("5", "Bo", 10)})});
    // Bo's thread holds a message newer than the list: it came after the list was read.
    service.route("getDialog", {200, R"({"comments": [
        {"user_id": "5", "id": 10, "created_at": "2013-05-01T17:03:12+0000", "commentString": "note 10"},
        {"user_id": "5", "id": 12, "created_at": "2013-05-01T17:04:12+0000", "commentString": "note 12"}]})"});
    interfaceState->setLastDirectMessageSeen(QStringLiteral("9"));
    show();
    tapSegment(ActivitySourcePrivateMessages);
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1; }));
    window->render();
    tapRowInWindow(*screen->tableView(), {0, 0});
    advance(1);
    auto* conversation = dynamic_cast<CommentsController*>(navigation->topViewController());
    ASSERT_TRUE(conversation) << "a tap on the message opens no conversation";
    ASSERT_TRUE(runUntil([&] { return conversation->shownComments().size() == 2; }));
    window->layoutIfNeeded();
    auto back = navigation->navigationBar().backButton();
    ASSERT_TRUE(back);
    tapInWindow(*back);
    advance(1);
    processEvents();
    ASSERT_EQ(navigation->topViewController(), screen.get()) << "the back button does not come back to the list";

    // The list read again, as the tab does when selected: Bo's messages were read in the thread, Cy's was not.
    service.route("getMessages", {200, messages({message("6", "Cy", 13), message("5", "Bo", 12), message("5", "Bo", 10)})});
    screen->refreshSelf();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 3; }));
    window->render();
    const auto dot = [&](int row) {
        auto cell = screen->tableView()->cellForRowAtIndexPath({0, row});
        auto view = cell ? std::dynamic_pointer_cast<DirectMessageActivityCellView>(cell->contentView().viewWithTag(1)) : nullptr;
        return view && view->badge() && !view->badge()->isHidden();
    };
    ASSERT_LE(interfaceState->lastDirectMessageSeen().toLongLong(), 10);
    EXPECT_TRUE(dot(0)) << "another sender's message newer than the last seen is not marked";
    EXPECT_TRUE(dot(1)) << "a message newer than the last seen is not marked because its conversation showed it";
}

TEST_F(ActivityControllerTest, AFollowBackThatDoesNotGoThroughIsOfferedAgainWithoutAWord)
{
    service.route("activity_personal", {200, R"({"acts": [
        {"id": 31, "kinda": 2, "actor": {"id": "42", "name": "Ada"}, "xml": "<comment><user id='42'>Ada</user> started following you</comment>"}],
        "activity_min": 31})"});
    show();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1; }));
    window->layoutIfNeeded();
    window->render();
    const auto row = [&] {
        auto cell = screen->tableView()->cellForRowAtIndexPath({0, 0});
        return cell ? std::dynamic_pointer_cast<ActivityModelCellView>(cell->contentView().viewWithTag(1)) : nullptr;
    };
    const auto offered = [&] {
        auto view = row();
        return view && !view->followLabel()->isHidden() && view->followLabel()->alpha() == 1;
    };
    ASSERT_TRUE(offered());
    const auto tapFollowBack = [&] {
        const kit::Label& label = *row()->followLabel();
        tapInWindow(label);
    };

    // The follow-back does not go through, refused (Ada has blocked the user since she followed) or failed: the row
    // offers it again, as it stands for a follow that was not made, and nothing else is said.
    const FakeReply failures[] = {{403, R"({"error": "this user has blocked you"})"}, {500, ""}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.status);
        const int before = service.requests("follow").size();
        service.route("follow", failure);
        tapFollowBack();
        EXPECT_EQ(row()->followLabel()->alpha(), 0) << "the tap took the offer away";
        ASSERT_TRUE(waitForRequests("follow", before + 1));
        ASSERT_TRUE(runUntil([&] { window->render(); return offered(); })) << "the row stands for a follow that did not happen";
        advance(HelpLabel::showDelay + 0.1);
        EXPECT_EQ(helpLabelTexts(*window), "");
        EXPECT_TRUE(alerts->shown.empty());
    }
}

TEST_F(ActivityControllerTest, TheListFitsTheSpaceUnderTheBarItIsShownIn)
{
    // The tab sizes the screen to its whole content area before the navigation bar takes its part of it.
    service.route("activity_personal", {200, R"({"acts": []})"});
    screen = ActivityController::controller();
    screen->view()->setFrame(QRectF(0, 0, 320, 480));
    navigation = MivoCreateNavigationController(screen);
    window->setRootViewController(navigation);
    screen->refreshSelf();
    ASSERT_TRUE(runUntil([&] { return screen->sectionIds() == std::vector<int>({0, ActivityController::SectionEmpty}); }));
    window->layoutIfNeeded();
    window->render();
    const QRectF shown = screen->view()->convertRectToView(screen->view()->bounds(), nullptr);
    const QRectF list = screen->tableView()->convertRectToView(screen->tableView()->bounds(), nullptr);
    EXPECT_LE(shown.bottom(), 480);
    EXPECT_EQ(list, shown) << "the list runs on below the screen, its end out of reach";
    const kit::Image inviteImage = kit::Image::named(QStringLiteral("BtnInviteActivity.png"));
    auto invite = buttonShowing(screen->tableView(), inviteImage);
    ASSERT_TRUE(invite);
    EXPECT_LE(invite->convertRectToView(invite->bounds(), nullptr).bottom(), shown.bottom());
}

// A page of follows with the ids from `newest` down, `count` of them, and its cursor.
static QByteArray followPage(int newest, int count)
{
    QStringList acts;
    for (int id = newest; id > newest - count; --id)
        acts << QStringLiteral(R"({"id": %1, "kinda": 2, "actor": {"id": "4%1", "name": "P%1"}, "xml": "<comment>P%1 started following you</comment>"})")
                    .arg(id);
    return QStringLiteral(R"({"acts": [%1], "activity_min": %2})").arg(acts.join(", ")).arg(newest - count + 1).toUtf8();
}

TEST_F(ActivityControllerTest, ALoadedPageNudgesTheListOnlyWithinItsEndAndNotUnderAFinger)
{
    service.route("activity_personal", {200, followPage(99, 2)});
    show();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 2; }));
    advance(1.5);
    window->render();
    const auto& table = screen->tableView();
    ASSERT_LT(table->contentSize().height(), table->bounds().height()) << "the list is meant to fit on the screen";
    const double top = table->contentOffset().y();

    // A short list: a finger on "Load more", and the next page holds nothing older.
    service.route("activity_personal", {200, R"({"acts": [], "activity_min": 98})"});
    const auto more = table->loadMoreView();
    ASSERT_TRUE(more);
    tapInWindow(*more);
    ASSERT_TRUE(waitForRequests("activity_personal", 2)) << "the tap asked for nothing";
    ASSERT_TRUE(runUntil([&] { return !more->isLoading(); }));
    advance(1.0);
    window->render();
    EXPECT_EQ(table->contentOffset().y(), top) << "the list was pushed past its end, its first entry under the bar";

    // A long list read to its end: the older page comes into sight.
    service.route("activity_personal", {200, followPage(97, 10)});
    screen->refreshSelf();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 10; }));
    advance(1.5);
    window->render();
    service.route("activity_personal", FakeReply::hold(200, followPage(87, 3)));
    // The end dragged into sight loads the older page.
    dragScrollTo(*table, table->maximumContentOffset(), [this](double s) { advance(s); });
    ASSERT_TRUE(runUntil([&] { return service.pending("activity_personal") == 1; })) << "reaching the end asked for nothing";
    const double end = table->contentOffset().y();
    service.release();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 13; }));
    advance(1.0);
    EXPECT_EQ(table->contentOffset().y(), end + 20) << "the page loaded at the end is not brought on";

    // A finger moving the list while a page arrives keeps the list where it put it.
    advance(1.5);
    service.route("activity_personal", FakeReply::hold(200, followPage(84, 3)));
    const QPointF finger = fingerDownOn(*table, table->bounds().center(), 0);
    for (int step = 1; step <= 4; ++step) {
        advance(0.05);
        window->touchMoved(0, finger + QPointF(0, 15 * step));
    }
    ASSERT_TRUE(table->isDragging());
    ASSERT_TRUE(runUntil([&] { return service.pending("activity_personal") == 1; })) << "the drag asked for nothing";
    const double held = table->contentOffset().y();
    service.release();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 16; }));
    advance(0.5);
    EXPECT_EQ(table->contentOffset().y(), held) << "the list moved under the finger";
    window->touchEnded(0, finger + QPointF(0, 60));
}

// Two people on the real kelmora-service: the one signed in here looks at the activity screen, the other acts on
// another device (calls of the app's own client for that user).
class ActivityServiceRoadTest : public ActivityControllerTest {
protected:
    void SetUp() override
    {
        ActivityControllerTest::SetUp();
        ASSERT_TRUE(realService.start()) << qPrintable(realService.log());
        serviceUrl.emplace("serviceUrl", realService.baseUrl());
    }
    void TearDown() override
    {
        ActivityControllerTest::TearDown();
        realService.stop();
    }

    std::shared_ptr<Rezuraviziz> publish(const QString& caption, std::vector<std::shared_ptr<AppUser>> recipients = {})
    {
        auto cine = publishOnService(realService, caption, std::move(recipients));
        EXPECT_TRUE(cine && cine->syncState() == RezuravizizSyncState::Synced) << qPrintable(realService.log());
        return cine;
    }
    // Runs statements on the service's store while the service is stopped, then starts it again on the same data:
    // what it kept in memory of the rows (a cine's JSON) goes with the old process.
    void rewriteStore(const QStringList& statements)
    {
        realService.stop();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(qPrintable(realService.dataDir() + "/kelmora.db"), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        for (const QString& statement : statements) {
            EXPECT_EQ(sqlite3_exec(db, qPrintable(statement), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            EXPECT_EQ(sqlite3_changes(db), 1) << qPrintable(statement);
        }
        sqlite3_close(db);
        ASSERT_TRUE(realService.start()) << qPrintable(realService.log());
        serviceUrl.emplace("serviceUrl", realService.baseUrl());
    }

    ServiceProcess realService;
};

TEST_F(ActivityServiceRoadTest, TheCreatorOfAPrivateCineHearsWhatItsRecipientDidWithIt)
{
    const auto cy = signUpOnService("cy@example.com", "Cy");
    const auto ann = signUpOnService("ann@example.com", "Ann");
    appData->setUser(cy);
    const auto secret = publish("For Ann only", {ann});
    ASSERT_TRUE(secret && !secret->objectId().isEmpty());
    ASSERT_TRUE(runUntil([&] {
        const QJsonObject inbox = callService([&](AppDataServerBridge& b) { return b.privateMessageActivitiesForUser(ann, {}, 100); });
        return inbox.value("direct_messages").toArray().size() == 1;
    })) << "the private cine did not reach Ann";

    // Ann, on her phone, likes the cine sent to her and comments on it.
    callService([&](AppDataServerBridge& b) { return b.likeRezuraviziz(secret, ann); });
    auto comment = Comment::commentWithCommenter(ann);
    comment->setText("Thank you Cy");
    comment->setTextXML("<comment>Thank you Cy</comment>");
    callService([&](AppDataServerBridge& b) { return b.addCommentForRezuraviziz(secret, comment, ann); });

    // Cy's activity tells of both, newest first, and a tap on the comment's row opens the cine.
    show();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 2; }))
        << "Cy's activity lists " << screen->rows().size() << " entries";
    std::vector<QString> kinds;
    for (const auto& row : screen->rows())
        kinds.push_back(row->kind());
    EXPECT_EQ(kinds, (std::vector<QString>{"comment", "like"}));
    window->render();
    auto table = screen->tableView();
    const QRectF first = table->rectForRowAtIndexPath({0, 0});
    tapRowInWindow(*table, {0, 0}, QPointF(first.width() / 2, first.height() - 4));
    EXPECT_EQ(opened, QStringList({"cines 1"}));
}

// A message that carries a cine goes to the service with the cine's id (cine_id). In the recipient's messages it is
// drawn as its sender sharing a private cine, the cine's still framed at the right, and a finger on the still opens
// the cine at the head of its conversation.
TEST_F(ActivityServiceRoadTest, AMessageCarryingACineShowsItsStillAndATapOnItOpensTheCine)
{
    const auto cy = signUpOnService("cy@example.com", "Cy");
    const auto ann = signUpOnService("ann@example.com", "Ann");
    appData->setUser(cy);
    const auto cine = publish("Tide at the pier");
    ASSERT_TRUE(cine && !cine->objectId().isEmpty());
    auto message = Comment::commentWithCommenter(cy);
    message->setAttachedRezuraviziz(cine);
    callService([&](AppDataServerBridge& b) { return b.addWallPostForOwner(ann, message, cy); });
    // The still is made with the GIF, a moment after the upload.
    const QJsonArray inbox = callService([&](AppDataServerBridge& b) { return b.privateMessageActivitiesForUser(ann, {}, 100); })
                                 .value("direct_messages").toArray();
    ASSERT_EQ(inbox.size(), 1);
    const QString stillName = QUrl(inbox.at(0)["kelmora"]["thumb_url"].toString()).fileName();
    ASSERT_FALSE(stillName.isEmpty());
    ASSERT_TRUE(runUntil([&] { return QFile::exists(realService.dataDir() + "/uploads/" + stillName); }, 60))
        << "the service made no still";

    appData->setUser(ann);
    show();
    tapSegment(ActivitySourcePrivateMessages);
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1; })) << qPrintable(realService.log());
    window->layoutIfNeeded();
    const auto row = [&] { return messageRow(0); };
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->commentLabel()->text(), "Cy shared a private cine");
    ASSERT_FALSE(row()->cineThumbnail()->isHidden());
    ASSERT_TRUE(runUntil([&] { return row() && !row()->cineThumbnail()->image().isNull(); })) << "the still is not drawn";
    window->render();

    tapInWindow(*row()->cineThumbnail());
    advance(0.5);
    auto* conversation = dynamic_cast<CommentsController*>(navigation->topViewController());
    ASSERT_TRUE(conversation) << "the tap opened nothing";
    EXPECT_EQ(conversation->mode(), CommentsControllerModePrivateCine);
    ASSERT_TRUE(conversation->rezuraviziz());
    EXPECT_EQ(conversation->rezuraviziz()->objectId(), cine->objectId());
    ASSERT_TRUE(runUntil([&] { return conversation->hasPrivateCineSection(); })) << "the cine never came to the head";
    window->render();
    auto head = std::dynamic_pointer_cast<PrivateCineCellView>(
        conversation->tableView()->cellForRowAtIndexPath({0, 0})->contentView().viewWithTag(1));
    ASSERT_TRUE(head && head->playerView());
    EXPECT_EQ(head->playerView()->rezuraviziz()->objectId(), cine->objectId());
}

// A message that only sends a cine, maybe another person's, is drawn as its sender's, at the time it was sent: Bo,
// Dee and Eve each send Ann one of Cy's cines, a second apart, long after Cy made them. A finger on a sender's
// picture opens the sender; one on the row opens the cine, still Cy's.
TEST_F(ActivityServiceRoadTest, ACineSentOnByAnotherPersonShowsItsSenderAndWhenItWasSent)
{
    const auto cy = signUpOnService("cy@example.com", "Cy");
    const auto ann = signUpOnService("ann@example.com", "Ann");
    const std::vector<std::shared_ptr<AppUser>> senders = {
        signUpOnService("bo@example.com", "Bo"), signUpOnService("dee@example.com", "Dee"), signUpOnService("eve@example.com", "Eve")};
    appData->setUser(cy);
    std::vector<std::shared_ptr<Rezuraviziz>> cines;
    for (const char* caption : {"Tide", "Steam", "Neon"}) {
        cines.push_back(publish(caption));
        ASSERT_TRUE(cines.back() && !cines.back()->objectId().isEmpty());
    }
    for (size_t i = 0; i < senders.size(); ++i) {
        auto message = Comment::commentWithCommenter(senders[i]);
        message->setAttachedRezuraviziz(cines[i]);
        callService([&](AppDataServerBridge& b) { return b.addWallPostForOwner(ann, message, senders[i]); });
    }

    // What the minutes between make of the store: Cy made his cines 18 min, 2 min and 10 s before Ann looks, and the
    // three messages went 3, 2 and 1 s before.
    const QDateTime now(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC);
    const auto stamp = [&](int secondsBefore) { return now.addSecs(-secondsBefore).toString("yyyy-MM-ddTHH:mm:ss+0000"); };
    const int cineAges[] = {18 * 60, 2 * 60, 10};
    QStringList restamped;
    for (size_t i = 0; i < senders.size(); ++i) {
        restamped << QStringLiteral("UPDATE cines SET created_at = '%1' WHERE id = %2").arg(stamp(cineAges[i]), cines[i]->objectId())
                  << QStringLiteral("UPDATE wallposts SET created_at = '%1' WHERE user_id = %2").arg(stamp(3 - int(i)), senders[i]->objectId());
    }
    rewriteStore(restamped);
    clock().setCurrentDateTime(now);

    appData->setUser(ann);
    show();
    tapSegment(ActivitySourcePrivateMessages);
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 3; })) << qPrintable(realService.log());
    window->layoutIfNeeded();
    struct Shown { std::string text, time; };
    const Shown expected[] = {{"Eve shared a private cine", "1s"}, {"Dee shared a private cine", "2s"}, {"Bo shared a private cine", "3s"}};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(messageRow(row));
        EXPECT_EQ(messageRow(row)->commentLabel()->text().toStdString(), expected[row].text);
        EXPECT_EQ(messageRow(row)->timestampLabel()->text().toStdString(), expected[row].time) << "the cine's age, not the message's";
    }

    for (const auto& entry : screen->rows()) {
        const auto cine = entry->addedRezuravizizs();
        ASSERT_EQ(cine.size(), 1u);
        ASSERT_TRUE(cine.front()->creator());
        EXPECT_EQ(cine.front()->creator()->objectId(), cy->objectId()) << "the cine is held as its sender's";
    }

    window->render();
    tapRow(0);
    auto* conversation = dynamic_cast<CommentsController*>(navigation->topViewController());
    ASSERT_TRUE(conversation) << "the tap opened nothing";
    ASSERT_TRUE(conversation->rezuraviziz());
    EXPECT_EQ(conversation->rezuraviziz()->objectId(), cines[2]->objectId());
    goBack();

    window->layoutIfNeeded();
    ASSERT_TRUE(messageRow(1));
    tapInWindow(*messageRow(1)->commenterImageView());
    EXPECT_EQ(opened.join("|").toStdString(), "user " + senders[1]->objectId().toStdString() + " " + MivoLinkSourceDirectMessage);
}

// A message with words that also carries a cine is drawn as its sender's message, words and all, in the recipient's
// messages; a tap on it opens the conversation with its sender, which shows the message as the sender's, with its
// words and the cine it carries.
TEST_F(ActivityServiceRoadTest, AMessageWithWordsAndACineShowsItsSenderAndWords)
{
    const auto cy = signUpOnService("cy@example.com", "Cy");
    const auto ann = signUpOnService("ann@example.com", "Ann");
    const auto bo = signUpOnService("bo@example.com", "Bo");
    appData->setUser(cy);
    const auto cine = publish("Tide at the pier");
    ASSERT_TRUE(cine && !cine->objectId().isEmpty());
    auto message = Comment::commentWithCommenter(bo);
    message->setText("Look at this one");
    message->setAttachedRezuraviziz(cine);
    callService([&](AppDataServerBridge& b) { return b.addWallPostForOwner(ann, message, bo); });

    appData->setUser(ann);
    show();
    tapSegment(ActivitySourcePrivateMessages);
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1; })) << qPrintable(realService.log());
    window->layoutIfNeeded();
    ASSERT_TRUE(messageRow(0));
    EXPECT_EQ(messageRow(0)->commentLabel()->text(), "Bo messaged you: Look at this one");
    EXPECT_FALSE(messageRow(0)->isPrivateCine());
    tapRow(0);
    window->render();
    auto* conversation = dynamic_cast<CommentsController*>(navigation->topViewController());
    ASSERT_TRUE(conversation) << "the tap opened nothing";
    ASSERT_TRUE(conversation->dataSource()->otherUser());
    EXPECT_EQ(conversation->dataSource()->otherUser()->objectId(), bo->objectId());
    ASSERT_TRUE(runUntil([&] { return conversation->shownComments().size() == 1; })) << qPrintable(realService.log());
    const auto& shown = conversation->shownComments().front();
    ASSERT_TRUE(shown->commenter());
    EXPECT_EQ(shown->commenter()->objectId(), bo->objectId());
    EXPECT_EQ(shown->text(), "Look at this one");
    ASSERT_TRUE(shown->attachedRezuraviziz()) << "the cine the message carries is lost";
    EXPECT_EQ(shown->attachedRezuraviziz()->objectId(), cine->objectId());
}

// A picture set in the profile goes to the service with the profile; the rows that show its owner, in other
// people's activity and comments and in the owner's own comments on another device, load it from the service.
TEST_F(ActivityServiceRoadTest, APictureSetInTheProfileShowsInEveryRowOfItsOwner)
{
    const auto cy = signUpOnService("cy@example.com", "Cy");
    const auto ann = signUpOnService("ann@example.com", "Ann");

    // Cy chooses a picture in the profile editor: kept on the device, then sent with the profile.
    appData->setUser(cy);
    auto cyHere = MivoGetCurrentUser();
    QImage picture(120, 120, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 40));
    ASSERT_TRUE(cyHere->updateProfilePicture(picture));
    appData->updateUser(cyHere);
    ASSERT_TRUE(runUntil([&] { return !cyHere->profilePictureDirty() && !appData->isSyncingUser(); }))
        << qPrintable(realService.log());
    // The next sign-in is on another device: the picture is only on the service.
    QFile::remove(cyHere->custumProfilePictureFilePath());

    // Ann posts a cine; Cy comments on it from his phone.
    appData->setUser(ann);
    const auto cine = publish("Tide");
    ASSERT_TRUE(cine && !cine->objectId().isEmpty());
    auto comment = Comment::commentWithCommenter(cy);
    comment->setText("Lovely");
    comment->setTextXML("<comment>Lovely</comment>");
    callService([&](AppDataServerBridge& b) { return b.addCommentForRezuraviziz(cine, comment, cy); });

    // The red of the picture, in the middle of the picture view once it has loaded.
    const auto showsThePicture = [&](kit::ImageView* view) {
        if (!view || view->image().isNull())
            return false;
        const QImage& shown = view->image().image();
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        return std::abs(middle.red() - 200) < 12 && middle.green() < 50 && middle.blue() < 60;
    };

    // Ann's activity: Cy's comment, with his picture.
    show();
    ASSERT_TRUE(runUntil([&] { return screen->rows().size() == 1; }));
    window->render();
    const auto activityRow = [&] {
        auto cell = screen->tableView()->cellForRowAtIndexPath({0, 0});
        return cell ? std::dynamic_pointer_cast<ActivityModelCellView>(cell->contentView().viewWithTag(1)) : nullptr;
    };
    ASSERT_TRUE(activityRow());
    EXPECT_TRUE(runUntil([&] { return activityRow() && showsThePicture(activityRow()->commenterImageView()); }))
        << "Cy's picture is missing from Ann's activity";

    // The comments of the cine, as Ann and as Cy see them.
    for (const auto& viewer : {ann, cy}) {
        SCOPED_TRACE(viewer->name().toStdString());
        appData->setUser(viewer);
        auto comments = CommentsController::controllerForRezuraviziz(cine, false);
        appData->updateRezuravizizFromServerData(cine);   // as the feed opening it does
        navigation->pushViewController(comments, false);
        ASSERT_TRUE(runUntil([&] { return comments->shownComments().size() == 1; }));
        window->render();
        const auto commentRow = [&] {
            auto cell = comments->tableView()->cellForRowAtIndexPath({0, 0});
            return cell ? std::dynamic_pointer_cast<CommentReduxCellView>(cell->contentView().viewWithTag(1)) : nullptr;
        };
        EXPECT_TRUE(runUntil([&] { return commentRow() && showsThePicture(commentRow()->userProfileImageView().get()); }))
            << "Cy's picture is missing from the comment row";
        goBack();
    }
}
