#include "platform/kit/ActionSheet.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/CommentsController.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/conversations/ConversationScreens.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "platform/net/HttpRequest.h"
#include "rezuraviziz/publishing/AppDataShareManager.h"
#include "tests/conversations/ConversationsFixtures.h"
#include "tests/support/LoopbackRelay.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/SentBodies.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WindowInput.h"
#include "tests/support/calls/ServiceCalls.h"

#include <QJsonArray>
#include <QJsonObject>

class CommentsControllerTest : public ConversationsTest {
protected:
    void SetUp() override
    {
        ConversationsTest::SetUp();
        KeyboardHeaderView::setReachabilityCheck([] { return true; });
        window = kit::Window::make({0, 0, 320, 480});
        window->makeKeyWindow();
        SetUpHooks();
        service.route("show", {500, "{}"});
    }
    void TearDown() override
    {
        MivoSetConversationLinkHooks({});
        KeyboardHeaderView::setReachabilityCheck({});
        navigation.reset();
        window.reset();
        processEvents();
        ConversationsTest::TearDown();
    }
    void SetUpHooks()
    {
        ConversationLinkHooks hooks;
        hooks.openUser = [this](kit::ViewController&, const std::shared_ptr<AppUser>& user, const QString& source) {
            opened << "user " + user->objectId() + " " + source;
        };
        hooks.openTag = [this](kit::ViewController&, const QString& tag) { opened << "tag " + tag; };
        MivoSetConversationLinkHooks(hooks);
    }
    void show(const std::shared_ptr<CommentsController>& screen)
    {
        auto root = kit::ViewController::make();
        navigation = MivoCreateNavigationController(root);
        window->setRootViewController(navigation);
        navigation->pushViewController(screen, false);
        window->render();
    }
    std::shared_ptr<Comment> comment(const std::shared_ptr<AppUser>& by, const QString& text, const QString& id)
    {
        auto c = Comment::commentWithCommenter(by);
        c->setText(text);
        c->setObjectId(id);
        c->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-120));
        return c;
    }
    // More than three comments: a cine's screen shows them at once.
    std::vector<std::shared_ptr<Comment>> fourComments(const std::shared_ptr<AppUser>& by)
    {
        std::vector<std::shared_ptr<Comment>> comments;
        for (int i = 0; i < 4; ++i)
            comments.push_back(comment(by, QStringLiteral("c%1").arg(i), QString::number(i + 1)));
        return comments;
    }
    // The comments of a cine "c1" of `by` that holds four comments of theirs, shown without the keyboard.
    std::shared_ptr<CommentsController> showCommentsOfACine(const std::shared_ptr<AppUser>& by)
    {
        return showCommentsOfACine(by, fourComments(by));
    }
    // The comments of a cine "c1" of `by` that holds these comments, shown without the keyboard.
    std::shared_ptr<CommentsController> showCommentsOfACine(const std::shared_ptr<AppUser>& by, std::vector<std::shared_ptr<Comment>> comments)
    {
        auto cine = serverCine("c1", by);
        cine->setComments(std::move(comments));
        auto screen = CommentsController::controllerForRezuraviziz(cine, false);
        show(screen);
        return screen;
    }
    // Shows the screen, types the text (none: posts what the bar holds) and taps Post, then leaves the screen with
    // the back button before any answer; the screen must be gone afterwards.
    void sendAndGoBack(std::shared_ptr<CommentsController> screen, const QString& text)
    {
        std::weak_ptr<CommentsController> closed = screen;
        const size_t shares = pipeline->shares.size();
        show(screen);
        auto* header = screen->keyboardHeaderView().get();
        tapInWindow(*header->textView());
        if (!text.isEmpty())
            window->insertText(text);
        window->layoutIfNeeded();
        tapInWindow(*header->sendButton());
        ASSERT_EQ(pipeline->shares.size(), shares + 1) << "Post sent nothing";
        screen.reset();
        goBack(closed);
    }
    // A finger on the back button; the screen must be gone afterwards.
    void goBack(const std::weak_ptr<CommentsController>& closed)
    {
        window->layoutIfNeeded();
        auto back = navigation->navigationBar().backButton();
        ASSERT_TRUE(back);
        tapInWindow(*back);
        advance(1);
        processEvents();
        ASSERT_TRUE(closed.expired()) << "the screen is still alive";
    }
    // Opens the conversation with `other`, types the text and posts it, then leaves before any answer.
    void sendMessageAndGoBack(const std::shared_ptr<AppUser>& other, const QString& text)
    {
        const auto sends = service.requests("addWallpost").size();
        std::shared_ptr<CommentsController> screen;
        auto* bar = openConversation(screen, other);
        ASSERT_TRUE(bar);
        typeIntoBarAndPost(*bar, text);
        ASSERT_TRUE(waitForRequests("addWallpost", int(sends) + 1)) << "Post sent nothing";
        std::weak_ptr<CommentsController> closed = screen;
        screen.reset();
        goBack(closed);
    }
    // The conversation with `other`, shown, with its thread asked for; its input bar.
    KeyboardHeaderView* openConversation(std::shared_ptr<CommentsController>& screen, const std::shared_ptr<AppUser>& other)
    {
        screen = CommentsController::controllerForConversationWithUser(other);
        show(screen);
        EXPECT_TRUE(waitForRequests("getDialog", 1));
        auto* bar = screen->keyboardHeaderView().get();
        EXPECT_TRUE(bar && bar->textView() && bar->sendButton());
        return bar;
    }
    // A finger on the bar's field, which must lie under it and take the keys, the text typed into the field, and a
    // finger on Post.
    void typeIntoBarAndPost(KeyboardHeaderView& bar, const QString& text)
    {
        window->layoutIfNeeded();
        kit::TextView& field = *bar.textView();
        tapInWindow(field);
        EXPECT_EQ(window->firstResponder(), &field) << "the tap did not give the bar's field the keys";
        const QString before = field.text();
        window->insertText(text);
        EXPECT_EQ(field.text().size(), before.size() + text.size()) << "the field did not take what was typed";
        EXPECT_TRUE(field.text().contains(text)) << "the field did not take what was typed";
        window->layoutIfNeeded();
        tapInWindow(*bar.sendButton());
    }
    void typeAndSend(const std::shared_ptr<CommentsController>& screen, const QString& text)
    {
        typeIntoBarAndPost(*screen->keyboardHeaderView(), text);
    }
    // Back from a screen pushed over this one, by the back button.
    void comeBack()
    {
        ASSERT_TRUE(navigation->navigationBar().backButton());
        tapInWindow(*navigation->navigationBar().backButton());
        advance(1);
        window->render();
    }
    // A finger on a row of the comments section beside its text, which slides the row's buttons open or shut.
    void tapRowBesideItsText(kit::TableView& table, int row)
    {
        const kit::IndexPath path{table.numberOfSections() - 1, row};
        const QRectF rect = table.rectForRowAtIndexPath(path);
        tapRowInWindow(table, path, QPointF(rect.width() - 12, rect.height() - 8));
        advance(0.5);
        window->layoutIfNeeded();
    }

    // The friends list as the app reads it at launch, read: Ada Road (id 7) unless told otherwise.
    bool readFriends(const QByteArray& json = R"({"friends": [{"id": "7", "name": "Ada Road"}]})")
    {
        service.route("allFriends", {200, json});
        auto cache = FriendsCache::defaultCache();
        cache->asyncLoadFriends();
        return runUntil([&] { return cache->isLoaded(); });
    }
    // A finger drawn leftwards across a row of the comments section.
    void swipeRowLeft(kit::TableView& table, int row)
    {
        const auto cell = table.cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell) << "row " << row << " is not on the screen";
        const QPointF from = fingerDownOn(*cell, QPointF(cell->bounds().right() - 40, cell->bounds().center().y()), 0);
        for (int step = 1; step <= 4; ++step) {
            advance(0.02);
            window->touchMoved(0, from - QPointF(30 * step, 0));
        }
        window->touchEnded(0, from - QPointF(120, 0));
        advance(kit::TableView::updateDuration);
    }
    // A tap on the table's delete button of a row slid open.
    void tapRowsDeleteButton(kit::TableView& table, int row)
    {
        const auto cell = table.cellForRowAtIndexPath({0, row});
        ASSERT_TRUE(cell) << "row " << row << " is not on the screen";
        const auto button = topButtonTitled(*cell, QStringLiteral("Delete"));
        ASSERT_TRUE(button) << "row " << row << " shows no delete button";
        tapInWindow(*button);
    }

    // A point of the label (its own) over a link whose address holds the given text.
    static std::optional<QPointF> linkPointOf(kit::AttributedLabel& label, const QString& kind)
    {
        for (double y = 1; y < label.bounds().height(); y += 2)
            for (double x = 1; x < label.bounds().width(); x += 2)
                if (auto link = label.linkAtPoint({x, y}); link && link->url.toString().contains(kind))
                    return QPointF(x, y);
        return std::nullopt;
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
    QStringList opened;
};

TEST_F(CommentsControllerTest, TheCommentsOfACineLoadSendLikeAndDelete)
{
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    cine->setComments({comment(ada, "first #summer", "1"), comment(makeUser("8", "Bo"), "hello @Ada", "2")});
    auto screen = CommentsController::controllerForRezuraviziz(cine, false);
    show(screen);
    EXPECT_EQ(screen->title(), "Comments");
    EXPECT_TRUE(screen->shownComments().empty()) << "two comments wait for the fresh cine";
    EXPECT_EQ(screen->loadingLabel()->text(), "Loading comments");

    // The fresh cine arrives from the data model.
    auto fresh = serverCine("c1", ada);
    std::vector<std::shared_ptr<Comment>> comments;
    for (int i = 0; i < 5; ++i)
        comments.push_back(comment(i % 2 ? me : ada, QStringLiteral("comment number %1").arg(i), QString::number(10 + i)));
    fresh->setComments(comments);
    for (const auto& d : appData->unwrappedDelegates())
        d->didUpdateRezuraviziz(fresh, *appData);
    window->render();
    EXPECT_EQ(screen->shownComments().size(), 5u);
    EXPECT_EQ(screen->loadingLabel()->alpha(), 0);
    EXPECT_TRUE(window->renderToFile(renderPath("CommentsController.png")));

    // Like and reply from a row.
    service.route("likeComment", {200, "{}"});
    auto row = std::dynamic_pointer_cast<CommentReduxCellView>(
        screen->tableView()->cellForRowAtIndexPath({0, 0})->contentView().viewWithTag(1));
    ASSERT_TRUE(row);
    swipeRowLeft(*screen->tableView(), 0);
    ASSERT_TRUE(row->isCommentSwiped() && row->likeButton() && row->replyButton());
    window->layoutIfNeeded();
    tapInWindow(*row->likeButton());
    EXPECT_TRUE(waitForRequests("likeComment", 1));
    EXPECT_EQ(service.requests("likeComment")[0].fields.value("comment_id"), "10");
    advance(0.5);
    tapInWindow(*row->replyButton());
    EXPECT_EQ(screen->keyboardHeaderView()->currentCommentString(), "@Ada ");

    // Send: the row shows at once; the result comes back for it.
    screen->setShouldPopAfterCommenting(false);
    window->insertText(QStringLiteral("see you all at the #summer party"));
    window->layoutIfNeeded();
    tapInWindow(*screen->keyboardHeaderView()->sendButton());
    ASSERT_EQ(pipeline->shares.size(), 1u);
    EXPECT_EQ(pipeline->shares[0].comment->textXML(), "<comment><user id='7'>Ada</user> see you all at the #summer party</comment>");
    EXPECT_EQ(screen->shownComments().size(), 6u);
    EXPECT_EQ(screen->shownComments().back()->text(), "@Ada see you all at the #summer party");
    pipeline->answer(0, true, comments);
    EXPECT_TRUE(interfaceState->didPostComment("@Ada see you all at the #summer party")) << "recorded once it reached the service";
    EXPECT_EQ(navigation->topViewController(), screen.get()) << "a screen that is not asked to pop stays";

    // Delete through the sheet.
    service.route("deleteComment", {200, "{}"});
    auto mine = std::dynamic_pointer_cast<CommentReduxCellView>(
        screen->tableView()->cellForRowAtIndexPath({0, 1})->contentView().viewWithTag(1));
    ASSERT_TRUE(mine);
    tapRowBesideItsText(*screen->tableView(), 1);
    ASSERT_TRUE(mine->isCommentSwiped() && mine->isDeleteEnabled() && mine->deleteButton());
    tapInWindow(*mine->deleteButton());
    ASSERT_EQ(alerts->shown.size(), 1u);
    auto sheet = std::dynamic_pointer_cast<kit::ActionSheet>(alerts->shown[0]);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Delete");
    tapAlertButton(*sheet, sheet->destructiveButtonIndex());
    EXPECT_TRUE(waitForRequests("deleteComment", 1));
    EXPECT_EQ(service.requests("deleteComment")[0].fields.value("comment_id"), "11");
    EXPECT_TRUE(runUntil([&] { return screen->shownComments().size() == 4; }));
}

