/*
 * Tests the demo screens end to end in the headless app. One test covers the demo screen's
 * rendering, its panel animation, the like button and the slider. Another scrolls a thousand-row
 * list to its end by repeated flings. A third opens a compose screen from a row, where the bar
 * rises with the keyboard and typed mentions and tags become links. Time moves only through
 * advance, and drag from Drag.h spreads a finger's moves over that clock.
 */
#include "platform/kit/Keyboard.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/demo/DemoCompose.h"
#include "platform/kit/demo/DemoScreen.h"
#include "platform/kit/demo/DemoTable.h"
#include "tests/platform/kit/Drag.h"
#include "tests/support/AppTest.h"

using DemoTest = AppTest;

TEST_F(DemoTest, TheDemoScreenRendersAndItsPanelSlidesUpOnTheClock)
{
    QString error;
    // A failed build reports through error, which the assertion prints.
    auto screen = kit::DemoScreen::make(&error);
    ASSERT_TRUE(screen) << error.toStdString();
    auto& window = *screen->window();
    const QString path = home() + QStringLiteral("/demo.png");
    ASSERT_TRUE(window.renderToFile(path));
    const QImage image(path);
    // 640 by 960 is the 320 by 480 window at scale 2, so pixel (220, 880) is the point (110, 440).
    EXPECT_EQ(image.size(), QSize(640, 960));
    // The "Get Started" button's orange near its top left corner.
    const QRgb button = image.pixel(220, 880);
    EXPECT_GT(qRed(button), 200);
    EXPECT_LT(qBlue(button), 100);

    const double panelTop = screen->panel().frame().top();
    window.tap(screen->getStartedButton().convertPointToView({55, 20}, nullptr));
    EXPECT_TRUE(screen->isPanelUp());
    // Right after the tap only the model frame has moved; the shown frame moves once the clock
    // advances.
    EXPECT_EQ(screen->panel().presentationFrame().top(), panelTop);
    advance(kit::DemoScreen::panelDuration / 2);
    const double midway = screen->panel().presentationFrame().top();
    EXPECT_LT(midway, panelTop);
    EXPECT_GT(midway, screen->panel().frame().top());
    advance(kit::DemoScreen::panelDuration);
    // Ends with its top 141 points above the window's bottom.
    EXPECT_EQ(screen->panel().presentationFrame().top(), 480 - 141);

    // A tap on the dimmed screen above the panel sends it back down.
    window.tap({160, 100});
    advance(kit::DemoScreen::panelDuration);
    EXPECT_FALSE(screen->isPanelUp());
    EXPECT_EQ(screen->panel().presentationFrame().top(), panelTop);

    // The like button toggles and the slider drives the progress bar.
    EXPECT_TRUE(screen->likeButton().isSelected());
    window.tap(screen->likeButton().convertPointToView({50, 20}, nullptr));
    EXPECT_FALSE(screen->likeButton().isSelected());

    kit::Slider& slider = screen->slider();
    const double width = slider.bounds().width(), middle = slider.bounds().center().y();
    const double travel = width - kit::Slider::thumbDiameter;
    // Maps a value to the thumb's centre along the travel, assuming the slider runs from 0 to 1.
    const auto at = [&](double value) {
        return slider.convertPointToView({kit::Slider::thumbDiameter / 2 + travel * value, middle}, nullptr);
    };
    EXPECT_DOUBLE_EQ(slider.value(), 0.4);
    // A 0.2-second drag in four steps carries the thumb from 0.4 to 0.75.
    drag(window, [this](double s) { advance(s); }, at(0.4), at(0.75), 0.2, 4);
    EXPECT_NEAR(slider.value(), 0.75, 1e-9);
    EXPECT_NEAR(screen->progress().progress(), 0.75, 1e-9);
    // Past the end of the track the value stops at the maximum.
    drag(window, [this](double s) { advance(s); }, at(0.75), at(1.0) + QPointF(60, 0), 0.2, 4);
    EXPECT_EQ(slider.value(), 1.0);
    EXPECT_EQ(screen->progress().progress(), 1.0);
    // A touch beside the thumb moves nothing.
    drag(window, [this](double s) { advance(s); }, at(0.1), at(0.3), 0.2, 4);
    EXPECT_EQ(slider.value(), 1.0);
    advance(1);
}

