/*
 * Tests the row that announces friends who joined, and the Facebook find-friends row.
 * sentenceForFriends builds the text and the link ranges, naming up to two friends and counting
 * the rest. The row loaded from its nib shows up to four pictures, sizes itself to
 * heightForFriends and passes taps on name links, the others link and pictures to its delegate.
 * The last test connects the people screens, fills a table with both row kinds through the cell
 * factory and scrolls it, to check that recycled cells are refilled for their new rows.
 */
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/conversations/CineThumbnailView.h"
#include "rezuraviziz/people/NewFriendsCellView.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/ScrollDrag.h"
#include "tests/support/WindowInput.h"

#include <set>

namespace {

// RowHost counts taps that open the row and records the ids of users tapped by name.
struct RowHost final : NewFriendsCellViewDelegate {
    int rowTaps = 0;
    QStringList users;
    void didTapOnCellForNewFriendsCellView(NewFriendsCellView&) override { ++rowTaps; }
    void didTapOnUserForNewFriendsCellView(const std::shared_ptr<AppUser>& user) override { users << user->objectId(); }
};

// Ids are given as 1, 2, 3 in list order, so the links can be predicted: the second name links to
// user/2.
std::vector<std::shared_ptr<AppUser>> people(const QStringList& names)
{
    std::vector<std::shared_ptr<AppUser>> users;
    int id = 1;
    for (const auto& name : names)
        users.push_back(makeUser(QString::number(id++), name));
    return users;
}

}

using NewFriendsCellViewTest = PeopleTest;

TEST_F(NewFriendsCellViewTest, TheSentenceNamesTwoFriendsAndCountsTheOthers)
{
    // One name gets one user link and two names get two. From three names on, a third link to the
    // users list covers the count of the others, with "friend" in the singular for exactly one.
    const struct {
        QStringList names;
        const char* text;
        QStringList links;
    } cases[] = {
        {{"Ann"}, "Ann is on Kelmora!", {"kelmora://user/1"}},
        {{"Ann", "Bo"}, "Ann and Bo are on Kelmora!", {"kelmora://user/1", "kelmora://user/2"}},
        {{"Ann", "Bo", "Cy"}, "Ann, Bo and 1 other friend are on Kelmora!", {"kelmora://user/1", "kelmora://user/2", "kelmora://users"}},
        {{"Ann", "Bo", "Cy", "Di", "Ed"}, "Ann, Bo and 3 other friends are on Kelmora!",
         {"kelmora://user/1", "kelmora://user/2", "kelmora://users"}},
    };
    for (const auto& c : cases) {
        const auto sentence = NewFriendsCellView::sentenceForFriends(people(c.names));
        EXPECT_EQ(sentence.text, c.text);
        QStringList links;
        for (const auto& link : sentence.links)
            links << link.url.toString();
        EXPECT_EQ(links, c.links) << c.text;
    }
    // With two identical names, both links search for the first occurrence of "Jo", so they share
    // a start.
    const auto twins = NewFriendsCellView::sentenceForFriends(people({"Jo", "Jo"}));
    ASSERT_EQ(twins.links.size(), 2u);
    EXPECT_EQ(twins.links[0].range.location, twins.links[1].range.location) << "both links on the first occurrence";
    const auto three = NewFriendsCellView::sentenceForFriends(people({"Ann", "Bo", "Cy", "Di", "Ed"}));
    // With five names, the third link covers the count and the words after it, "3 other friends".
    EXPECT_EQ(three.text.mid(three.links[2].range.location, three.links[2].range.length), "3 other friends");
}