TEST_F(CommentsControllerTest, TheInputBarIsWorkedByTapsAMentionIsPickedFromTheListAndPostSends)
{
    // A friend to mention, from the friends list the app reads.
    ASSERT_TRUE(readFriends()) << "the friends list is not read";
    auto ada = makeUser("7", "Ada Road");
    auto cine = serverCine("c1", ada);
    auto screen = CommentsController::controllerForRezuraviziz(cine, false);
    screen->setShouldPopAfterCommenting(false);
    show(screen);
    auto* header = screen->keyboardHeaderView().get();
    ASSERT_TRUE(header && header->textView() && header->atButton() && header->sendButton());

    tapInWindow(*header->textView());
    ASSERT_EQ(window->firstResponder(), header->textView()) << "a tap on the bar's field does not start typing";
    window->insertText(QStringLiteral("Lovely, "));
    window->layoutIfNeeded();
    tapInWindow(*header->atButton());
    EXPECT_EQ(header->currentCommentString(), "Lovely, @");
    auto mentions = header->mentionsController();
    ASSERT_TRUE(mentions && mentions->isVisible()) << "the @ offers no one";
    ASSERT_TRUE(mentions->isViewLoaded() && mentions->view()->window()) << "the list is not on screen";
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("CommentsMentionList.png")));
    tapRowInWindow(*mentions->tableView(), {0, 0});
    EXPECT_FALSE(mentions->isVisible());
    EXPECT_EQ(header->currentCommentString(), "Lovely, @Ada Road ");
    window->layoutIfNeeded();
    tapInWindow(*header->sendButton());
    ASSERT_EQ(pipeline->shares.size(), 1u) << "Post sent nothing";
    EXPECT_EQ(pipeline->shares[0].comment->textXML(), "<comment>Lovely, <user id='7'>Ada Road</user> </comment>");
}

// The people of the comments are offered beside the friends, each once, the user among them when they commented,
// and after them the maker of the first cine sent in a comment.
TEST_F(CommentsControllerTest, AnAtOffersEveryCommenterOnceTheUserIncluded)
{
    ASSERT_TRUE(readFriends()) << "the friends list is not read";
    auto ada = makeUser("7", "Ada Road");
    auto bo = makeUser("8", "Bo Lane");
    auto withCine = comment(bo, "first", "1");
    withCine->setAttachedRezuraviziz(serverCine("c9", makeUser("9", "Cyd Novak")));
    auto screen = showCommentsOfACine(ada, {withCine, comment(me, "mine", "2"), comment(ada, "hers", "3"), comment(me, "again", "4")});
    ASSERT_EQ(screen->shownComments().size(), 4u);
    auto* header = screen->keyboardHeaderView().get();
    ASSERT_TRUE(header && header->textView());
    tapInWindow(*header->textView());
    window->insertText(QStringLiteral("@"));
    auto mentions = header->mentionsController();
    ASSERT_TRUE(mentions && mentions->isVisible());
    QStringList names;
    for (const auto& user : mentions->friendsFound())
        names << user->name();
    EXPECT_EQ(names, QStringList({"Ada Road", "Bo Lane", "Me", "Cyd Novak"}));
    window->insertText(QStringLiteral("m"));
    ASSERT_EQ(mentions->friendsFound().size(), 1u);
    EXPECT_EQ(mentions->friendsFound()[0]->objectId(), me->objectId());
}

// The names searched are the friends list as last loaded: a follow since is found from the next load on, and
// someone unfollowed since is still found until then. "@" alone lists the friends as they are now.
TEST_F(CommentsControllerTest, TheAtSearchesTheFriendsAsLastLoaded)
{
    service.route("allFriends", {200, R"({"friends": [{"id": "7", "name": "Ada Road"}]})"});
    service.route("follow", {200, "{}"});
    service.route("unfollow", {200, "{}"});
    auto cache = FriendsCache::defaultCache();
    cache->asyncLoadFriends();
    ASSERT_TRUE(runUntil([&] { return cache->isLoaded(); }));
    auto ada = makeUser("7", "Ada Road");
    appData->followUser(makeUser("9", "Cyd Novak"));
    appData->unfollowUser(ada);

    auto screen = CommentsController::controllerForRezuraviziz(serverCine("c1", ada), false);
    show(screen);
    auto* header = screen->keyboardHeaderView().get();
    ASSERT_TRUE(header && header->textView());
    tapInWindow(*header->textView());
    window->insertText(QStringLiteral("@"));
    auto mentions = header->mentionsController();
    ASSERT_TRUE(mentions && mentions->isVisible());
    ASSERT_EQ(mentions->friendsFound().size(), 1u);
    EXPECT_EQ(mentions->friendsFound()[0]->name(), "Cyd Novak") << "the friends as they are now";
    window->insertText(QStringLiteral("cy"));
    EXPECT_TRUE(mentions->friendsFound().empty()) << "a follow since the load is searched before the next load";
    window->insertText(QStringLiteral(" @ada"));
    ASSERT_EQ(mentions->friendsFound().size(), 1u) << "an unfollow since the load is no longer searched";
    window->layoutIfNeeded();
    tapRowInWindow(*mentions->tableView(), {0, 0});
    EXPECT_EQ(header->currentCommentString(), "@cy @Ada Road ");
}

// A phone loads the friends again each time it comes back to the front, which a window left open never does: a
// follow loads them itself, so that the new friend is found by the start of their name as typed in a comment.
TEST_F(CommentsControllerTest, APersonJustFollowedIsOfferedByTheStartOfTheirName)
{
    ASSERT_TRUE(readFriends()) << "the friends list is not read";
    service.route("follow", {200, "{}"});
    service.route("userInfo", {200, "{}"});
    service.route("allFriends", {200, R"({"friends": [{"id": "7", "name": "Ada Road"}, {"id": "9", "name": "Anna Berg"}]})"});
    appData->followUser(makeUser("9", "Anna Berg"));
    // The follow's answer is handled once parsed off the main thread: wait for the list it asks for to be read.
    auto cache = FriendsCache::defaultCache();
    ASSERT_TRUE(awaitEvents([&] { return service.requests("allFriends").size() == 2 && !cache->isLoading(); },
                            "the friends list read after the follow"));
    ASSERT_TRUE(settle());

    auto screen = CommentsController::controllerForRezuraviziz(serverCine("c1", makeUser("5", "Cy")), false);
    screen->setShouldPopAfterCommenting(false);
    show(screen);
    auto* header = screen->keyboardHeaderView().get();
    ASSERT_TRUE(header && header->textView());
    tapInWindow(*header->textView());
    ASSERT_EQ(window->firstResponder(), header->textView()) << "a tap on the bar's field does not start typing";
    for (const QChar key : QStringLiteral("@An"))
        window->insertText(QString(key));
    auto mentions = header->mentionsController();
    ASSERT_TRUE(mentions && mentions->isVisible()) << "the @ offers no one";
    ASSERT_EQ(mentions->friendsFound().size(), 1u) << "the person just followed is not found by name";
    EXPECT_EQ(mentions->friendsFound()[0]->name(), "Anna Berg");
    window->layoutIfNeeded();
    tapRowInWindow(*mentions->tableView(), {0, 0});
    EXPECT_EQ(header->currentCommentString(), "@Anna Berg ");
}

// The screen takes the friends list the app has: opening it and a message turned down read no list of their own.
TEST_F(CommentsControllerTest, TheScreenReadsNoFriendsListOfItsOwn)
{
    service.route("allFriends", {200, R"({"friends": [{"id": "7", "name": "Ada Road"}, {"id": "8", "name": "Bo Lane"}]})"});
    auto cache = FriendsCache::defaultCache();
    cache->asyncLoadFriends();
    ASSERT_TRUE(runUntil([&] { return cache->isLoaded(); }));
    const auto readsAtLaunch = service.requests("allFriends").size();
    const auto offered = [&](KeyboardHeaderView& bar, const QString& word) {
        tapInWindow(*bar.textView());
        window->insertText(QStringLiteral(" @") + word);
        QStringList names;
        for (const auto& user : bar.mentionsController()->friendsFound())
            names << user->name();
        window->insertText(QStringLiteral(" "));
        return names;
    };

    service.route("allFriends", {200, R"({"friends": [{"id": "7", "name": "Ada Road"}]})"});
    auto screen = CommentsController::controllerForRezuraviziz(serverCine("c1", makeUser("5", "Cy")), false);
    screen->setShouldPopAfterCommenting(false);
    show(screen);
    auto* header = screen->keyboardHeaderView().get();
    ASSERT_TRUE(header && header->textView());
    EXPECT_EQ(offered(*header, "bo"), QStringList{"Bo Lane"});

    service.route("getDialog", {200, R"({"comments": []})"});
    service.route("addWallpost", {403, R"({"error": "this user has blocked you"})"});
    std::shared_ptr<CommentsController> conversation;
    auto* bar = openConversation(conversation, makeUser("7", "Ada Road"));
    ASSERT_TRUE(bar && bar->sendButton());
    typeIntoBarAndPost(*bar, QStringLiteral("hello"));
    ASSERT_TRUE(waitForRequests("addWallpost", 1));
    ASSERT_TRUE(runUntil([&] { return bar->currentCommentString() == "hello"; })) << "the refusal was not heard";
    settle();
    EXPECT_EQ(service.requests("allFriends").size(), readsAtLaunch);
    EXPECT_FALSE(cache->isLoading());
}

