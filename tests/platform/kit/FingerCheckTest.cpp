#include "platform/kit/AlertPresenter.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Button.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "tests/support/WindowInput.h"

#include <gtest/gtest-spi.h>

#include <QStringList>

#include <functional>

namespace {

class Rows final : public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    std::vector<kit::IndexPath> selected;
    int numberOfRowsInSection(kit::TableView&, int) override { return 3; }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override
    {
        auto cell = kit::TableViewCell::make();
        cell->textLabel().setText(QString::number(path.row));
        return cell;
    }
    void didSelectRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override { selected.push_back(path); }
};

// The messages of the failures work reports, kept out of the test's own result.
QStringList failuresOf(const std::function<void()>& work)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        work();
    }
    QStringList messages;
    for (int i = 0; i < results.size(); ++i)
        messages << QString::fromUtf8(results.GetTestPartResult(i).message());
    return messages;
}

class FingerCheckTest : public AppTest {
protected:
    void TearDown() override
    {
        kit::AlertPresenter::setShared(nullptr);
        window.reset();
        advance(1);
        AppTest::TearDown();
    }
    // A window of its own with a button, a label with a link and a table of three rows, nothing over them.
    void showScreen()
    {
        taps = 0;
        window = kit::Window::make(QRectF(0, 0, 320, 480));
        window->makeKeyWindow();
        button = kit::Button::make(QRectF(20, 20, 100, 40));
        button->addAction(kit::ControlEvent::TouchUpInside, [this](kit::Control&) { ++taps; });
        window->addSubview(button);
        label = kit::AttributedLabel::make(QRectF(20, 80, 280, 30));
        label->setText(QStringLiteral("see #tag here"));
        label->addLinkToURL(QUrl(QStringLiteral("kelmora://tag/tag")), kit::TextRange{4, 4});
        window->addSubview(label);
        table = kit::TableView::make(QRectF(0, 200, 320, 200));
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        window->layoutIfNeeded();
    }
    // A view laid over the whole window, which takes the touches meant for what lies under it.
    void cover() { window->addSubview(kit::View::make(window->bounds())); }
    // Two alerts with the same button, the second shown after the first.
    std::pair<std::shared_ptr<kit::AlertView>, std::shared_ptr<kit::AlertView>> twoAlerts()
    {
        auto first = kit::AlertView::make(QStringLiteral("First"), {}, {}, QStringLiteral("OK"));
        auto second = kit::AlertView::make(QStringLiteral("Second"), {}, {}, QStringLiteral("OK"));
        first->show();
        second->show();
        advance(0.5);
        return {first, second};
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::Button> button;
    std::shared_ptr<kit::AttributedLabel> label;
    std::shared_ptr<kit::TableView> table;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    int taps = 0;
};

}

// Each helper that puts a finger on the screen fails the test when the finger would not reach what it is meant for:
// the place is covered, hidden or off the screen, or the alert tapped is not the one the screen shows on top.
TEST_F(FingerCheckTest, EachFingerHelperFailsWhenTheFingerWouldNotReachItsView)
{
    const struct {
        const char* name;
        std::function<void()> tap;
        const char* says;
    } cases[] = {
        {"a covered button", [&] { cover(); tapCentreOf(*button); }, "lands on"},
        {"a hidden button", [&] { button->setHidden(true); tapCentreOf(*button); }, "lands on the window itself"},
        {"a view in no window", [&] { tapCentreOf(*kit::Button::make(QRectF(0, 0, 10, 10))); }, "is in no window"},
        {"a covered row", [&] { cover(); tapRowInWindow(*table, {0, 1}); }, "lands on"},
        {"a point of a row beside its cell", [&] { tapRowInWindow(*table, {0, 1}, QPointF(400, 10)); }, "lands on"},
        {"a link the label does not draw", [&] { tapLink(*label, QUrl(QStringLiteral("kelmora://tag/other"))); }, "no link to"},
        {"a covered link", [&] { cover(); tapLink(*label, QUrl(QStringLiteral("kelmora://tag/tag"))); }, "lands on"},
        {"the button of an alert shown under a later one",
         [&] {
             kit::AlertPresenter::setShared(std::make_shared<RecordingAlertPresenter>());
             tapAlertButton(*twoAlerts().first, 0);
         },
         "did not answer the alert"},
        {"an alert waiting for its turn, its button titled as the shown one's",
         [&] {
             kit::AlertPresenter::setShared(nullptr);
             tapAlertButton(*twoAlerts().second, 0);
         },
         "no alert on the screen shows \"Second\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        showScreen();
        const QStringList failures = failuresOf(c.tap);
        EXPECT_FALSE(failures.filter(QString::fromLatin1(c.says)).isEmpty()) << failures.join(" | ").toStdString();
        EXPECT_EQ(taps, 0) << "the covered button was tapped";
        EXPECT_TRUE(rows->selected.empty()) << "a covered row was selected";
        kit::AlertPresenter::setShared(nullptr);
    }
}

// Where nothing is in the way the same helpers pass, and their taps reach the button, the row and the alert: the
// standard presenter's alert is recognised by its title and buttons.
TEST_F(FingerCheckTest, WhereNothingIsInTheWayTheTapsReachWhatTheyAreMeantFor)
{
    showScreen();
    const QStringList failures = failuresOf([&] {
        tapCentreOf(*button);
        tapRowInWindow(*table, {0, 2});
        tapLink(*label, QUrl(QStringLiteral("kelmora://tag/tag")));
        const auto [first, second] = twoAlerts();
        tapAlertButton(*first, 0);
        advance(0.5);
        tapAlertButton(*second, 0);
    });
    EXPECT_TRUE(failures.isEmpty()) << failures.join(" | ").toStdString();
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(rows->selected, std::vector<kit::IndexPath>({{0, 2}}));
}