TEST_F(NewFriendsCellViewTest, TheRowShowsPicturesAndReportsTaps)
{
    auto row = NewFriendsCellView::loadFromNib();
    auto host = std::make_shared<RowHost>();
    row->setDelegate(host);
    row->setFriends(people({"Ann", "Bo", "Cy", "Di", "Ed"}));
    row->updateAppearance();
    // The height must match heightForFriends for the same friends, so a table sizing rows without
    // a cell agrees with the laid-out row.
    EXPECT_GE(row->frame().height(), 65.0);
    EXPECT_DOUBLE_EQ(row->frame().height(), NewFriendsCellView::heightForFriends(row->friends()));
    int shown = 0;
    for (const auto& thumb : row->cineThumbs())
        shown += thumb->alpha() > 0;
    // Of five friends only four pictures are visible; the spare thumbs are hidden by an alpha of
    // zero.
    EXPECT_EQ(shown, 4);
    auto window = kit::Window::make({0, 0, 320, row->frame().height()});
    window->addSubview(row);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("NewFriendsCellView.png")));

    // The user/2 link reports user 2. The users link and the first picture each count as a tap on
    // the row, hence two row taps and a single user.
    for (const char* url : {"kelmora://user/2", "kelmora://users"}) {
        tapLink(*row->commentLabel(), QUrl(QString::fromLatin1(url)));
    }
    tapInWindow(*row->cineThumbs().front());
    EXPECT_EQ(host->users, QStringList({"2"}));
    EXPECT_EQ(host->rowTaps, 2);

    // Going down to one friend leaves one visible picture, so a reused row hides the pictures it
    // no longer needs.
    row->setFriends(people({"Ann"}));
    row->updateAppearance();
    shown = 0;
    for (const auto& thumb : row->cineThumbs())
        shown += thumb->alpha() > 0;
    EXPECT_EQ(shown, 1);
}

TEST_F(NewFriendsCellViewTest, TapsOnANameTheOthersAndAPictureReachTheHostThroughTheWindow)
{
    auto row = NewFriendsCellView::loadFromNib();
    auto host = std::make_shared<RowHost>();
    row->setDelegate(host);
    row->setFriends(people({"Ann", "Bo", "Cy", "Di", "Ed"}));
    row->updateAppearance();
    auto window = kit::Window::make({0, 0, 320, row->frame().height()});
    window->addSubview(row);
    // Layout runs before the taps so the label and thumbnail frames are in place for hit testing
    // through the window.
    window->layoutIfNeeded();
    window->render();
    tapLink(*row->commentLabel(), QUrl(QStringLiteral("kelmora://user/2")));
    tapLink(*row->commentLabel(), QUrl(QStringLiteral("kelmora://users")));
    const auto& thumb = row->cineThumbs().front();
    tapInWindow(*thumb);
    EXPECT_EQ(host->users, QStringList({"2"}));
    EXPECT_EQ(host->rowTaps, 2) << "the others link and a picture each open the row";
}

TEST_F(NewFriendsCellViewTest, TheFacebookRowIs140HighAndWrapsWithinTheRow)
{
    // At both widths the row sets its own height to 140 whatever frame it was given. The comment
    // label stays within 70% of the width, with a small tolerance for rounding.
    for (const double width : {320.0, 480.0}) {
        auto row = FacebookFindFriendsCellView::loadFromNib();
        row->setFrame(QRectF(0, 0, width, 50));
        row->updateAppearance();
        EXPECT_DOUBLE_EQ(row->frame().height(), 140.0);
        auto window = kit::Window::make({0, 0, width, 140});
        window->addSubview(row);
        window->render();
        EXPECT_LE(row->commentLabel()->frame().width(), width * 0.7 + 0.01);
        if (width == 320.0) {
            EXPECT_TRUE(window->renderToFile(renderPath("FacebookFindFriendsCellView.png")));
        }
    }
}