TEST_F(CommentsControllerTest, RowsShowTheirCommentersPicturesAndRemovableOnesSwipeAwayWithTheTablesDelete)
{
    service.route("pictures/ada_small", {200, solidPng(Qt::red), "image/png"});
    service.route("deleteComment", {200, "{}"});
    auto ada = makeUser("7", "Ada");
    ada->setProfilePictureUrl(QUrl(service.baseUrl() + "/pictures/ada"));
    auto cine = serverCine("c1", ada);
    auto screen = CommentsController::controllerForRezuraviziz(cine, false);
    show(screen);
    auto fresh = serverCine("c1", ada);
    fresh->setComments({comment(ada, "on my own cine", "1"), comment(me, "mine on hers", "2"), comment(ada, "again", "3"),
                        comment(ada, "and again", "4")});
    for (const auto& d : appData->unwrappedDelegates())
        d->didUpdateRezuraviziz(fresh, *appData);
    window->render();
    ASSERT_EQ(screen->shownComments().size(), 4u);
    const auto& table = screen->tableView();
    const auto rowView = [&](int row) {
        return std::dynamic_pointer_cast<CommentReduxCellView>(table->cellForRowAtIndexPath({0, row})->contentView().viewWithTag(1));
    };
    ASSERT_TRUE(runUntil([&] { return !rowView(0)->userProfileImageView()->image().isNull(); }));
    EXPECT_EQ(rowView(0)->userProfileImageView()->image().image().pixelColor(4, 4), QColor(Qt::red));
    EXPECT_EQ(service.requests("pictures/ada_small").size(), 1) << "one download serves every row of the same picture";

    const auto swipeLeft = [&](int row) { swipeRowLeft(*table, row); };
    // Someone else's comment on someone else's cine: the row slides open its own buttons.
    swipeLeft(0);
    EXPECT_TRUE(rowView(0)->isCommentSwiped());
    EXPECT_FALSE(table->indexPathForDeleteConfirmation());

    // The user's own comment: the table's delete button, which closes the open row and deletes the comment on
    // the service.
    swipeLeft(1);
    ASSERT_EQ(table->indexPathForDeleteConfirmation(), (kit::IndexPath{0, 1}));
    EXPECT_FALSE(rowView(1)->isCommentSwiped());
    EXPECT_FALSE(rowView(0)->isCommentSwiped()) << "one row open at a time";
    tapRowsDeleteButton(*table, 1);
    EXPECT_TRUE(waitForRequests("deleteComment", 1));
    EXPECT_EQ(service.requests("deleteComment")[0].fields.value("comment_id"), "2");
    EXPECT_TRUE(runUntil([&] { return screen->shownComments().size() == 3; }));
}

TEST_F(CommentsControllerTest, DeletingTheLastCommentTakesItsSectionAwayUntilTheListIsRebuilt)
{
    auto ada = makeUser("7", "Ada");
    for (const bool sendMeanwhile : {false, true}) {
        SCOPED_TRACE(sendMeanwhile ? "a comment sent before the service answers" : "nothing sent meanwhile");
        service.route("deleteComment", FakeReply::hold());
        auto screen = CommentsController::controllerForRezuraviziz(serverCine("c1", ada), false);
        show(screen);
        auto fresh = serverCine("c1", ada);
        fresh->setComments({comment(me, "my only comment", "1")});
        for (const auto& d : appData->unwrappedDelegates())
            d->didUpdateRezuraviziz(fresh, *appData);
        window->render();
        const auto& table = screen->tableView();
        ASSERT_EQ(table->numberOfSections(), 1);
        ASSERT_EQ(table->numberOfRowsInSection(0), 1);

        swipeRowLeft(*table, 0);
        ASSERT_EQ(table->indexPathForDeleteConfirmation(), (kit::IndexPath{0, 0}));
        tapRowsDeleteButton(*table, 0);
        EXPECT_EQ(table->numberOfSections(), 0) << "the emptied section stayed";
        advance(0.5);
        window->render();
        EXPECT_TRUE(window->renderToFile(renderPath("CommentsLastOneDeleted.png")));
        ASSERT_TRUE(waitForRequests("deleteComment", 1));

        if (sendMeanwhile) {
            typeAndSend(screen, QStringLiteral("said again"));
            ASSERT_EQ(table->numberOfSections(), 1) << "the sent comment found no section";
            EXPECT_EQ(table->numberOfRowsInSection(0), 1);
            window->render();
            EXPECT_TRUE(window->renderToFile(renderPath("CommentsSentAfterTheLastDeleted.png")));
        }
        service.release();
        ASSERT_TRUE(runUntil([&] { return table->numberOfSections() == 1; })) << "the rebuilt list has no section";
        EXPECT_EQ(table->numberOfRowsInSection(0), sendMeanwhile ? 1 : 0);
        settle();
        service.clearRequests();
    }
}

TEST_F(CommentsControllerTest, ReplyingWithARowsButtonStartsTheReplyAndLeavesTheRowAsItIs)
{
    auto ada = makeUser("7", "Ada");
    auto screen = showCommentsOfACine(ada);
    const auto& table = screen->tableView();
    auto row = std::dynamic_pointer_cast<CommentReduxCellView>(table->cellForRowAtIndexPath({0, 0})->contentView().viewWithTag(1));
    ASSERT_TRUE(row);
    swipeRowLeft(*table, 0);
    ASSERT_TRUE(row->isCommentSwiped());
    ASSERT_TRUE(row->isReplyEnabled() && row->replyButton());
    window->layoutIfNeeded();
    tapInWindow(*row->replyButton());
    EXPECT_EQ(screen->keyboardHeaderView()->currentCommentString(), "@Ada ") << "the reply button did not start a reply";
    advance(0.5);
    EXPECT_TRUE(row->isCommentSwiped()) << "the replied-to row closed";
}

TEST_F(CommentsControllerTest, ADeletionTheServiceDidNotTakeBringsTheRowBackWithoutAnAlert)
{
    service.route("deleteComment", FakeReply::drop());
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    cine->setComments({comment(ada, "one", "1"), comment(me, "mine", "2"), comment(ada, "three", "3"), comment(ada, "four", "4")});
    auto screen = CommentsController::controllerForRezuraviziz(cine, false);
    show(screen);
    ASSERT_EQ(screen->shownComments().size(), 4u);
    swipeRowLeft(*screen->tableView(), 1);
    ASSERT_EQ(screen->tableView()->indexPathForDeleteConfirmation(), (kit::IndexPath{0, 1}));
    tapRowsDeleteButton(*screen->tableView(), 1);
    EXPECT_EQ(screen->shownComments().size(), 3u);
    ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 4; })) << "the comment the service kept stayed away";
    EXPECT_EQ(screen->shownComments()[1]->text(), "mine");
    processEvents();
    EXPECT_FALSE(alerts->top()) << "the row came back with an alert";
}

TEST_F(CommentsControllerTest, ARefusedCommentLeavesTheListAndTheScreenPopsAfterASentOne)
{
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    const auto comments = fourComments(ada);
    cine->setComments(comments);
    auto screen = CommentsController::controllerForRezuraviziz(cine, false);
    show(screen);
    EXPECT_EQ(screen->shownComments().size(), 4u) << "more than three comments show at once";

    typeAndSend(screen, QStringLiteral("refused one"));
    EXPECT_EQ(screen->shownComments().size(), 5u);
    pipeline->answer(0, false);
    EXPECT_EQ(screen->shownComments().size(), 4u) << "the failed comment left the list";

    typeAndSend(screen, QStringLiteral("a good one"));
    pipeline->answer(1, true, comments);
    EXPECT_TRUE(runUntil([&] { return navigation->topViewController() != screen.get(); })) << "shouldPopAfterCommenting";
    EXPECT_TRUE(runUntil([&] { return !appData->isUpdatingRezuraviziz(cine); }));
}

TEST_F(CommentsControllerTest, ACommentThatFailsToSendComesBackIntoTheBarWithoutAnAlertAndPostsOnRetry)
{
    auto ada = makeUser("7", "Ada");
    auto screen = showCommentsOfACine(ada);
    auto* header = screen->keyboardHeaderView().get();
    ASSERT_TRUE(header && header->textView() && header->sendButton());

    tapInWindow(*header->textView());
    window->insertText(QStringLiteral("words typed while the service was down"));
    window->layoutIfNeeded();
    tapInWindow(*header->sendButton());
    ASSERT_EQ(pipeline->shares.size(), 1u) << "Post sent nothing";
    EXPECT_TRUE(header->currentCommentString().isEmpty()) << "the bar empties while the comment is on its way";

    pipeline->answer(0, false, fourComments(ada));
    window->render();
    EXPECT_EQ(screen->shownComments().size(), 4u) << "the failed comment left the list";
    EXPECT_EQ(header->currentCommentString(), "words typed while the service was down") << "the typed text was lost";
    EXPECT_EQ(header->textView()->text(), "words typed while the service was down");
    EXPECT_FALSE(alerts->top()) << "the row leaving the list is all that is said";

    // Post again once the service answers.
    tapInWindow(*header->textView());
    window->layoutIfNeeded();
    tapInWindow(*header->sendButton());
    ASSERT_EQ(pipeline->shares.size(), 2u);
    EXPECT_EQ(pipeline->shares[1].comment->text(), "words typed while the service was down");
}

TEST_F(CommentsControllerTest, ALongCommentThatFailsComesBackIntoTheIdleBarShowingItsFirstLineWhole)
{
    auto ada = makeUser("7", "Ada");
    auto screen = showCommentsOfACine(ada);
    auto* header = screen->keyboardHeaderView().get();
    const QString text = QStringLiteral("a long comment over many lines, typed while the service was down, that grows the "
                                        "field to its cap and scrolls it to the last line before it is posted");
    typeIntoBarAndPost(*header, text);
    ASSERT_EQ(pipeline->shares.size(), 1u) << "Post sent nothing";

    pipeline->answer(0, false, fourComments(ada));
    window->render();
    ASSERT_EQ(header->currentCommentString(), text);
    EXPECT_EQ(header->layoutState(), KeyboardHeaderLayoutIdle);
    EXPECT_EQ(header->frame().height(), 51) << "the idle bar is one line";
    EXPECT_EQ(header->textView()->contentOffset(), QPointF(0, 0)) << "the one-line field shows a cut line of the text's end";
    window->renderToFile(renderPath("CommentsFailedLongCommentBack.png"));
    // The white field runs from 6 to 35 points down the bar; its first line ends some 21 points down.
    const double scale = 2;
    const QImage picture = window->render(scale);
    const QPointF field = header->convertPointToView(QPointF(6, 6), nullptr);
    int cutLinePixels = 0;
    for (int y = int((field.y() + 22) * scale); y < int((field.y() + 27) * scale); ++y) {
        for (int x = int((field.x() + 4) * scale); x < int((field.x() + 280) * scale); ++x) {
            if (QColor(picture.pixel(x, y)).lightness() < 200)
                ++cutLinePixels;
        }
    }
    EXPECT_EQ(cutLinePixels, 0) << "the top of the second line shows under the first";

    // A finger low on the field, under the line it shows, starts writing again with the caret after the text,
    // not in a line out of sight: the field grows and shows the end of the text.
    tapInside(*header, QPointF(6 + 150, 6 + 26));
    window->render();
    EXPECT_EQ(header->layoutState(), KeyboardHeaderLayoutWriting);
    EXPECT_GT(header->frame().height(), 51 + 29);
    EXPECT_EQ(header->textView()->selectedRange().location, text.size());
}