TEST_F(DemoTest, TheDemoListOfAThousandRowsScrollsHeadlessWithAFewCells)
{
    auto window = kit::Window::make({0, 0, 320, 480});
    auto list = kit::DemoTable::make(1000);
    window->setRootViewController(kit::NavigationController::make(list));
    auto& table = list->tableView();
    window->layoutIfNeeded();
    double contentHeight = 0;
    // The expected content height is the sum of every row's own height.
    for (int row = 0; row < 1000; ++row)
        contentHeight += kit::DemoTable::heightForRow(row);
    EXPECT_EQ(table.contentSize().height(), contentHeight);

    // Thrown upwards again and again, the list runs to its end on the clock.
    for (int fling = 0; fling < 40 && table.contentOffset().y() < table.maximumContentOffset().y(); ++fling) {
        drag(*window, [this](double s) { advance(s); }, {160, 420}, {160, 120}, 0.05, 5);
        advance(1.0);
    }
    advance(5);
    EXPECT_EQ(table.contentOffset().y(), table.maximumContentOffset().y());
    const auto rows = table.indexPathsForVisibleRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().row, 999);
    // Each visible row must at least touch the table's bounds, and its cell must sit exactly at
    // the row's rect.
    for (const auto& path : rows) {
        const QRectF rect = table.rectForRowAtIndexPath(path);
        EXPECT_TRUE(rect.intersects(table.bounds())) << path.row;
        EXPECT_EQ(table.cellForRowAtIndexPath(path)->frame(), rect);
    }
    // At most 30 cells were ever made for 1000 rows.
    EXPECT_LE(list->cellsMade(), 30);   // cells went round, not one per row
}

TEST_F(DemoTest, ARowOpensTheComposeScreenWhoseBarRidesTheKeyboard)
{
    auto window = kit::Window::make({0, 0, 320, 480});
    window->makeKeyWindow();
    auto navigation = kit::NavigationController::make(kit::DemoTable::make(20));
    window->setRootViewController(navigation);
    // 44 is the navigation bar's height (the compose view starts at 44), so this taps 20 points
    // into the first row.
    window->tap({100, 44 + 20});
    advance(kit::NavigationController::transitionDuration + 0.05);
    auto compose = std::dynamic_pointer_cast<kit::DemoCompose>(navigation->viewControllers().back());
    ASSERT_TRUE(compose);
    EXPECT_EQ(compose->view()->frame(), QRectF(0, 44, 320, 436));

    const double barBottom = compose->bar().frame().bottom();
    auto& message = compose->messageView();
    window->tap(message.convertPointToView(message.bounds().center(), nullptr));
    ASSERT_TRUE(message.isFirstResponder());
    advance(kit::Keyboard::animationDuration() + 0.05);
    EXPECT_LT(compose->bar().frame().bottom(), barBottom);
    // The bar's bottom, in window coordinates, ends on the keyboard's top edge.
    EXPECT_EQ(compose->bar().convertPointToView({0, compose->bar().bounds().bottom()}, nullptr).y(), 480 - kit::Keyboard::height());

    window->insertText(QStringLiteral("hi @Bob #loop"));
    const auto& links = compose->previewLabel().links();
    // The mention and the tag each become a link, the user first and then the tag.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].url, QUrl("kelmora://user/Bob"));
    EXPECT_EQ(links[1].url, QUrl("kelmora://tag/loop"));
    ASSERT_TRUE(window->renderToFile(home() + QStringLiteral("/compose.png")));
}
