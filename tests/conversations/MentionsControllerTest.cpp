/*
 * Tests for the mentions list behind an @ in a comment. SetUp loads four friends from a routed
 * fake reply into the default FriendsCache and waits for the load, then gives the controller a
 * recording delegate. Each test feeds comment strings with cursor positions to
 * updateCommentString, then checks the friends found, how often a display was asked for, and what
 * choosing a friend writes back. A choice is made by tapping a row of the controller's own table,
 * shown on a real window.
 */
#include "rezuraviziz/conversations/MentionsController.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "platform/kit/Window.h"
#include "tests/conversations/ConversationsFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

// Counts display requests and keeps only the arguments of the last autocompletion.
struct RecordingMentionsDelegate final : MentionsControllerDelegate {
    int displays = 0;
    QString text;
    // Stays -1 until the delegate is asked to autocomplete.
    int cursor = -1;
    std::shared_ptr<AppUser> user;
    void mentionsControllerNeedsDisplay() override { ++displays; }
    void autoCompleteWithString(const QString& t, int c, const std::shared_ptr<AppUser>& u) override
    {
        text = t;
        cursor = c;
        user = u;
    }
};

// Keeps the order of the found users, so a test can check which names come last.
QStringList names(const std::vector<std::shared_ptr<AppUser>>& users)
{
    QStringList result;
    for (const auto& user : users)
        result << user->name();
    return result;
}

}

class MentionsControllerTest : public ConversationsTest {
protected:
    void SetUp() override
    {
        ConversationsTest::SetUp();
        // Against the term "jo", "Jöran" only matches with accents folded, "Ann Jo" matches only
        // inside the name, and "Bob" never matches.
        service.route("allFriends", {200, R"({"friends": [
            {"id": "1", "name": "Ann Jo"}, {"id": "2", "name": "Jo Example"}, {"id": "3", "name": "Bob"},
            {"id": "4", "name": "Jöran"}]})"});
        auto cache = FriendsCache::defaultCache();
        cache->asyncLoadFriends();
        // The load is asynchronous; asserting it finished means every test starts with all four
        // friends known.
        ASSERT_TRUE(runUntil([&] { return cache->isLoaded(); }));
        mentions = MentionsController::controller();
        mentions->setDelegate(delegate);
    }

    void TearDown() override
    {
        // The window is released and the events that follow are processed before the base fixture
        // tears down.
        window.reset();
        processEvents();
        ConversationsTest::TearDown();
    }
    // A tap on the listed friend at index, the list shown on a window as its bar shows it when it is needed.
    void tapFriend(int index)
    {
        // A failed ASSERT only leaves this helper, so callers check the index themselves first.
        ASSERT_GE(index, 0);
        if (!window)
            window = kit::Window::make();
        // The controller becomes the window's root only when its table is not yet on a window, so
        // a second tap in one test reuses the same window.
        if (!mentions->tableView() || !mentions->tableView()->window()) {
            window->setRootViewController(nullptr);
            window->setRootViewController(mentions);
        }
        // Rendering lays the table out, so the row at the index has a frame that can be tapped.
        window->render();
        tapRowInWindow(*mentions->tableView(), kit::IndexPath{0, index});
    }

    std::shared_ptr<RecordingMentionsDelegate> delegate = std::make_shared<RecordingMentionsDelegate>();
    std::shared_ptr<MentionsController> mentions;
    std::shared_ptr<kit::Window> window;
};

TEST_F(MentionsControllerTest, AnAtWordOffersFriendsAndFollowersAccentFoldedPrefixFirst)
{
    // Joan is new; "Jo Example" shares id 2 with a cached friend and must not be listed twice.
    mentions->addUsersToFriends({makeUser("9", "Joan Follower"), makeUser("2", "Jo Example")});
    // Cursor 6 is the end of "hi @JO". The term is lowercased to "jo", and the matches are three
    // prefix matches (Jo Example, Jöran, Joan Follower) plus Ann Jo.
    mentions->updateCommentString("hi @JO", 6);
    EXPECT_EQ(delegate->displays, 1);
    EXPECT_EQ(mentions->nameSearchTerm(), "jo");
    const QStringList found = names(mentions->friendsFound());
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(found.last(), "Ann Jo") << "a match inside the name comes after every prefix match";
    EXPECT_TRUE(found.contains("Jöran")) << "accents are folded";
    EXPECT_TRUE(found.contains("Joan Follower"));
    EXPECT_EQ(found.count("Jo Example"), 1) << "an added user already known is not added twice";

    // The list is already shown, so this call changes only the results.
    mentions->updateCommentString("hi @jo", 6);
    EXPECT_EQ(delegate->displays, 1) << "a search while shown only refilters";
    mentions->updateCommentString("@", 1);
    // Five is the four cached friends plus the added Joan Follower.
    EXPECT_EQ(mentions->friendsFound().size(), 5u) << "a bare @ lists everyone";
    // With the cursor after "ann", past a space following the @ word, the list hides.
    mentions->updateCommentString("@jo ann", 7);
    EXPECT_FALSE(mentions->isVisible());
}

TEST_F(MentionsControllerTest, ChoosingWritesTheNameAndTheMarkupMarksIt)
{
    // The order among prefix matches is not pinned down, so the row is looked up by name; -1 means
    // the name is not listed.
    const auto indexOfJo = [&] {
        const auto& found = mentions->friendsFound();
        const auto it = std::find_if(found.begin(), found.end(), [](const auto& u) { return u->name() == "Jo Example"; });
        return it == found.end() ? -1 : int(it - found.begin());
    };
    mentions->updateCommentString("hi @jo", 6);
    ASSERT_GE(indexOfJo(), 0);
    tapFriend(indexOfJo());
    // "hi @" is 4 characters, the name 10 more and a space 1, so the cursor lands at 15, after the
    // added space.
    EXPECT_EQ(delegate->text, "hi @Jo Example ");
    EXPECT_EQ(delegate->cursor, 15);
    ASSERT_TRUE(delegate->user);
    EXPECT_EQ(delegate->user->objectId(), "2");
    EXPECT_FALSE(mentions->isVisible());
    EXPECT_EQ(CommentXMLParser::convertString(delegate->text, {delegate->user}),
              "<comment>hi <user id='2'>Jo Example</user> </comment>");

    // Only "@jo" before the cursor is replaced. The text after it already begins with a space, so
    // none is added, and the cursor stops at 14, right after the name.
    mentions->updateCommentString("hi @jo more", 6);
    tapFriend(indexOfJo());
    EXPECT_EQ(delegate->text, "hi @Jo Example more");
    EXPECT_EQ(delegate->cursor, 14);
}