TEST_F(CommentsControllerTest, WritingResumedOnAFewLinesOfTextShowsThemAllInTheField)
{
    // Idle, the field is wider than while writing: a text of two lines there wraps into three when writing resumes.
    const QString text = QStringLiteral("Sent while the service is away, a comment long enough to need two lines or three");
    auto ada = makeUser("7", "Ada");
    struct Case { const char* road; bool failedSend; };
    for (const Case& c : {Case{"back after a failed send", true}, Case{"the list scrolled under the keyboard", false}}) {
        SCOPED_TRACE(c.road);
        auto screen = showCommentsOfACine(ada);
        auto* header = screen->keyboardHeaderView().get();
        auto* table = screen->tableView().get();
        ASSERT_TRUE(header && header->textView() && table);
        if (c.failedSend) {
            const size_t shares = pipeline->shares.size();
            typeIntoBarAndPost(*header, text);
            ASSERT_EQ(pipeline->shares.size(), shares + 1) << "Post sent nothing";
            pipeline->answer(shares, false, fourComments(ada));
        } else {
            tapInWindow(*header->textView());
            window->insertText(text);
            // A finger drawn down the list, above the keyboard, puts the keyboard away.
            const QPointF from = fingerDownOn(*table, QPointF(table->bounds().center().x(), table->bounds().top() + 60), 0);
            for (int step = 1; step <= 4; ++step) {
                advance(0.02);
                window->touchMoved(0, from + QPointF(0, 15 * step));
            }
            window->touchEnded(0, from + QPointF(0, 60));
            advance(1);
        }
        window->render();
        ASSERT_EQ(header->layoutState(), KeyboardHeaderLayoutIdle);
        ASSERT_EQ(header->currentCommentString(), text);

        tapInWindow(*header->textView());
        window->render();
        ASSERT_EQ(header->layoutState(), KeyboardHeaderLayoutWriting);
        auto* field = header->textView();
        const double shownBottom = field->contentOffset().y() + field->bounds().height();
        EXPECT_LE(field->caretRect(int(text.size())).bottom(), shownBottom + 0.5) << "the last line is cut off under the field";
        EXPECT_LE(field->contentSize().height(), field->bounds().height() + 0.5 + (field->isScrollEnabled() ? 1e9 : 0))
            << "lines of the text lie out of the field's reach";
        window->renderToFile(renderPath(c.failedSend ? "CommentsResumedAfterFailure.png" : "CommentsResumedAfterScroll.png"));
    }
}

TEST_F(CommentsControllerTest, ACommentThatFailsAfterItsScreenClosedIsToldAndWaitsInThatCinesBar)
{
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    cine->setComments(fourComments(ada));
    sendAndGoBack(CommentsController::controllerForRezuraviziz(cine, false), QStringLiteral("sent just before leaving"));

    pipeline->answer(0, false, fourComments(ada));
    auto alert = alerts->top();
    ASSERT_TRUE(alert) << "the comment was lost without a word";
    EXPECT_EQ(alert->title(), "Connection Error");
    EXPECT_EQ(alert->message(), "We were unable to send your comment.");
    tapAlertButton(*alert, alert->cancelButtonIndex());

    // Another cine's comments open with an empty bar; this cine's with the text, which posts from there.
    auto other = CommentsController::controllerForRezuraviziz(serverCine("c2", ada), false);
    show(other);
    EXPECT_TRUE(other->keyboardHeaderView()->currentCommentString().isEmpty());
    auto again = CommentsController::controllerForRezuraviziz(cine, false);
    EXPECT_EQ(again->keyboardHeaderView()->currentCommentString(), "sent just before leaving") << "the typed text was lost";
    sendAndGoBack(std::move(again), {});
    ASSERT_EQ(pipeline->shares.size(), 2u);
    EXPECT_EQ(pipeline->shares[1].comment->text(), "sent just before leaving");
    EXPECT_EQ(pipeline->shares[1].cine->objectId(), "c1");

    // This time it arrives, the screen gone again: it counts as posted, and nothing waits in the bar.
    pipeline->answer(1, true, fourComments(ada));
    EXPECT_TRUE(interfaceState->didPostComment("sent just before leaving"));
    EXPECT_FALSE(alerts->top());
    auto last = CommentsController::controllerForRezuraviziz(cine, false);
    EXPECT_TRUE(last->keyboardHeaderView()->currentCommentString().isEmpty());
}

TEST_F(CommentsControllerTest, ACommentThatFailsAfterItsScreenClosedGoesBackIntoThatCinesScreenOpenByThen)
{
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    cine->setComments(fourComments(ada));
    sendAndGoBack(CommentsController::controllerForRezuraviziz(cine, false), QStringLiteral("sent just before leaving"));
    auto reopened = CommentsController::controllerForRezuraviziz(cine, false);
    show(reopened);
    EXPECT_TRUE(reopened->keyboardHeaderView()->currentCommentString().isEmpty()) << "nothing has failed yet";

    pipeline->answer(0, false, fourComments(ada));
    EXPECT_EQ(reopened->keyboardHeaderView()->currentCommentString(), "sent just before leaving");
    auto alert = alerts->top();
    ASSERT_TRUE(alert) << "the comment left its screen as sent and failed without a word";
    EXPECT_EQ(alert->title(), "Connection Error");
    EXPECT_EQ(alert->message(), "We were unable to send your comment.");
}

// A comment that fails after its screen closed finds no room when the thread's bar holds a new text, or when an
// earlier failure already waits for that bar: each such text is quoted to its writer rather than dropped.
TEST_F(CommentsControllerTest, CommentsThatFailAfterTheirScreenClosedAndFindTheBarTakenAreQuoted)
{
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    cine->setComments(fourComments(ada));
    const auto quoted = [&](const QString& text) {
        return alerts->top() && alerts->top()->message() == "We were unable to send your comment. It said: \u201C" + text + "\u201D";
    };

    // Two fail with no screen of the cine open: the first waits for the bar, the second is quoted when it opens.
    sendAndGoBack(CommentsController::controllerForRezuraviziz(cine, false), QStringLiteral("first to fail"));
    sendAndGoBack(CommentsController::controllerForRezuraviziz(cine, false), QStringLiteral("second to fail"));
    pipeline->answer(0, false, fourComments(ada));
    pipeline->answer(1, false, fourComments(ada));
    tapAwayAlerts(*alerts);
    auto reopened = CommentsController::controllerForRezuraviziz(cine, false);
    show(reopened);
    auto* bar = reopened->keyboardHeaderView().get();
    EXPECT_EQ(bar->currentCommentString(), "first to fail");
    EXPECT_TRUE(quoted("second to fail")) << "the second failed comment was dropped without a trace";
    tapAlertButton(*alerts->top(), alerts->top()->cancelButtonIndex());

    // One sent from a screen of the cine pushed over this one, and left, fails while this bar holds a text: the
    // text stays and the failed one is quoted.
    auto over = CommentsController::controllerForRezuraviziz(cine, false);
    std::weak_ptr<CommentsController> overClosed = over;
    navigation->pushViewController(over, false);
    window->render();
    typeIntoBarAndPost(*over->keyboardHeaderView(), QStringLiteral("third to fail"));
    ASSERT_EQ(pipeline->shares.size(), 3u) << "Post sent nothing";
    over.reset();
    goBack(overClosed);
    ASSERT_EQ(navigation->topViewController(), reopened.get());
    pipeline->answer(2, false, fourComments(ada));
    EXPECT_EQ(bar->currentCommentString(), "first to fail");
    EXPECT_TRUE(quoted("third to fail")) << "the comment that failed meanwhile was dropped without a trace";
}

// The bar holds one text: a comment that fails while the next is being written leaves that one alone and is quoted
// to its writer instead, so that neither is lost.
TEST_F(CommentsControllerTest, AFailedCommentDoesNotOverwriteANewOneBeingWrittenAndIsQuotedInstead)
{
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    cine->setComments(fourComments(ada));
    auto screen = CommentsController::controllerForRezuraviziz(cine, false);
    screen->setShouldPopAfterCommenting(false);
    show(screen);
    typeAndSend(screen, QStringLiteral("first"));
    tapInWindow(*screen->keyboardHeaderView()->textView());
    window->insertText(QStringLiteral("second, half written"));
    pipeline->answer(0, false);
    EXPECT_EQ(screen->keyboardHeaderView()->currentCommentString(), "second, half written");
    EXPECT_EQ(screen->shownComments().size(), 4u) << "the failed comment stays in the list as sent";
    auto alert = alerts->top();
    ASSERT_TRUE(alert) << "the failed comment was dropped without a trace";
    EXPECT_EQ(alert->title(), "Connection Error");
    EXPECT_EQ(alert->message(), "We were unable to send your comment. It said: \u201Cfirst\u201D");
}

TEST_F(CommentsControllerTest, ASentCommentDoesNotCloseTheScreenOverANewOneBeingWritten)
{
    auto ada = makeUser("7", "Ada");
    auto screen = showCommentsOfACine(ada);
    ASSERT_TRUE(screen->shouldPopAfterCommenting());
    auto* bar = screen->keyboardHeaderView().get();
    typeIntoBarAndPost(*bar, QStringLiteral("the first comment"));
    ASSERT_EQ(pipeline->shares.size(), 1u) << "Post sent nothing";
    tapInWindow(*bar->textView());
    window->insertText(QStringLiteral("a second one, half written"));

    pipeline->answer(0, true, fourComments(ada));
    advance(1);
    processEvents();
    EXPECT_EQ(navigation->topViewController(), screen.get()) << "the screen closed over the text being written";
    EXPECT_EQ(bar->currentCommentString(), "a second one, half written");

    // Sent too, with nothing more written, it closes the screen.
    window->layoutIfNeeded();
    tapInWindow(*bar->sendButton());
    ASSERT_EQ(pipeline->shares.size(), 2u);
    pipeline->answer(1, true, fourComments(ada));
    EXPECT_TRUE(runUntil([&] { return navigation->topViewController() != screen.get(); }));
}

TEST_F(CommentsControllerTest, ACineThatCannotBeFetchedAgainStopsTheLoadingNote)
{
    // The fixture's service fails "show": the fresh cine never comes.
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    cine->setComments({comment(ada, "first", "1"), comment(makeUser("8", "Bo"), "second", "2")});
    // Opened as the feed opens it: the screen from the installed factory, then the feed asks for the fresh cine.
    RootScreens screens;
    MivoConnectConversationScreens(screens);
    CommentsScreenRequest request;
    request.cine = cine;
    auto screen = std::dynamic_pointer_cast<CommentsController>(MivoMakeCommentsScreen(request));
    MivoSetCommentsScreenFactory({});
    InterfaceState::setActivitiesParser({});
    ASSERT_TRUE(screen);
    appData->updateRezuravizizFromServerData(cine);
    show(screen);
    EXPECT_EQ(screen->loadingLabel()->alpha(), 1) << "no loading note while the fresh cine is fetched";
    ASSERT_TRUE(runUntil([&] { return !appData->isUpdatingRezuraviziz(cine); }));
    settle();
    EXPECT_EQ(service.requests("show").size(), 1u) << "the cine is asked for once";
    window->render();
    EXPECT_EQ(screen->loadingLabel()->alpha(), 0);
    EXPECT_FALSE(screen->loadingIndicator()->isAnimating());
    // The list stays as it was, empty: the comments the feed card showed are not the cine's comments.
    EXPECT_TRUE(screen->shownComments().empty());
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0) << "the list took the comments the cine came with";
}

