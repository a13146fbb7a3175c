#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/CineThumbnailView.h"
#include "rezuraviziz/people/NewFriendsCellView.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

struct RowHost final : NewFriendsCellViewDelegate {
    int rowTaps = 0;
    QStringList users;
    void didTapOnCellForNewFriendsCellView(NewFriendsCellView&) override { ++rowTaps; }
    void didTapOnUserForNewFriendsCellView(const std::shared_ptr<AppUser>& user) override { users << user->objectId(); }
};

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
    const auto twins = NewFriendsCellView::sentenceForFriends(people({"Jo", "Jo"}));
    ASSERT_EQ(twins.links.size(), 2u);
    EXPECT_EQ(twins.links[0].range.location, twins.links[1].range.location) << "both links on the first occurrence";
    const auto three = NewFriendsCellView::sentenceForFriends(people({"Ann", "Bo", "Cy", "Di", "Ed"}));
    EXPECT_EQ(three.text.mid(three.links[2].range.location, three.links[2].range.length), "3 other friends");
}

TEST_F(NewFriendsCellViewTest, TheRowShowsPicturesAndReportsTaps)
{
    auto row = NewFriendsCellView::loadFromNib();
    auto host = std::make_shared<RowHost>();
    row->setDelegate(host);
    row->setFriends(people({"Ann", "Bo", "Cy", "Di", "Ed"}));
    row->updateAppearance();
    EXPECT_GE(row->frame().height(), 65.0);
    EXPECT_DOUBLE_EQ(row->frame().height(), NewFriendsCellView::heightForFriends(row->friends()));
    int shown = 0;
    for (const auto& thumb : row->cineThumbs())
        shown += thumb->alpha() > 0;
    EXPECT_EQ(shown, 4);
    auto window = kit::Window::make({0, 0, 320, row->frame().height()});
    window->addSubview(row);
    window->render();
    EXPECT_TRUE(window->renderToFile(renderPath("NewFriendsCellView.png")));

    for (const char* url : {"kelmora://user/2", "kelmora://users"}) {
        tapLink(*row->commentLabel(), QUrl(QString::fromLatin1(url)));
    }
    tapInWindow(*row->cineThumbs().front());
    EXPECT_EQ(host->users, QStringList({"2"}));
    EXPECT_EQ(host->rowTaps, 2);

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
