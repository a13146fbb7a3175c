#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/CommentAlertView.h"
#include "rezuraviziz/conversations/ShareKeyboardHeaderView.h"
#include "tests/conversations/ConversationsFixtures.h"

namespace {

struct RecordingAccessoryDelegate final : ShareKeyboardHeaderViewDelegate {
    QStringList calls;
    void keyboardAccessoryAtClicked() override { calls << "at"; }
    void keyboardAccessoryHashtagClicked() override { calls << "hash"; }
    void keyboardAccessoryDismissKeyboard() override { calls << "done"; }
};

}

class AccessoryViewsTest : public ConversationsTest {};

TEST_F(AccessoryViewsTest, TheCaptionBarReportsEachButtonOnceAndPlacesHashNineRightOfAt)
{
    auto window = kit::Window::make({0, 0, 320, 480});
    auto bar = ShareKeyboardHeaderView::loadFromNib();
    auto delegate = std::make_shared<RecordingAccessoryDelegate>();
    bar->setDelegate(delegate);
    bar->setOrigin(QPointF(0, 200));
    window->addSubview(bar);
    window->render();
    ASSERT_TRUE(bar->atButton() && bar->hashButton() && bar->doneButton());
    EXPECT_EQ(bar->frame().size(), QSizeF(320, 43));
    EXPECT_EQ(bar->hashButton()->frame().left(), bar->atButton()->frame().right() + 9);
    EXPECT_EQ(bar->doneButton()->frame().right(), 320 - 9);
    for (auto* button : {bar->atButton(), bar->hashButton(), bar->doneButton()})
        window->tap(button->convertPointToView(button->bounds().center(), window.get()));
    EXPECT_EQ(delegate->calls, QStringList({"at", "hash", "done"}));
    EXPECT_TRUE(window->renderToFile(renderPath("ShareKeyboardHeaderView.png")));
}

TEST_F(AccessoryViewsTest, TheModerationPanelStacksItsBoxesAndDismisses)
{
    auto window = kit::Window::make({0, 0, 320, 480});
    window->makeKeyWindow();
    auto panel = CommentAlertView::commentAlertView();
    ASSERT_TRUE(panel->doneButton());
    window->addSubview(panel);
    window->render();
    EXPECT_EQ(panel->doneButton()->currentTitle(), "Dismiss");
    EXPECT_EQ(panel->blockUsersBgView()->frame().top(), panel->removeCommentBgView()->frame().bottom() + 10);
    EXPECT_EQ(panel->doneButton()->frame().top(), panel->blockUsersBgView()->frame().bottom() + 20);
    EXPECT_EQ(panel->doneButton()->frame().bottom(), panel->bgView()->bounds().height() - 20);
    EXPECT_TRUE(window->renderToFile(renderPath("CommentAlertView.png")));
    panel->show();
    advance(1);
    window->tap(panel->doneButton()->convertPointToView(panel->doneButton()->bounds().center(), window.get()));
    EXPECT_TRUE(panel->animating()) << "Dismiss fades the panel out";
}