TEST_F(CommentsControllerTest, ACommentLikeShowsItsNoteAndAFailedOneSaysNothingMore)
{
    service.route("likeComment", {503, "{}"});
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    cine->setComments(fourComments(ada));
    auto screen = CommentsController::controllerForRezuraviziz(cine, false);
    show(screen);
    swipeRowLeft(*screen->tableView(), 0);
    auto row = std::dynamic_pointer_cast<CommentReduxCellView>(
        screen->tableView()->cellForRowAtIndexPath({0, 0})->contentView().viewWithTag(1));
    ASSERT_TRUE(row && row->isCommentSwiped() && row->likeButton());
    window->layoutIfNeeded();
    alerts->shown.clear();
    const kit::View& like = *row->likeButton();
    tapInWindow(like);
    const auto note = [&]() -> std::shared_ptr<HelpLabel> {
        for (const auto& subview : screen->view()->subviews()) {
            if (auto found = std::dynamic_pointer_cast<HelpLabel>(subview))
                return found;
        }
        return nullptr;
    };
    // "liked", 80 points wide in the middle of the screen, fades in over 0.3 s, stays half a second and fades out
    // over 0.3 s.
    ASSERT_TRUE(note()) << "no \"liked\" note at the tap";
    EXPECT_EQ(note()->label().text(), "liked");
    EXPECT_EQ(note()->frame().width(), 80);
    EXPECT_EQ(note()->center(), screen->view()->bounds().center());
    EXPECT_LT(note()->presentationAlpha(), 0.5) << "the note does not fade in";
    advance(0.31);
    EXPECT_EQ(note()->presentationAlpha(), 1);
    advance(0.45);
    ASSERT_TRUE(note());
    EXPECT_EQ(note()->presentationAlpha(), 1) << "the note does not stay half a second";
    advance(0.4);
    EXPECT_FALSE(note()) << "the note does not fade out after half a second";
    ASSERT_TRUE(waitForRequests("likeComment", 1)) << "the row's like button sent nothing";
    ASSERT_TRUE(runUntil([&] { return service.pending("likeComment") == 0; }));
    processEvents();
    EXPECT_FALSE(alerts->top()) << "a like the service did not take raised an alert";
}

TEST_F(CommentsControllerTest, TwoScreensOnOneCineHearOfTheirOwnCommentsWhichStayUntilAnswered)
{
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    const auto comments = fourComments(ada);
    cine->setComments(comments);
    auto first = CommentsController::controllerForRezuraviziz(cine, false);
    first->setShouldPopAfterCommenting(false);
    show(first);
    typeAndSend(first, QStringLiteral("from the first screen"));
    auto second = CommentsController::controllerForRezuraviziz(cine, false);
    second->setShouldPopAfterCommenting(false);
    navigation->pushViewController(second, false);
    window->render();
    typeAndSend(second, QStringLiteral("from the second screen"));
    ASSERT_EQ(pipeline->shares.size(), 2u);

    // The later comment is answered first: only its own screen hears of it.
    pipeline->answer(1, true, comments);
    EXPECT_TRUE(interfaceState->didPostComment("from the second screen"));
    EXPECT_FALSE(interfaceState->didPostComment("from the first screen")) << "not reported as sent before its answer";

    // A rebuild of the first screen's list keeps its comment that still waits.
    auto fresh = serverCine("c1", ada);
    fresh->setComments(comments);
    for (const auto& d : appData->unwrappedDelegates())
        d->didUpdateRezuraviziz(fresh, *appData);
    ASSERT_EQ(first->shownComments().size(), 5u);
    EXPECT_EQ(first->shownComments().back()->text(), "from the first screen");

    pipeline->answer(0, false);
    EXPECT_EQ(first->shownComments().size(), 4u) << "a refused comment leaves the list";
    EXPECT_FALSE(interfaceState->didPostComment("from the first screen"));
}

// A message that carries a cine is drawn in the conversation as every message is, whoever sent it: its sender's name
// and its text alone, in a row of its own that shows them whole (the cine is the activity list's private-cine entry).
TEST_F(CommentsControllerTest, AMessageCarryingACineIsDrawnInTheConversationAsItsSendersText)
{
    auto ada = makeUser("7", "Ada");
    service.route("getDialog", {200, R"({"comments": [
        {"user_id": "7", "id": 1, "created_at": "2013-05-01T17:03:12+0000", "commentString": "look at this", "cine_id": "c9"},
        {"user_id": "99", "id": 2, "created_at": "2013-05-01T17:04:12+0000", "commentString": "and mine", "cine_id": "c10"},
        {"user_id": "99", "id": 3, "created_at": "2013-05-01T17:05:12+0000", "commentString": "", "cine_id": "c11"}]})"});
    auto screen = CommentsController::controllerForConversationWithUser(ada);
    show(screen);
    ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 3; }));
    advance(1);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("ConversationCineMessages.png")));
    const QImage shot = window->render(1.0);

    const struct {
        const char* shown;
        int darkPixels;   // at least; an empty message shows its sender's name alone
    } rows[] = {{"Ada: look at this", 40}, {"Me: and mine", 40}, {"Me: ", 10}};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        auto row = std::dynamic_pointer_cast<CommentReduxCellView>(
            screen->tableView()->cellForRowAtIndexPath({0, index})->contentView().viewWithTag(1));
        ASSERT_TRUE(row && row->commentLabel());
        const kit::AttributedLabel& label = *row->commentLabel();
        EXPECT_EQ(label.text(), QString::fromUtf8(rows[index].shown));
        // The text is drawn where the label lies, inside its row and the window.
        const QRectF area = label.convertRectToView(label.bounds(), nullptr);
        EXPECT_TRUE(row->convertRectToView(row->bounds(), nullptr).contains(area)) << "the text is cut off by its row";
        ASSERT_TRUE(QRectF(shot.rect()).contains(area)) << "the row lies outside the window";
        int dark = 0;
        for (int y = int(area.top()); y < int(area.bottom()); ++y)
            for (int x = int(area.left()); x < int(area.right()); ++x)
                dark += shot.pixelColor(x, y).lightness() < 128;
        EXPECT_GE(dark, rows[index].darkPixels) << "the row's text is not drawn";
    }
}

TEST_F(CommentsControllerTest, AConversationLoadsMessagesOffersBlockAndOpensPeopleAndTags)
{
    auto ada = makeUser("7", "Ada");
    service.route("getDialog", FakeReply::hold(200, R"({"comments": [
        {"user_id": "7", "id": 1, "created_at": "2013-05-01T17:03:12+0000", "commentString": "hi #there"},
        {"user_id": "99", "id": 2, "created_at": "2013-05-01T17:04:12+0000", "commentString": "hello"}]})"));
    auto screen = CommentsController::controllerForConversationWithUser(ada);
    show(screen);
    EXPECT_EQ(screen->title(), "Messages");
    EXPECT_EQ(screen->keyboardHeaderView()->placeHolderText(), "Send a message to Ada");
    EXPECT_TRUE(screen->keyboardHeaderView()->disableMentions());
    EXPECT_EQ(screen->loadingLabel()->text(), "Loading messages");
    EXPECT_EQ(screen->loadingLabel()->alpha(), 1);
    ASSERT_TRUE(waitForRequests("getDialog", 1));
    service.release();
    ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 2; }));
    EXPECT_EQ(screen->loadingLabel()->alpha(), 0);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("Conversation.png")));

    auto row = std::dynamic_pointer_cast<CommentReduxCellView>(
        screen->tableView()->cellForRowAtIndexPath({0, 0})->contentView().viewWithTag(1));
    ASSERT_TRUE(row);
    tapInWindow(*row->userProfileImageView());
    advance(0.5);
    tapInWindow(*row->userProfileImageView());
    EXPECT_EQ(opened, QStringList({"user 7 commentuser"})) << "a second tap while pushing is ignored";
    // The pushed profile is left again.
    navigation->pushViewController(kit::ViewController::make(), false);
    comeBack();
    const auto tagThere = linkPointOf(*row->commentLabel(), QStringLiteral("tag"));
    ASSERT_TRUE(tagThere) << "the message has no tag link";
    tapInside(*row->commentLabel(), *tagThere);
    EXPECT_EQ(opened.last(), "tag #there");

    service.route("addWallpost", {200, R"({"wallpost": {"id": 3}})"});
    typeAndSend(screen, QStringLiteral("a message"));
    ASSERT_TRUE(waitForRequests("addWallpost", 1));
    EXPECT_TRUE(runUntil([&] { return screen->shownComments().back()->objectId() == "3"; }));

    service.route("block", {200, "{}"});
    alerts->shown.clear();
    const auto blockItem = screen->navigationItem().rightBarButtonItem();
    auto* blockButton = blockItem ? MivoBarButtonItemButton(*blockItem) : nullptr;
    ASSERT_TRUE(blockButton && blockButton->window()) << "no block button in the bar";
    EXPECT_EQ(blockButton->backgroundImageForState(kit::ControlState::Normal).size(),
              kit::Image::named(QStringLiteral("ToolbarAssets/BtnBlock.png")).size());
    tapInWindow(*blockButton);
    ASSERT_EQ(alerts->shown.size(), 1u);
    auto sheet = std::dynamic_pointer_cast<kit::ActionSheet>(alerts->shown[0]);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Block User");
    tapAlertButton(*sheet, 0);
    ASSERT_TRUE(waitForRequests("block", 1));
    EXPECT_EQ(trackedEvents.back().name, "BlockUserEvent");
}

TEST_F(CommentsControllerTest, AMessageThatFailsToSendComesBackToTheFieldOrIsQuotedWhileANewOneIsWritten)
{
    auto ada = makeUser("7", "Ada");
    service.route("getDialog", {200, R"({"comments": []})"});
    service.route("addWallpost", FakeReply::hold(500, "{}"));
    std::shared_ptr<CommentsController> screen;
    auto* header = openConversation(screen, ada);
    ASSERT_TRUE(header && header->textView() && header->sendButton());

    alerts->shown.clear();
    typeIntoBarAndPost(*header, QStringLiteral("Please keep this one"));
    ASSERT_TRUE(waitForRequests("addWallpost", 1)) << "Post sent nothing";
    EXPECT_EQ(header->currentCommentString(), "") << "the bar empties while the message is on its way";
    service.release();

    ASSERT_TRUE(runUntil([&] { return screen->shownComments().empty(); })) << "the refused message stays in the list as sent";
    EXPECT_EQ(header->currentCommentString(), "Please keep this one") << "the typed message is lost";
    EXPECT_EQ(header->textView()->text(), "Please keep this one");
    EXPECT_FALSE(alerts->top()) << "the row leaving the list is all that is said";

    // Sent again once the service answers, and it stays (also in the thread read again after it).
    service.route("addWallpost", {200, R"({"wallpost": {"id": 5}})"});
    service.route("getDialog", {200, R"({"comments": [
        {"user_id": "99", "id": 5, "created_at": "2013-05-01T17:04:12+0000", "commentString": "Please keep this one"}]})"});
    tapInWindow(*header->textView());
    window->layoutIfNeeded();
    tapInWindow(*header->sendButton());
    ASSERT_TRUE(waitForRequests("addWallpost", 2));
    EXPECT_EQ(service.requests("addWallpost")[1].fields.value("comment_string"), "Please keep this one");
    EXPECT_TRUE(runUntil([&] { return screen->shownComments().size() == 1 && screen->shownComments()[0]->objectId() == "5"; }));

    // Failed while the next message is being written: the new text stays, the failed one leaves the list and the
    // alert quotes it.
    service.route("addWallpost", FakeReply::hold(500, "{}"));
    tapInWindow(*header->textView());
    window->insertText(QStringLiteral("lost on the way"));
    window->layoutIfNeeded();
    tapInWindow(*header->sendButton());
    ASSERT_TRUE(waitForRequests("addWallpost", 3));
    tapInWindow(*header->textView());
    window->insertText(QStringLiteral("written meanwhile"));
    EXPECT_EQ(screen->shownComments().size(), 2u);
    service.release();
    ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 1; })) << "the failed message stays in the list as sent";
    EXPECT_EQ(header->currentCommentString(), "written meanwhile");
    ASSERT_TRUE(alerts->top()) << "the failed message was dropped without a trace";
    EXPECT_EQ(alerts->top()->message(), "We were unable to send your comment. It said: \u201Clost on the way\u201D");
    tapAlertButton(*alerts->top(), alerts->top()->cancelButtonIndex());

    // Turned down because Ada blocked the sender, with the bar empty: the text comes back into it, unsaid.
    service.route("addWallpost", {403, R"({"error": "this user has blocked you"})"});
    tapInWindow(*header->textView());
    window->layoutIfNeeded();
    tapInWindow(*header->sendButton());
    ASSERT_TRUE(waitForRequests("addWallpost", 4));
    ASSERT_TRUE(runUntil([&] { return header->currentCommentString() == "written meanwhile"; })) << "the typed message is lost";
    ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 1; })) << "the refused message stays in the list as sent";
    EXPECT_FALSE(alerts->top());
}