namespace {

// A feed of the two friends rows by turns, each made by the cell factory: the found-friends row with friends of
// its own (one more per row), the Facebook row as it is.
class FriendsRows final : public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    // The 24 rows alternate: even rows are found-friends rows and odd rows are Facebook rows.
    int numberOfRowsInSection(kit::TableView&, int) override { return 24; }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override
    {
        // MivoNibView gives the view hosted by the cell. If the cast fails, the cell is returned
        // without being set up.
        if (path.row % 2) {
            auto cell = NibCellFactory::facebookFindFriendsCellForTable(table);
            if (auto row = std::dynamic_pointer_cast<FacebookFindFriendsCellView>(MivoNibView(*cell)))
                row->updateAppearance();
            return cell;
        }
        auto cell = NibCellFactory::newFriendsCellViewForTable(table);
        if (auto row = std::dynamic_pointer_cast<NewFriendsRow>(MivoNibView(*cell))) {
            // Each even row gets its own friends list, so a recycled cell shows different text
            // from the row it came from.
            row->setFriends(friendsOfRow(path.row));
            row->updateAppearance();
        }
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override
    {
        // Heights come from static functions so the table can size rows before any cell exists;
        // they must agree with what updateAppearance lays out.
        return path.row % 2 ? FacebookFindFriendsCellView::height : NewFriendsCellView::heightForFriends(friendsOfRow(path.row));
    }
    static std::vector<std::shared_ptr<AppUser>> friendsOfRow(int row)
    {
        QStringList names;
        // Row r gets r / 2 + 1 friends: row 0 has one, row 2 has two, row 10 has six.
        for (int i = 0; i <= row / 2; ++i)
            names << QStringLiteral("Friend %1").arg(i);
        return people(names);
    }
};

}

TEST_F(NewFriendsCellViewTest, TheCellFactoryHostsBothFriendsRowsOnceThePeopleAreaIsConnectedAndRecyclesThem)
{
    RootScreens screens;
    // Connecting the people screens is what lets the factory host NewFriendsCellView; the
    // assertion confirms this before the table asks for cells.
    MivoConnectPeopleScreens(screens);
    ASSERT_TRUE(NibCellFactory::hostsClass(QStringLiteral("NewFriendsCellView")));
    auto rows = std::make_shared<FriendsRows>();
    auto window = kit::Window::make({0, 0, 320, 480});
    auto table = kit::TableView::make(QRectF(0, 0, 320, 480));
    table->setDataSource(rows);
    table->setDelegate(rows);
    window->addSubview(table);
    window->makeKeyWindow();
    window->layoutIfNeeded();
    // The hosted views first on screen are recorded by address, so reuse can be recognised after
    // scrolling.
    std::set<kit::View*> first;
    for (const auto& cell : table->visibleCells())
        first.insert(MivoNibView(*cell).get());
    EXPECT_TRUE(window->renderToFile(renderPath("FriendsRowsFromTheCellFactory.png")));

    {
        // The finger drags 1200 points while advancing test time; leaving the scope ends the drag
        // before layout runs.
        FingerOnScroll finger(*table, [this](double seconds) { advance(seconds); });
        finger.scrollBy(QPointF(0, 1200));
    }
    window->layoutIfNeeded();
    int recycled = 0;
    for (const auto& cell : table->visibleCells()) {
        const auto path = table->indexPathForCell(*cell);
        ASSERT_TRUE(path);
        SCOPED_TRACE(path->row);
        const auto hosted = MivoNibView(*cell);
        // A hosted view from the first screen now showing a later row proves reuse; at least one
        // must be found.
        recycled += first.count(hosted.get());
        if (path->row % 2) {
            EXPECT_EQ(cell->reuseIdentifier(), QStringLiteral("FacebookFindFriendsCellView"));
            ASSERT_TRUE(std::dynamic_pointer_cast<FacebookFindFriendsCellView>(hosted));
            EXPECT_EQ(hosted->frame().height(), FacebookFindFriendsCellView::height);
        } else {
            EXPECT_EQ(cell->reuseIdentifier(), QStringLiteral("NewFriendsCellView"));
            auto row = std::dynamic_pointer_cast<NewFriendsCellView>(hosted);
            ASSERT_TRUE(row);
            // A recycled found-friends cell must show the sentence for its new row, not the one it
            // had before.
            EXPECT_EQ(row->commentLabel()->text(), NewFriendsCellView::sentenceForFriends(FriendsRows::friendsOfRow(path->row)).text);
        }
    }
    EXPECT_GT(recycled, 0) << "no row was recycled";
    EXPECT_TRUE(window->renderToFile(renderPath("FriendsRowsRecycled.png")));
}
