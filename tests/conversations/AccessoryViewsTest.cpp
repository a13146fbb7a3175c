/*
 * Checks the conversation accessory views laid out in a 320x480 window. It covers the caption
 * keyboard bar's buttons, spacing and delegate calls, the moderation panel's stacked boxes and its
 * Dismiss button, and the shaded field base under the comment and caption bars. Each test renders
 * before measuring, so layout has run before frames are read, and writes its picture to renderPath
 * for inspection.
 */
#include "platform/kit/Image.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/conversations/CommentAlertView.h"
#include "rezuraviziz/conversations/KeyboardHeaderView.h"
#include "rezuraviziz/conversations/ShareKeyboardHeaderView.h"
#include "tests/conversations/ConversationsFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

// Records each button's callback in call order, so one list shows both that each button fired and
// that it fired once.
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
    // Rendering lays out the bar before its frames are read.
    window->render();
    ASSERT_TRUE(bar->atButton() && bar->hashButton() && bar->doneButton());
    EXPECT_EQ(bar->frame().size(), QSizeF(320, 43));
    // The hash button starts 9 points after the at button ends, and Done ends 9 points from the
    // right edge, at 311.
    EXPECT_EQ(bar->hashButton()->frame().left(), bar->atButton()->frame().right() + 9);
    EXPECT_EQ(bar->doneButton()->frame().right(), 320 - 9);
    for (auto* button : {bar->atButton(), bar->hashButton(), bar->doneButton()})
        tapInWindow(*button);
    // One tap per button gives each name once, in tap order.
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
    // Boxes stack with 10 points between the removal and blocking boxes and 20 more to Dismiss.
    // Dismiss ends 20 points above the background's foot.
    EXPECT_EQ(panel->blockUsersBgView()->frame().top(), panel->removeCommentBgView()->frame().bottom() + 10);
    EXPECT_EQ(panel->doneButton()->frame().top(), panel->blockUsersBgView()->frame().bottom() + 20);
    EXPECT_EQ(panel->doneButton()->frame().bottom(), panel->bgView()->bounds().height() - 20);
    EXPECT_TRUE(window->renderToFile(renderPath("CommentAlertView.png")));
    // The panel is shown and given a second before Dismiss is tapped. Right after the tap it must
    // still be fading out.
    panel->show();
    advance(1);
    tapInWindow(*panel->doneButton());
    EXPECT_TRUE(panel->animating()) << "Dismiss fades the panel out";
}

// The comment bar, idle and writing, and the caption's keyboard bar stand on the tall field base, which shades
// darker from the top to the foot.
TEST_F(AccessoryViewsTest, TheCommentAndCaptionBarsStandOnTheTallFieldBase)
{
    // Without the base image the colour checks below would have nothing to match.
    ASSERT_FALSE(kit::Image::named(QStringLiteral("commentTextFieldBaseTall.png")).isNull());
    auto window = kit::Window::make({0, 0, 320, 480});
    window->makeKeyWindow();
    auto caption = ShareKeyboardHeaderView::loadFromNib();
    caption->setOrigin(QPointF(0, 20));
    window->addSubview(caption);
    auto comment = KeyboardHeaderView::loadFromNib();
    // The comment bar sits at the window's foot.
    comment->setOrigin(QPointF(0, 480 - comment->frame().height()));
    window->addSubview(comment);
    const auto pixel = [&](const QImage& shot, const kit::View& bar, double x, double y) {
        // Bar points are mapped to window points and doubled to land on the shot's pixels, which
        // this helper reads at two pixels per point.
        const QPointF at = bar.convertPointToView(QPointF(x, y), window.get()) * 2;
        return shot.pixelColor(int(at.x()), int(at.y()));
    };
    const auto near = [](const QColor& a, const QColor& b) {
        // Two colours match when each channel lies within 4 of the other.
        return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 && std::abs(a.blue() - b.blue()) <= 4;
    };
    const auto standsOnTheBase = [&](const QImage& shot, const kit::View& bar) {
        // Below the bar's own top line, and at its foot.
        const QColor head = pixel(shot, bar, 2, 3), foot = pixel(shot, bar, 2, bar.bounds().height() - 1.25);
        EXPECT_TRUE(near(head, QColor(245, 245, 247))) << head.name().toStdString();
        EXPECT_TRUE(near(foot, QColor(227, 228, 232))) << foot.name().toStdString();
    };
    {
        SCOPED_TRACE("idle comment bar and caption bar");
        const QImage shot = window->render();
        standsOnTheBase(shot, *caption);
        standsOnTheBase(shot, *comment);
    }
    {
        SCOPED_TRACE("writing comment bar");
        // The tap brings up the keyboard. The bar switches to its writing layout and grows past 51
        // points, and the base must still span the taller bar.
        tapInWindow(*comment->textView());
        advance(0.5);   // the keyboard comes up
        const QImage shot = window->render();
        ASSERT_EQ(comment->layoutState(), KeyboardHeaderLayoutWriting);
        ASSERT_GT(comment->frame().height(), 51);
        standsOnTheBase(shot, *comment);
        EXPECT_TRUE(window->renderToFile(renderPath("CommentBarOnTheTallBase.png")));
    }
}