TEST_F(CommentsControllerTest, AMessageThatFailsAfterItsConversationClosedIsToldAndWaitsInThatConversationsBar)
{
    auto ada = makeUser("7", "Ada");
    auto bob = makeUser("8", "Bob");
    service.route("getDialog", {200, R"({"comments": []})"});

    // One that arrives after its screen closed counts as posted, without a word.
    service.route("addWallpost", FakeReply::hold(200, R"({"wallpost": {"id": 4}})"));
    sendMessageAndGoBack(ada, QStringLiteral("this one arrives after its screen closed"));
    service.release();
    ASSERT_TRUE(runUntil([&] { return interfaceState->didPostComment("this one arrives after its screen closed"); }))
        << "the late answer was not heard";
    EXPECT_FALSE(alerts->top());

    // One that fails is told, and waits in the bar of the conversation with Ada.
    service.route("addWallpost", FakeReply::hold(500, "{}"));
    sendMessageAndGoBack(ada, QStringLiteral("sent just before leaving"));
    service.release();
    ASSERT_TRUE(runUntil([&] { return alerts->top() != nullptr; })) << "the message was lost without a word";
    auto alert = alerts->top();
    EXPECT_EQ(alert->title(), "Connection Error");
    EXPECT_EQ(alert->message(), "We were unable to send your comment.");
    tapAlertButton(*alert, alert->cancelButtonIndex());

    service.route("addWallpost", {200, R"({"wallpost": {"id": 5}})"});
    std::shared_ptr<CommentsController> withBob;
    EXPECT_TRUE(openConversation(withBob, bob)->currentCommentString().isEmpty()) << "another conversation took the text";
    std::shared_ptr<CommentsController> withAda;
    auto* bar = openConversation(withAda, ada);
    ASSERT_EQ(bar->currentCommentString(), "sent just before leaving") << "the typed message was lost";
    tapInWindow(*bar->textView());
    window->layoutIfNeeded();
    tapInWindow(*bar->sendButton());
    ASSERT_TRUE(waitForRequests("addWallpost", 3));
    EXPECT_EQ(service.requests("addWallpost")[2].fields.value("comment_string"), "sent just before leaving");
    EXPECT_EQ(service.requests("addWallpost")[2].fields.value("wall_id"), "7");
    withAda.reset();
    withBob.reset();

    // One that fails after its writer signed out is not shown to the next user, and waits for its writer.
    service.route("addWallpost", FakeReply::hold(500, "{}"));
    sendMessageAndGoBack(ada, QStringLiteral("written before signing out"));
    alerts->shown.clear();
    appData->setUser(makeUser(QStringLiteral("55"), QStringLiteral("Next")));
    service.release();
    ASSERT_TRUE(runUntil([&] { return service.pending("addWallpost") == 0; }));
    // The thread read next is answered after the failure, which was on its way first.
    std::shared_ptr<CommentsController> nextWithAda;
    auto* nextBar = openConversation(nextWithAda, ada);
    ASSERT_TRUE(runUntil([&] { return nextWithAda->dataSource()->comments().has_value(); }));
    EXPECT_FALSE(alerts->top()) << "another user is told of the message";
    EXPECT_TRUE(nextBar->currentCommentString().isEmpty()) << "another user got the text";
    nextWithAda.reset();
    appData->setUser(me);
    // The failure's answer may still be on its way on another connection; once it comes, the text is the writer's,
    // kept or put back into the bar of the conversation open by then.
    std::shared_ptr<CommentsController> backWithAda;
    auto* backBar = openConversation(backWithAda, ada);
    EXPECT_TRUE(runUntil([&] { return backBar->currentCommentString() == "written before signing out"; }))
        << "the writer lost the text: " << backBar->currentCommentString().toStdString();
    backWithAda.reset();

    // Turned down after its screen closed (Bob blocked the sender): told the same way, and kept as any other.
    service.route("addWallpost", FakeReply::hold(403, R"({"error": "this user has blocked you"})"));
    sendMessageAndGoBack(bob, QStringLiteral("never to be taken"));
    alerts->shown.clear();
    service.release();
    ASSERT_TRUE(runUntil([&] { return alerts->top() != nullptr; })) << "the refusal was silent";
    EXPECT_EQ(alerts->top()->title(), "Connection Error");
    EXPECT_EQ(alerts->top()->message(), "We were unable to send your comment.");
    tapAlertButton(*alerts->top(), alerts->top()->cancelButtonIndex());
    std::shared_ptr<CommentsController> backWithBob;
    EXPECT_EQ(openConversation(backWithBob, bob)->currentCommentString(), "never to be taken");
}

TEST_F(CommentsControllerTest, AMessageWhoseDeleteFailsAfterItsConversationClosedGoesUnsaidAndIsThereWhenItOpensAgain)
{
    auto ada = makeUser("7", "Ada");
    service.route("getDialog", {200, R"({"comments": [
        {"user_id": "99", "id": 4, "created_at": "2013-05-01T17:04:12+0000", "commentString": "mine to delete"}]})"});
    // Opens the conversation with Ada, deletes its message with the table's delete button, and leaves before the
    // service answers the delete.
    const auto deleteAndGoBack = [&] {
        const auto deletes = service.requests("deleteWallpost").size();
        std::shared_ptr<CommentsController> screen;
        openConversation(screen, ada);
        ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 1; }));
        window->render();
        swipeRowLeft(*screen->tableView(), 0);
        ASSERT_EQ(screen->tableView()->indexPathForDeleteConfirmation(), (kit::IndexPath{0, 0}));
        tapRowsDeleteButton(*screen->tableView(), 0);
        ASSERT_TRUE(waitForRequests("deleteWallpost", int(deletes) + 1)) << "the delete was not sent";
        EXPECT_TRUE(screen->shownComments().empty());
        std::weak_ptr<CommentsController> closed = screen;
        screen.reset();
        goBack(closed);
    };

    // Whether the service deletes it or not once its screen has closed, nothing is said.
    for (const int status : {200, 500}) {
        SCOPED_TRACE(status);
        service.route("deleteWallpost", FakeReply::hold(status, "{}"));
        deleteAndGoBack();
        ASSERT_FALSE(HasFatalFailure());
        alerts->shown.clear();
        service.release();
        ASSERT_TRUE(runUntil([&] { return service.pending("deleteWallpost") == 0; }));
        processEvents();
        EXPECT_FALSE(alerts->top());
    }

    // The one the service kept is there when the conversation opens again, to delete again.
    service.route("deleteWallpost", {200, "{}"});
    std::shared_ptr<CommentsController> again;
    openConversation(again, ada);
    ASSERT_TRUE(runUntil([&] { return again->shownComments().size() == 1; })) << "the message is gone from the conversation";
    EXPECT_EQ(again->shownComments()[0]->text(), "mine to delete");
}

TEST_F(CommentsControllerTest, AMessageSentWhileTheThreadLoadsStaysInIt)
{
    // The thread is read when the screen opens, and its answer is slow: it was read before the message below was
    // stored, so it does not hold it.
    const QByteArray before = R"({"comments": [
        {"user_id": "7", "id": 3, "created_at": "2013-05-01T17:03:12+0000", "commentString": "Hi there"}]})";
    const QByteArray after = R"({"comments": [
        {"user_id": "7", "id": 3, "created_at": "2013-05-01T17:03:12+0000", "commentString": "Hi there"},
        {"user_id": "99", "id": 5, "created_at": "2013-05-01T17:04:12+0000", "commentString": "Quick answer"}]})";
    auto ada = makeUser("7", "Ada");
    service.route("getDialog", FakeReply::hold(200, before));
    service.route("addWallpost", {200, R"({"wallpost": {"id": 5}})"});
    std::shared_ptr<CommentsController> screen;
    auto* header = openConversation(screen, ada);
    ASSERT_TRUE(header && header->textView() && header->sendButton());
    typeIntoBarAndPost(*header, QStringLiteral("Quick answer"));
    const auto shownIds = [&] {
        QStringList ids;
        for (const auto& comment : screen->shownComments())
            ids << comment->objectId();
        return ids;
    };
    ASSERT_TRUE(runUntil([&] { return shownIds() == QStringList({"5"}); })) << "the sent message is not shown";
    // The thread is still being read: its note stands below the message, not written over it.
    window->render();
    const auto& loading = *screen->loadingLabel();
    EXPECT_EQ(loading.alpha(), 1);
    EXPECT_GE(loading.frame().top(), screen->tableView()->rectForRowAtIndexPath({0, 0}).bottom())
        << "the loading note is drawn over the message";

    // The old answer lands: the sent message stays, and the thread is read again, which brings both.
    service.route("getDialog", FakeReply::hold(200, after));
    service.release("getDialog");
    ASSERT_TRUE(waitForRequests("getDialog", 2)) << "the thread is not read again after the message";
    processEvents();
    EXPECT_TRUE(shownIds().contains("5")) << "the answer read before the message took it off the screen";
    service.release("getDialog");
    ASSERT_TRUE(runUntil([&] { return shownIds() == QStringList({"3", "5"}); })) << shownIds().join(",").toStdString();
}

TEST_F(CommentsControllerTest, AMessageTheServiceWouldNotDeleteComesBackWithoutAnAlert)
{
    auto ada = makeUser("7", "Ada");
    service.route("getDialog", {200, R"({"comments": [
        {"user_id": "99", "id": 4, "created_at": "2013-05-01T17:04:12+0000", "commentString": "mine to delete"}]})"});
    service.route("deleteWallpost", {500, "{}"});
    auto screen = CommentsController::controllerForConversationWithUser(ada);
    show(screen);
    ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 1; }));
    window->render();
    const auto& table = screen->tableView();
    swipeRowLeft(*table, 0);
    ASSERT_EQ(table->indexPathForDeleteConfirmation(), (kit::IndexPath{0, 0}));
    alerts->shown.clear();
    tapRowsDeleteButton(*table, 0);
    ASSERT_TRUE(waitForRequests("deleteWallpost", 1));
    EXPECT_EQ(service.requests("deleteWallpost")[0].fields.value("wallpost_id"), "4");

    ASSERT_TRUE(runUntil([&] { return service.pending("deleteWallpost") == 0; }));
    ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 1u; }));
    processEvents();
    EXPECT_FALSE(alerts->top()) << "the row came back with an alert";
    EXPECT_EQ(screen->shownComments()[0]->text(), "mine to delete");
}

TEST_F(CommentsControllerTest, AMessageDeletedWhileTheThreadIsReadAgainStaysGone)
{
    const QByteArray before = R"({"comments": [
        {"user_id": "7", "id": 3, "created_at": "2013-05-01T17:03:12+0000", "commentString": "Hi there"},
        {"user_id": "99", "id": 4, "created_at": "2013-05-01T17:04:12+0000", "commentString": "sent by mistake"}]})";
    // Read again after the message below was posted, before the delete reached the service.
    const QByteArray after = R"({"comments": [
        {"user_id": "7", "id": 3, "created_at": "2013-05-01T17:03:12+0000", "commentString": "Hi there"},
        {"user_id": "99", "id": 4, "created_at": "2013-05-01T17:04:12+0000", "commentString": "sent by mistake"},
        {"user_id": "99", "id": 5, "created_at": "2013-05-01T17:05:12+0000", "commentString": "the right one"}]})";
    auto ada = makeUser("7", "Ada");
    service.route("getDialog", {200, before});
    service.route("addWallpost", {200, R"({"wallpost": {"id": 5}})"});
    std::shared_ptr<CommentsController> screen;
    auto* bar = openConversation(screen, ada);
    ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 2; }));
    const auto shownTexts = [&] {
        QStringList texts;
        for (const auto& comment : screen->shownComments())
            texts << comment->text();
        return texts;
    };

    // A message sent has the thread read again; the wrong one is deleted while that read is on its way.
    service.route("getDialog", FakeReply::hold(200, after));
    service.route("deleteWallpost", FakeReply::hold(200, "{}"));
    typeIntoBarAndPost(*bar, QStringLiteral("the right one"));
    ASSERT_TRUE(waitForRequests("getDialog", 2)) << "the thread is not read again after the message";
    tapInWindow(*screen->tableView());   // the keyboard goes away
    window->layoutIfNeeded();
    window->render();
    swipeRowLeft(*screen->tableView(), 1);
    ASSERT_EQ(screen->tableView()->indexPathForDeleteConfirmation(), (kit::IndexPath{0, 1}));
    tapRowsDeleteButton(*screen->tableView(), 1);
    ASSERT_TRUE(waitForRequests("deleteWallpost", 1));
    EXPECT_EQ(service.requests("deleteWallpost")[0].fields.value("wallpost_id"), "4");
    EXPECT_FALSE(shownTexts().contains("sent by mistake"));

    // The read answers first, with the message still in it; then the delete succeeds.
    service.release("getDialog");
    ASSERT_TRUE(runUntil([&] { return shownTexts().contains("sent by mistake"); })) << "the thread read again did not arrive";
    service.release("deleteWallpost");
    ASSERT_TRUE(runUntil([&] { return service.pending("deleteWallpost") == 0; }));
    service.route("getDialog", {200, R"({"comments": [
        {"user_id": "7", "id": 3, "created_at": "2013-05-01T17:03:12+0000", "commentString": "Hi there"},
        {"user_id": "99", "id": 5, "created_at": "2013-05-01T17:05:12+0000", "commentString": "the right one"}]})"});
    EXPECT_TRUE(runUntil([&] { return shownTexts() == QStringList({"Hi there", "the right one"}); }))
        << "the deleted message is still shown: " << shownTexts().join(" | ").toStdString();
}

TEST_F(CommentsControllerTest, AConversationOpenedToWriteStartsAtItsHeadAndADragBringsTheKeyboardDown)
{
    auto ada = makeUser("7", "Ada");
    QByteArray thread = R"({"comments": [)";
    for (int i = 1; i <= 12; ++i) {
        thread += QStringLiteral(R"(%1{"user_id": "7", "id": %2, "created_at": "2013-05-01T17:03:12+0000", "commentString": "message %2 %3"})")
                      .arg(i > 1 ? "," : "")
                      .arg(i)
                      .arg(QString("and more words ").repeated(6))
                      .toUtf8();
    }
    thread += "]}";
    service.route("getDialog", FakeReply::hold(200, thread));
    auto screen = CommentsController::controllerForConversationWithUser(ada);
    show(screen);
    auto* header = screen->keyboardHeaderView().get();
    ASSERT_TRUE(runUntil([&] { return header->layoutState() == KeyboardHeaderLayoutWriting; })) << "the keyboard is not up";
    ASSERT_TRUE(waitForRequests("getDialog", 1));
    service.release();
    ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 12; }));
    advance(1.0);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("ConversationOpensToWrite.png")));

    // The list still ends a bar's height above the screen's foot while the bar rides on the keyboard, and it shows
    // the head of the thread.
    const auto& table = *screen->tableView();
    const double height = screen->view()->bounds().height();
    const double idleBarTop = height - 51;
    const QRectF list = table.convertRectToView(table.bounds(), screen->view().get());
    EXPECT_NEAR(list.bottom(), height - header->frame().height(), 0.5);
    EXPECT_EQ(table.contentOffset().y(), 0);
    EXPECT_GT(table.maximumContentOffset().y(), 0) << "the thread fits without scrolling";
    EXPECT_LT(header->convertRectToView(header->bounds(), screen->view().get()).top(), idleBarTop);

    // A drag of the list ends writing: the bar goes down to the list's foot, every message in reach.
    const QPointF from = fingerDownOn(table, QPointF(table.bounds().center().x(), table.bounds().top() + 60), 0);
    for (int step = 1; step <= 4; ++step) {
        advance(0.02);
        window->touchMoved(0, from + QPointF(0, 20 * step));
    }
    window->touchEnded(0, from + QPointF(0, 80));
    advance(1.0);
    window->render();
    EXPECT_EQ(header->layoutState(), KeyboardHeaderLayoutIdle);
    EXPECT_NEAR(header->convertRectToView(header->bounds(), screen->view().get()).top(), idleBarTop, 0.5);
    EXPECT_NEAR(table.convertRectToView(table.bounds(), screen->view().get()).bottom(), idleBarTop, 0.5);
}

TEST_F(CommentsControllerTest, AThreadThatCouldNotLoadKeepsItsLoadingNoteUntilItLoadsOnTheNextAppearance)
{
    auto ada = makeUser("7", "Ada");
    service.route("getDialog", {500, "{}"});
    auto screen = CommentsController::controllerForConversationWithUser(ada, false);
    show(screen);
    ASSERT_TRUE(waitForRequests("getDialog", 1));
    const auto& source = dynamic_cast<const UserCommentsDataSource&>(*screen->dataSource());
    ASSERT_TRUE(runUntil([&] { return !source.currentRequest(); })) << "the failed read was not answered";
    advance(1.0);
    window->render();
    const auto& label = screen->loadingLabel();
    EXPECT_EQ(label->text(), "Loading messages");
    EXPECT_EQ(label->alpha(), 1);
    EXPECT_TRUE(screen->loadingIndicator()->isAnimating());

    // Back from a profile pushed over it, the screen reads the thread again.
    service.route("getDialog", {200, R"({"comments": [
        {"user_id": "7", "id": 1, "created_at": "2013-05-01T17:03:12+0000", "commentString": "here at last"}]})"});
    navigation->pushViewController(kit::ViewController::make(), false);
    window->render();
    comeBack();
    ASSERT_TRUE(waitForRequests("getDialog", 2)) << "coming back does not read the thread again";
    ASSERT_TRUE(runUntil([&] { return screen->shownComments().size() == 1; }));
    EXPECT_EQ(label->alpha(), 0);
    EXPECT_FALSE(screen->loadingIndicator()->isAnimating());
}

TEST_F(CommentsControllerTest, AFeedsCommentButtonOpensThisScreenAndHearsItsDone)
{
    RootScreens screens;
    MivoConnectConversationScreens(screens);
    int done = 0;
    CommentsScreenRequest request;
    request.cine = serverCine("c1", makeUser("7", "Ada"));
    request.done = [&] { ++done; };
    auto screen = std::dynamic_pointer_cast<CommentsController>(MivoMakeCommentsScreen(request));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->shouldPopAfterCommenting());
    show(screen);
    screen->didTapDoneButton();   // no control of the screen's is wired to Done
    EXPECT_EQ(done, 1);
    MivoSetCommentsScreenFactory({});
    InterfaceState::setActivitiesParser({});
}

// A user taps the links of a comment on the screen. A tag the app cannot open leaves the next tap free: the
// commenter's name still opens their profile.
TEST_F(CommentsControllerTest, TheLinksOfACommentAnswerTapsThroughTheWindow)
{
    auto ada = makeUser("7", "Ada");
    auto cine = serverCine("c1", ada);
    auto screen = CommentsController::controllerForRezuraviziz(cine, false);
    show(screen);
    auto fresh = serverCine("c1", ada);
    fresh->setComments(fourComments(ada));
    fresh->comments()[0]->setText(QStringLiteral("look at the #sunset"));
    for (const auto& d : appData->unwrappedDelegates())
        d->didUpdateRezuraviziz(fresh, *appData);
    window->render();
    ASSERT_EQ(screen->shownComments().size(), 4u);
    auto row = std::dynamic_pointer_cast<CommentReduxCellView>(
        screen->tableView()->cellForRowAtIndexPath({screen->tableView()->numberOfSections() - 1, 0})->contentView().viewWithTag(1));
    ASSERT_TRUE(row);
    const auto tag = linkPointOf(*row->commentLabel(), QStringLiteral("tag"));
    ASSERT_TRUE(tag) << "the comment's text has a tag link";

    ConversationLinkHooks withoutTags = MivoGetConversationLinkHooks();
    withoutTags.openTag = nullptr;
    MivoSetConversationLinkHooks(withoutTags);
    tapInside(*row->commentLabel(), *tag);
    advance(0.5);
    EXPECT_TRUE(opened.isEmpty());
    tapInWindow(*row->userProfileImageView());
    EXPECT_EQ(opened, QStringList({"user 7 commentuser"}));

    navigation->pushViewController(kit::ViewController::make(), false);
    comeBack();
    MivoSetConversationLinkHooks({});
    SetUpHooks();
    tapInside(*row->commentLabel(), *tag);
    advance(0.5);
    EXPECT_EQ(opened.last(), "tag #sunset");
}

// A text that failed and is posted again unchanged, from the bar or typed again from the alert's quote, carries the
// key it was first sent with, so that the service keeps it once if the failed send reached it after all; an edited
// text is a new comment with a key of its own.
TEST_F(CommentsControllerTest, ATextPostedAgainAfterItFailedCarriesItsFirstKeyAndAnEditedOneANewKey)
{
    auto ada = makeUser("7", "Ada");
    const QString quotedBeta = QStringLiteral("We were unable to send your comment. It said: \u201CBeta\u201D");

    // Comments of a cine.
    auto cine = serverCine("c1", ada);
    cine->setComments(fourComments(ada));
    auto screen = CommentsController::controllerForRezuraviziz(cine, false);
    screen->setShouldPopAfterCommenting(false);
    show(screen);
    auto* bar = screen->keyboardHeaderView().get();
    typeIntoBarAndPost(*bar, QStringLiteral("Alpha"));
    typeIntoBarAndPost(*bar, QStringLiteral("Beta"));
    ASSERT_EQ(pipeline->shares.size(), 2u) << "Post sent nothing";
    pipeline->answer(0, false, fourComments(ada));
    pipeline->answer(1, false, fourComments(ada));
    ASSERT_EQ(bar->currentCommentString(), "Alpha");
    ASSERT_TRUE(alerts->top());
    EXPECT_EQ(alerts->top()->message(), quotedBeta);
    tapAlertButton(*alerts->top(), alerts->top()->cancelButtonIndex());
    const auto keyOf = [&](size_t share) { return pipeline->shares.at(share).comment->localId().toStdString(); };
    const std::string alphaKey = keyOf(0), betaKey = keyOf(1);
    EXPECT_EQ(alphaKey.size(), 36);
    EXPECT_NE(alphaKey, betaKey);
    typeIntoBarAndPost(*bar, QString());
    typeIntoBarAndPost(*bar, QStringLiteral("Beta"));
    ASSERT_EQ(pipeline->shares.size(), 4u);
    EXPECT_EQ(pipeline->shares[2].comment->text(), "Alpha");
    EXPECT_EQ(keyOf(2), alphaKey) << "the text from the bar is sent as a new comment";
    EXPECT_EQ(keyOf(3), betaKey) << "the quoted text typed again is sent as a new comment";
    pipeline->answer(2, false, fourComments(ada));
    typeIntoBarAndPost(*bar, QStringLiteral(", edited"));
    ASSERT_EQ(pipeline->shares.size(), 5u);
    EXPECT_EQ(pipeline->shares[4].comment->text(), "Alpha, edited");
    EXPECT_NE(keyOf(4), alphaKey);
    EXPECT_NE(keyOf(4), betaKey);

    // Messages to a user: "Alpha" waits for its answer while "Beta" is refused at once and goes back into the bar;
    // "Alpha" then fails and is quoted.
    service.route("getDialog", {200, R"({"comments": []})"});
    service.route("addWallpost", FakeReply::hold(500, "{}"));
    std::shared_ptr<CommentsController> conversation;
    auto* messageBar = openConversation(conversation, ada);
    ASSERT_TRUE(messageBar);
    alerts->shown.clear();
    typeIntoBarAndPost(*messageBar, QStringLiteral("Alpha"));
    ASSERT_TRUE(waitForRequests("addWallpost", 1)) << "Post sent nothing";
    service.route("addWallpost", {500, "{}"});
    typeIntoBarAndPost(*messageBar, QStringLiteral("Beta"));
    ASSERT_TRUE(runUntil([&] { return messageBar->currentCommentString() == "Beta"; }));
    service.release();
    ASSERT_TRUE(runUntil([&] { return alerts->top() != nullptr; }));
    EXPECT_EQ(alerts->top()->message(), "We were unable to send your comment. It said: \u201CAlpha\u201D");
    tapAlertButton(*alerts->top(), alerts->top()->cancelButtonIndex());
    // The keys each text was sent with, in the order sent.
    const auto keysOf = [&](const QString& text) {
        std::vector<std::string> keys;
        for (const RecordedRequest& request : service.requests("addWallpost"))
            if (request.fields.value("comment_string") == text)
                keys.push_back(request.fields.value("local_id").toStdString());
        return keys;
    };
    typeIntoBarAndPost(*messageBar, QString());
    ASSERT_TRUE(runUntil([&] { return messageBar->currentCommentString() == "Beta"; })) << "the refused text was lost";
    typeIntoBarAndPost(*messageBar, QStringLiteral(", edited"));
    ASSERT_TRUE(runUntil([&] { return messageBar->currentCommentString() == "Beta, edited"; }));
    // The edited text refused, the quoted one is typed in its place.
    typeInWindow(*messageBar->textView(), QStringLiteral("Alpha"));
    window->layoutIfNeeded();
    tapCentreOf(*messageBar->sendButton());
    ASSERT_TRUE(runUntil([&] { return service.requests("addWallpost").size() == 5; }));
    const auto alphaKeys = keysOf("Alpha"), betaKeys = keysOf("Beta"), editedKeys = keysOf("Beta, edited");
    ASSERT_EQ(alphaKeys.size(), 2u);
    ASSERT_EQ(betaKeys.size(), 2u);
    ASSERT_EQ(editedKeys.size(), 1u);
    EXPECT_EQ(alphaKeys[1], alphaKeys[0]) << "the quoted text typed again is sent as a new message";
    EXPECT_EQ(betaKeys[1], betaKeys[0]) << "the text from the bar is sent as a new message";
    EXPECT_NE(alphaKeys[0], betaKeys[0]);
    EXPECT_NE(editedKeys[0], betaKeys[0]) << "an edited text is sent as the message it was";
    EXPECT_NE(alphaKeys[0], alphaKey) << "a cine's comment and a message share a key";
    // Refused again, it waits in the bar, where the screen leaves it.
    EXPECT_TRUE(runUntil([&] { return messageBar->currentCommentString() == "Alpha"; }));
}

// The real kelmora-service, reached through a relay that tells when a request waits whole for it, with the app's
// own share path: a held service keeps the requests whose answers the app stopped waiting for.
class CommentsHeldServiceTest : public CommentsControllerTest {
protected:
    void SetUp() override
    {
        CommentsControllerTest::SetUp();
        ASSERT_TRUE(realService.start()) << qPrintable(realService.log());
        relay.emplace(realService.port());
        ASSERT_TRUE(relay->isListening());
        serviceUrl.emplace("serviceUrl", relay->baseUrl());
        ada = signUpOnService(QStringLiteral("ada@example.com"), QStringLiteral("Ada"));
        bo = signUpOnService(QStringLiteral("bo@example.com"), QStringLiteral("Bo"));
    }
    void TearDown() override
    {
        CommentsControllerTest::TearDown();
        relay.reset();
        realService.stop();
    }
    std::shared_ptr<AppDataSharePipeline> makeSharePipeline() override { return AppDataShareManager::shareManager(); }

    // Texts of a JSON list of comments or messages, sorted and joined: requests that waited at the held service side
    // by side are stored in either order.
    static std::string textsOf(const QJsonValue& list)
    {
        QStringList texts;
        for (const QJsonValue& entry : list.toArray())
            texts << entry.toObject().value("commentString").toString();
        texts.sort();
        return texts.join(QStringLiteral(" | ")).toStdString();
    }

    ServiceProcess realService;
    std::optional<LoopbackRelay> relay;
    std::shared_ptr<AppUser> ada, bo;
};

// Held, the service takes "Alpha" and then "Beta" whole; the app stops waiting: "Alpha" comes back into the bar
// and "Beta" is quoted. Resumed, the service stores both. Sent again, "Alpha" from the bar and "Beta" typed again,
// each is the one stored: the service holds each once.
TEST_F(CommentsHeldServiceTest, TextsTheAppReportedFailedAndTheServiceStoredAreKeptOnceWhenSentAgain)
{
    appData->setUser(ada);
    // Published for others to see, as Done on the share screen publishes it: others see it once its GIF is made.
    const auto adasCine = publishOnService(realService, QStringLiteral("Tide"));
    ASSERT_TRUE(adasCine && adasCine->syncState() == RezuravizizSyncState::Synced) << qPrintable(realService.log());
    const QString cineId = adasCine->objectId();
    appData->setUser(bo);
    const auto cine = serverCine(cineId, ada);
    const auto currentBo = MivoGetCurrentUser();

    struct Case {
        QString thread;
        std::function<std::shared_ptr<CommentsController>()> open;
        std::function<bool(const CommentsController&)> loaded;   // what the screen reads as it opens has come
        std::string call;                     // its path at the service
        std::vector<int> wholeAtEachTimeOut;  // how many of the two requests wait whole at the service as each times out
        std::function<std::string()> stored;   // the texts the service holds
    };
    const Case cases[] = {
        {QStringLiteral("comments of a cine"),
         [&] {
             auto screen = CommentsController::controllerForRezuraviziz(cine, false);
             screen->setShouldPopAfterCommenting(false);
             return screen;
         },
         [](const CommentsController&) { return true; },   // its opener reads the cine; the screen reads nothing
         "/addComment.json", {1, 2},   // the share path sends one comment at a time
         [&] {
             return textsOf(callService([&](AppDataServerBridge& b) { return b.showRezuraviziz(cine); })
                                .value("kelmora").toObject().value("comments"));
         }},
        {QStringLiteral("messages to a user"), [&] { return CommentsController::controllerForConversationWithUser(ada); },
         [](const CommentsController& screen) { return screen.dataSource()->comments().has_value(); },
         "/addWallpost.json", {2},
         [&] {
             return textsOf(callService([&](AppDataServerBridge& b) { return b.getDialogForTargetUser(ada, currentBo); })
                                .value("comments"));
         }},
    };
    SentBodies sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thread.toStdString());
        const QString path = QString::fromStdString(c.call);
        // Long enough to count for the check of texts posted twice, so that their arrival shows there; each thread
        // has its own (the check is over all of them).
        const QString alpha = QStringLiteral("Alpha, sent while the service was held, in the %1").arg(c.thread);
        const QString beta = QStringLiteral("Beta, sent a moment after it, in the %1").arg(c.thread);
        alerts->shown.clear();
        auto screen = c.open();
        show(screen);
        // Held with the screen's own read still at the service, the read would time out with the texts.
        ASSERT_TRUE(awaitEvents([&] { return c.loaded(*screen); }, "what the screen reads as it opens"));
        auto* bar = screen->keyboardHeaderView().get();
        ASSERT_TRUE(bar && bar->textView() && bar->sendButton());
        const int before = relay->handedOn(c.call), sentBefore = sent.count(path);
        // A request's wait runs from when the app hears its body went out, which on a busy core comes after the
        // bytes reach the service: the clock moves on only once both are so.
        const auto waitWhole = [&](int requests) {
            return runUntil(
                [&] { return relay->handedOn(c.call) == before + requests && sent.count(path) == sentBefore + requests; });
        };

        realService.hold();
        typeIntoBarAndPost(*bar, alpha);
        ASSERT_TRUE(waitWhole(1)) << "Post sent nothing";
        advance(1);   // Beta comes a moment later, and its wait ends a moment later
        typeIntoBarAndPost(*bar, beta);
        for (const int whole : c.wholeAtEachTimeOut) {
            ASSERT_TRUE(waitWhole(whole)) << "the request did not reach the held service whole";
            advance(net::HttpRequest::defaultTimeOutSeconds);
        }
        ASSERT_TRUE(runUntil([&] { return alerts->top() != nullptr; })) << "the failed texts were dropped";
        EXPECT_EQ(bar->currentCommentString(), alpha);
        EXPECT_EQ(alerts->top()->message(), "We were unable to send your comment. It said: \u201C" + beta + "\u201D");
        tapAlertButton(*alerts->top(), alerts->top()->cancelButtonIndex());

        realService.resume();
        const std::string both = (alpha + " | " + beta).toStdString();
        ASSERT_TRUE(runUntil([&] { return c.stored() == both; }))
            << "the held service did not store the two texts: " << c.stored();

        typeIntoBarAndPost(*bar, QString());
        ASSERT_TRUE(runUntil([&] { return interfaceState->didPostComment(alpha); })) << "Alpha was not sent again";
        typeIntoBarAndPost(*bar, beta);
        ASSERT_TRUE(runUntil([&] { return interfaceState->didPostComment(beta); })) << "Beta was not sent again";
        EXPECT_EQ(c.stored(), both) << "a text sent again was stored twice";
        EXPECT_FALSE(alerts->top());
    }
}
