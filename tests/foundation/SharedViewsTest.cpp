/*
 * Tests the shared view classes by driving them in windows with simulated taps, drags and time,
 * and renders PNGs of them for visual checks. The views covered are the nib cell factory and its
 * reuse, settings rows and their background kinds, the image switch, the two layouts of the error
 * view, the gradient button, the small cell views, the alert base and the activity spinner.
 * FactoryTable lets a real TableView take its cells from whatever factory call a test supplies.
 * advance(seconds) steps time, so timed behaviour can be checked just before and just after a
 * deadline.
 */
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "platform/services/Reachability.h"
#include "rezuraviziz/foundation/ActivityIndicator.h"
#include "rezuraviziz/foundation/BaseAlertView.h"
#include "rezuraviziz/foundation/CellViews.h"
#include "rezuraviziz/foundation/CustomSwitchView.h"
#include "rezuraviziz/foundation/ErrorView.h"
#include "rezuraviziz/foundation/GradientButton.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/foundation/SettingsSimpleCell.h"
#include "tests/foundation/ViewRendering.h"
#include "tests/support/AppTest.h"
#include "tests/support/WindowInput.h"

using SharedViewsTest = AppTest;

namespace {

// A table of n rows, one section, whose cells come from the factory call given.
class FactoryTable final : public kit::TableViewDataSource {
public:
    // Called for every row the table asks for, so the factory under test decides whether a cell is
    // new or reused.
    std::function<std::shared_ptr<kit::TableViewCell>(kit::TableView&, const kit::IndexPath&)> make;
    int rows = 0;
    // The section argument is ignored; rows applies to the table's single section.
    int numberOfRowsInSection(kit::TableView&, int) override { return rows; }
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override
    {
        return make(table, path);
    }
};

// A hosted view that counts its resets, to see the factory reset recycled cells.
class CountingCellView final : public CellBaseView {
public:
    static QString className() { return QStringLiteral("CountingCellView"); }
    static std::shared_ptr<CountingCellView> loadFromNib()
    {
        // The 320 by 44 frame gives the 44-point row height that the scrolling step relies on.
        auto view = std::shared_ptr<CountingCellView>(new CountingCellView());
        view->setFrame(QRectF(0, 0, 320, 44));
        return view;
    }
    void resetToDefaults() override { ++resets; marked = false; }
    int resets = 0;
    bool marked = false;
};

// Counts how many changes the switch reports to its delegate.
struct SwitchListener final : CustomSwitchViewDelegate {
    int changes = 0;
    void valueDidChangeForCustomSwitchView(CustomSwitchView&) override { ++changes; }
};

}

// The first cell from the factory already has its hosted view tagged 1 and reset once, and the
// class name as its reuse identifier.
TEST_F(SharedViewsTest, TheCellFactoryHandsOutRecycledCellsWithTheirViewReset)
{
    auto table = kit::TableView::make(QRectF(0, 0, 320, 100));
    auto first = NibCellFactory::createOrReuseCellForTable<CountingCellView>(*table);
    // MivoNibView returns the view a factory cell hosts, or null for a plain cell, as the last
    // check shows.
    auto hosted = std::dynamic_pointer_cast<CountingCellView>(MivoNibView(*first));
    ASSERT_TRUE(hosted);
    EXPECT_EQ(hosted->tag(), 1);
    EXPECT_EQ(hosted->resets, 1);
    EXPECT_EQ(first->reuseIdentifier(), QStringLiteral("CountingCellView"));
    hosted->marked = true;

    // Scrolled out of sight, the cell comes back with its view reset.
    auto source = std::make_shared<FactoryTable>();
    source->rows = 40;
    source->make = [](kit::TableView& t, const kit::IndexPath&) { return NibCellFactory::createOrReuseCellForTable<CountingCellView>(t); };
    table->setDataSource(source);
    table->layoutIfNeeded();
    const auto before = table->visibleCells();
    auto firstVisible = std::dynamic_pointer_cast<CountingCellView>(MivoNibView(*before.front()));
    firstVisible->marked = true;
    const int resetsBefore = firstVisible->resets;
    // In a 100-point table of 44-point rows, an offset of 44 * 20 = 880 moves the first visible
    // rows far out of sight, so their cells are free for reuse.
    table->setContentOffset(QPointF(0, 44 * 20));
    table->layoutIfNeeded();
    bool recycled = false;
    for (const auto& cell : table->visibleCells())
        recycled = recycled || MivoNibView(*cell) == firstVisible;
    ASSERT_TRUE(recycled);
    EXPECT_FALSE(firstVisible->marked);
    EXPECT_EQ(firstVisible->resets, resetsBefore + 1);

    // A cell without a hosted view has no nib view.
    EXPECT_EQ(MivoNibView(*kit::TableViewCell::make()), nullptr);
}

// settingsKind maps a row's position to a kind. A lone row is 3; otherwise the first row is 0, the
// last is 2 and any in between is 1, as the cases list. For a lone row, the pair's second member
// is empty.
TEST_F(SharedViewsTest, SettingsRowsTakeTheirKindFromTheirPlaceAndKeepTheirFirstSize)
{
    struct Case { int rows; std::vector<int> kinds; };
    for (const Case& c : {Case {1, {3}}, Case {2, {0, 2}}, Case {3, {0, 1, 2}}, Case {4, {0, 1, 1, 2}}}) {
        for (int row = 0; row < c.rows; ++row)
            EXPECT_EQ(NibCellFactory::settingsKind(row, c.rows).first, c.kinds[row]) << c.rows << " rows, row " << row;
    }
    EXPECT_TRUE(NibCellFactory::settingsKind(0, 1).second.isEmpty());

    auto table = kit::TableView::make(QRectF(0, 0, 320, 480), kit::TableView::Style::Grouped);
    auto single = MivoTableSection::sectionWithTitle(QStringLiteral("One"), 1);
    single->rows().push_back(MivoTableRow::rowWithId(1));
    // Cells for a one-row section are not reused: two calls give two different cells, and neither
    // has a reuse identifier.
    auto a = NibCellFactory::settingsSimpleCellForTable(*table, *single, kit::IndexPath::forRow(0, 0), QSizeF(300, 44));
    auto b = NibCellFactory::settingsSimpleCellForTable(*table, *single, kit::IndexPath::forRow(0, 0), QSizeF(300, 44));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->reuseIdentifier().isEmpty());

    // A recycled cell of a kind keeps the size of its first use.
    auto pair = MivoTableSection::sectionWithTitle(QStringLiteral("Two"), 2);
    pair->rows().push_back(MivoTableRow::rowWithId(1));
    pair->rows().push_back(MivoTableRow::rowWithId(2));
    auto source = std::make_shared<FactoryTable>();
    source->rows = 2;
    QSizeF size(300, 44);
    // size is captured by reference, so a later change is seen by the next call to make.
    source->make = [&](kit::TableView& t, const kit::IndexPath& path) {
        return NibCellFactory::settingsSimpleCellForTable(t, *pair, path, size);
    };
    table->setDataSource(source);
    table->layoutIfNeeded();
    auto top = table->cellForRowAtIndexPath(kit::IndexPath::forRow(0, 0));
    ASSERT_TRUE(top);
    // A top row's reuse identifier names its kind, so cells of one kind are reused only for rows
    // of that kind.
    EXPECT_EQ(top->reuseIdentifier(), QStringLiteral("SettingsSimpleCellKindTop"));
    EXPECT_EQ(MivoNibView(*top)->frame().size(), QSizeF(300, 44));
    // After the requested size changes and the table reloads, the same top cell comes back with
    // its first size, 300 by 44.
    size = QSizeF(280, 60);
    table->reloadData();
    table->layoutIfNeeded();
    auto again = table->cellForRowAtIndexPath(kit::IndexPath::forRow(0, 0));
    EXPECT_EQ(again, top);
    EXPECT_EQ(MivoNibView(*again)->frame().size(), QSizeF(300, 44));

    // The only row's background has no divider, nor has a selected one.
    EXPECT_EQ(SettingsSimpleCell::createDefaultBgView(false, 3, QSizeF(300, 44))->subviews().size(), 1u);
    EXPECT_EQ(SettingsSimpleCell::createDefaultBgView(true, 0, QSizeF(300, 44))->subviews().size(), 1u);
    // Kind 1 gets a second subview, the divider, on top of the background.
    EXPECT_EQ(SettingsSimpleCell::createDefaultBgView(false, 1, QSizeF(300, 44))->subviews().size(), 2u);

    auto window = kit::Window::make(QRectF(0, 0, 320, 200));
    auto rows = MivoTableSection::sectionWithTitle(QStringLiteral("Three"), 3);
    for (int i = 0; i < 3; ++i)
        rows->rows().push_back(MivoTableRow::rowWithId(i));
    auto shown = std::make_shared<FactoryTable>();
    shown->rows = 3;
    const QStringList titles = {QStringLiteral("Facebook"), QStringLiteral("Caption"), QStringLiteral("Rate the app")};
    // Each row sets its own switch, accessory and button types. The second setAccessoryType
    // changes the value only for row 2, which ends with accessory 0 beside its button; rows 0 and
    // 1 keep 0 and 1.
    shown->make = [&](kit::TableView& t, const kit::IndexPath& path) {
        auto cell = NibCellFactory::settingsSimpleCellForTable(t, *rows, path, QSizeF(300, 44));
        auto row = std::dynamic_pointer_cast<SettingsSimpleCell>(MivoNibView(*cell));
        row->label().setText(titles[path.row]);
        row->setCustomSwitchViewType(path.row == 0 ? 1 : 0);
        row->setAccessoryType(path.row == 0 ? 0 : 1);
        row->setButtonType(path.row == 2 ? 1 : 0);
        row->setAccessoryType(path.row == 2 ? 0 : row->accessoryType());
        return cell;
    };
    auto grouped = kit::TableView::make(QRectF(10, 10, 300, 180));
    grouped->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    grouped->setBackgroundColor(Qt::transparent);
    grouped->setDataSource(shown);
    window->setBackgroundColor(QColor(236, 236, 238));
    window->addSubview(grouped);
    // Rendered only for visual comparison; no pixels are checked here.
    window->renderToFile(QStringLiteral(KELMORA_TEST_PNG_DIR "/SettingsRows.png"));
}

TEST_F(SharedViewsTest, ASettingsRowShowsItsPartsAndNarrowsItsTitleForThem)
{
    // A freshly loaded row is expected to have padding 9, accessory type 1 and its default info
    // text.
    auto row = SettingsSimpleCell::loadFromNib();
    row->setFrame(QRectF(0, 0, 300, 44));
    EXPECT_EQ(row->horizontalPadding(), 9);
    EXPECT_EQ(row->accessoryType(), 1);
    EXPECT_EQ(row->infoLabel().text(), QStringLiteral("Tap to set photo"));

    // Entry type 2 with an empty text view shows the placeholder; text hides it; type 0 hides it.
    row->setTextEntryType(2);
    EXPECT_EQ(row->placeHolderLabel().alpha(), 1);
    row->textView().setText(QStringLiteral("hello"));
    row->updatePlaceholder();
    EXPECT_EQ(row->placeHolderLabel().alpha(), 0);
    row->setTextEntryType(2);   // the same type again still empties the entries
    EXPECT_TRUE(row->textView().text().isEmpty());
    row->setTextEntryType(0);
    EXPECT_EQ(row->placeHolderLabel().alpha(), 0);

    row->setCustomSwitchViewType(2);
    row->layoutIfNeeded();
    const double p = row->horizontalPadding();
    // The title width is the row width, less padding on both sides, less each visible part's width
    // plus one padding gap. With p = 9, the width without a switch is 300 - 18 - (accessory width
    // + 9).
    EXPECT_EQ(row->label().frame().width(),
              300 - 2 * p - (row->customSwitchView().frame().width() + p) - (row->accessoryView().frame().width() + p));
    row->setCustomSwitchViewType(0);
    row->layoutIfNeeded();
    EXPECT_EQ(row->label().frame().width(), 300 - 2 * p - (row->accessoryView().frame().width() + p));

    // A picture moves the title to its right.
    row->setImage(kit::Image::named(QStringLiteral("CineThumb.png")).resizable({}));
    row->imageView().setFrame(QRectF(0, 0, 30, 30));
    row->layoutIfNeeded();
    EXPECT_EQ(row->imageView().alpha(), 1);
    // With a 30-point image, the title starts at padding + image + padding, which is 9 + 30 + 9 =
    // 48.
    EXPECT_EQ(row->label().frame().left(), p + 30 + p);

    // Accessory taps reach the delegate only once a screen enables them, once per tap.
    struct Delegate final : SettingsSimpleCellDelegate {
        int accessory = 0, button = 0;
        void didTapAccessoryViewForSettingsSimpleCell(SettingsSimpleCell&) override { ++accessory; }
        void didTapButtonForSettingsSimpleCell(SettingsSimpleCell&) override { ++button; }
    };
    auto delegate = std::make_shared<Delegate>();
    row->setDelegate(delegate);
    auto window = kit::Window::make(QRectF(0, 0, 320, 100));
    window->addSubview(row);
    row->layoutIfNeeded();
    const QPointF accessory = row->accessoryView().convertPointToView(row->accessoryView().bounds().center(), nullptr);
    // Before the accessory is enabled, a tap at its centre lands elsewhere, and the delegate sees
    // nothing.
    EXPECT_FALSE(fingerLandsOn(*window, accessory, row->accessoryView())) << "the accessory takes touches before it is enabled";
    window->tap(accessory);
    advance(1);
    EXPECT_EQ(delegate->accessory, 0);
    // updateAppearance is called twice, and the single tap after it must still give exactly one
    // delegate call.
    row->updateAppearance();
    row->updateAppearance();
    row->accessoryView().setUserInteractionEnabled(true);
    tapCentreOf(row->accessoryView());
    advance(1);
    EXPECT_EQ(delegate->accessory, 1);
    row->setButtonType(1);
    // The button tap is counted with no advance of time, so the button reports at once.
    tapCentreOf(row->button());
    EXPECT_EQ(delegate->button, 1);
}

// The switch reports a change 0.2 seconds after a tap or swipe turns it. It ignores input while it
// slides, and it shows changes made by code at once without reporting them.
TEST_F(SharedViewsTest, TheImageSwitchTurnsByTapAndSwipeAndReportsTwoTenthsOfASecondLater)
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 100));
    auto control = CustomSwitchView::customSwitchViewWithType(1);
    auto listener = std::make_shared<SwitchListener>();
    control->setDelegate(listener);
    control->setOrigin(QPointF(100, 30));
    window->addSubview(control);
    // Type 1 is 77 by 27 points, and the off handle starts 1 point in from the left.
    EXPECT_EQ(control->frame().size(), QSizeF(77, 27));
    EXPECT_EQ(control->offHandleImageView().frame().left(), 1);
    renderViewToPng(*control, QStringLiteral("CustomSwitchOff"));

    // A tap on one of its images, 5 points outside its frame even, turns it on with a slide.
    const auto tapAt = [&](const QPointF& point) { tapInside(*control, control->convertPointFromView(point, nullptr)); };
    // x = 95 is 5 points left of the frame, which starts at 100, yet the tap still turns the
    // switch on.
    tapAt(QPointF(100 - 5, 40));
    EXPECT_TRUE(control->on());
    EXPECT_TRUE(control->isUpdatingApppearance());
    // 0.19 seconds is just before the 0.2-second report, and the next 0.02 passes it.
    advance(0.19);
    EXPECT_EQ(listener->changes, 0);
    // A tap during the slide is ignored.
    tapAt(QPointF(130, 40));
    EXPECT_TRUE(control->on());
    advance(0.02);
    EXPECT_EQ(listener->changes, 1);
    advance(0.1);
    EXPECT_FALSE(control->isUpdatingApppearance());
    EXPECT_EQ(control->onBgImageView().frame().left(), 0);
    EXPECT_EQ(control->onHandleImageView().frame().right(), 77);
    renderViewToPng(*control, QStringLiteral("CustomSwitchOn"));

    // A finger swiping across the switch: a swipe right while on does nothing; a swipe left turns it off, and a
    // swipe during that slide is ignored.
    const auto swipe = [&](double fromX, double toX) {
        dragInWindow(*control, control->convertPointFromView(QPointF(fromX, 43), nullptr), QPointF(toX - fromX, 0),
                     [&](double seconds) { advance(seconds); }, 0.1, 5);
    };
    swipe(110, 170);
    advance(1);
    EXPECT_TRUE(control->on());
    EXPECT_EQ(listener->changes, 1);
    // A left swipe turns the switch off at once. The right swipe that follows falls inside that
    // slide and is ignored, so the change count only reaches 2.
    swipe(170, 110);
    EXPECT_FALSE(control->on());
    swipe(110, 170);
    advance(1);
    EXPECT_FALSE(control->on());
    EXPECT_EQ(listener->changes, 2);
    // Once the off slide ends, the off handle rests at the left edge, 0, rather than the 1 it had
    // when the switch was first made.
    EXPECT_EQ(control->offHandleImageView().frame().left(), 0);
    swipe(170, 110);
    advance(1);
    EXPECT_FALSE(control->on());
    EXPECT_EQ(listener->changes, 2);

    // A program's change shows at once and is not reported.
    control->setOn(true);   // as code, not a finger, turns it
    advance(1);
    EXPECT_EQ(listener->changes, 2);
    EXPECT_EQ(control->onBgImageView().alpha(), 1);

    // A program's change while a tap's slide runs shows when the slide ends: the switch never shows a state it
    // does not hold.
    tapAt(QPointF(130, 40));
    EXPECT_FALSE(control->on());
    advance(0.1);
    control->setOn(true);
    advance(1);
    EXPECT_TRUE(control->on());
    EXPECT_FALSE(control->isUpdatingApppearance());
    EXPECT_EQ(control->onHandleImageView().alpha(), 1);
    EXPECT_EQ(control->offHandleImageView().alpha(), 0);

    // Type 0 has no "on" picture.
    EXPECT_TRUE(CustomSwitchView::customSwitchViewWithType(0)->onBgImage().isNull());
}

// The text depends on reachability, and any height under 380 chooses the compact layout. Compact
// hides the title, starts the message at 6, and places a 120 by 32.8 button at least 10 below the
// message. The full layout puts the title at 66 and ends a 150 by 41 button 44 above the bottom.
// In both, the button is centred at x = 160 with the spinner on its centre line.
TEST_F(SharedViewsTest, TheErrorViewSaysWhatFailedAndIsCompactBelow380Points)
{
    auto reachability = std::make_shared<services::FakeReachability>();
    // The fake is installed as the shared reachability and is cleared at the end, so later tests
    // do not see it.
    services::Reachability::setShared(reachability);

    struct Case { bool online; float height; const char* title; bool compact; };
    const Case cases[] = {
        {true, 380, "sorry :(", false},
        {true, 379, "sorry :(", true},
        {false, 400, "uh-oh!", false},
        {false, 200, "uh-oh!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        reachability->set(c.online);
        auto view = ErrorView::loadFromNibWithHeight(c.height);
        view->layoutIfNeeded();
        EXPECT_EQ(view->errorTitleLabel().text(), QString::fromUtf8(c.title));
        EXPECT_EQ(view->errorLine1Label().text(), c.online ? QStringLiteral("We're overcapacity!\nPlease wait a moment.")
                                                           : QStringLiteral("No internet. Please check your connection."));
        EXPECT_EQ(view->isSmallerMode(), c.compact);
        const QRectF button = view->retryButton().frame();
        if (c.compact) {
            EXPECT_EQ(view->errorTitleLabel().alpha(), 0);
            EXPECT_EQ(view->errorLine1Label().frame().top(), 6);
            EXPECT_EQ(button.size(), QSizeF(120, 32.8));
            // The 1e-9 allows for rounding in the fractional layout.
            EXPECT_GE(button.top(), view->errorLine1Label().frame().bottom() + 10 - 1e-9);
        } else {
            EXPECT_EQ(view->errorTitleLabel().alpha(), 1);
            EXPECT_EQ(view->errorTitleLabel().frame().top(), 66);
            EXPECT_EQ(view->errorLine1Label().frame().top(), view->errorTitleLabel().frame().bottom() + 6);
            EXPECT_EQ(button.size(), QSizeF(150, 41));
            EXPECT_EQ(button.bottom(), c.height - 44);
        }
        EXPECT_EQ(button.center().x(), 160);
        EXPECT_EQ(view->activityIndicator().center().y(), button.center().y());
        renderViewToPng(*view, QStringLiteral("ErrorView-%1-%2").arg(c.online ? "online" : "offline").arg(c.height));
    }

    // A compact view whose message runs long pushes the button down, past its bottom if need be.
    reachability->set(true);
    // At a height of 100, the button still goes 10 below the message, even if that puts it past
    // the view's bottom.
    auto cramped = ErrorView::loadFromNibWithHeight(100);
    cramped->layoutIfNeeded();
    EXPECT_EQ(cramped->retryButton().frame().top(), cramped->errorLine1Label().frame().bottom() + 10);

    // The texts stay as they were when the view was made.
    reachability->set(false);
    // The view is made while offline and laid out after going online. Its title keeps the offline
    // text.
    auto made = ErrorView::loadFromNibWithHeight(400);
    reachability->set(true);
    made->layoutIfNeeded();
    EXPECT_EQ(made->titleString(), QStringLiteral("uh-oh!"));

    struct Retry final : ErrorViewDelegate {
        int taps = 0;
        void didTapRetryButtonForErrorView(ErrorView&) override { ++taps; }
    };
    auto retry = std::make_shared<Retry>();
    made->setDelegate(retry);
    const auto window = kit::Window::make(QRectF(0, 0, 320, 480));
    window->addSubview(made);
    // A tap on the retry button reaches the delegate once, with no time advanced.
    tapCentreOf(made->retryButton());
    EXPECT_EQ(retry->taps, 1);
    services::Reachability::setShared(nullptr);
}

// With only the low colour set, the layer stays a flat fill. With both set, it draws a gradient
// over a transparent background. Clearing the high colour returns it to a flat fill in the tint
// colour.
TEST_F(SharedViewsTest, TheGradientButtonFillsFlatUntilBothGradientColoursAreSet)
{
    auto button = GradientButton::loadFromNib();
    ASSERT_TRUE(button->rootLayer());
    button->setFrame(QRectF(0, 0, 200, 40));
    button->layoutIfNeeded();
    // The default flat fill is the blue tint that GradientButtonView's reset also restores.
    EXPECT_EQ(button->rootLayer()->backgroundColor(), QColor(74, 132, 224));
    button->setLowColor(QColor(255, 125, 30));
    EXPECT_FALSE(button->rootLayer()->hasGradient());
    button->setHighColor(QColor(185, 67, 32));
    EXPECT_TRUE(button->rootLayer()->hasGradient());
    EXPECT_EQ(button->rootLayer()->backgroundColor().alpha(), 0);
    button->setTitle(QStringLiteral("Load more"));
    renderViewToPng(*button, QStringLiteral("GradientButton-gradient"));
    button->setHighColor(QColor());
    EXPECT_FALSE(button->rootLayer()->hasGradient());
    button->setTintColor(QColor(10, 20, 30));
    EXPECT_EQ(button->rootLayer()->backgroundColor(), QColor(10, 20, 30));
    // The glass layer covers the top 20 points of the 40-point button.
    EXPECT_EQ(button->glassLayer()->frame().height(), 20);
    EXPECT_EQ(button->countLabel()->alpha(), 0);
    // Type 2 shows the count label and moves the title down by a top inset of 30.
    button->setType(2);
    EXPECT_EQ(button->countLabel()->alpha(), 1);
    EXPECT_EQ(button->button().titleEdgeInsets().top, 30);

    // The enabled state is the inner button's own.
    button->button().setEnabled(false);
    EXPECT_FALSE(button->isEnabled());

    // resetToDefaults hides the message and restores the default tint. setTintColor on the row
    // passes the colour through to its inner button.
    auto row = GradientButtonView::loadFromNib();
    row->messageLabel()->setAlpha(1);
    row->resetToDefaults();
    EXPECT_EQ(row->messageLabel()->alpha(), 0);
    EXPECT_EQ(row->button().tintColor(), QColor(74, 132, 224));
    row->setTintColor(QColor(1, 2, 3));
    EXPECT_EQ(row->button().tintColor(), QColor(1, 2, 3));
    row->button().setTitle(QStringLiteral("Find friends"));
    row->setTintColor(QColor(74, 132, 224));
    renderViewToPng(*row, QStringLiteral("GradientButtonView"));
}

TEST_F(SharedViewsTest, TheSmallCellViewsLoadFromTheirNibs)
{
    auto label = LabelCellView::loadFromNib();
    label->label().setText(QStringLiteral("Privacy"));
    label->accessoryImageView()->setImage(kit::Image::named(QStringLiteral("SettingsAssets/IconArrow.png")));
    label->layoutIfNeeded();
    // The title starts 10 points right of the accessory image. After setHideImage(true) the image
    // view is gone and the title starts at 10.
    EXPECT_EQ(label->label().frame().left(), label->accessoryImageView()->frame().right() + 10);
    renderViewToPng(*label, QStringLiteral("LabelCellView"));
    label->setHideImage(true);
    label->layoutIfNeeded();
    EXPECT_EQ(label->accessoryImageView(), nullptr);
    EXPECT_EQ(label->label().frame().left(), 10);

    auto toggle = SwitchCellView::loadFromNib();
    // SwitchCellView loads with its origin at 0, 0.
    EXPECT_EQ(toggle->frame().topLeft(), QPointF(0, 0));
    toggle->label().setText(QStringLiteral("Sound"));
    renderViewToPng(*toggle, QStringLiteral("SwitchCellView"));
    auto field = TextFieldCellView::loadFromNib();
    field->label().setText(QStringLiteral("Name"));
    field->textField().setText(QStringLiteral("<b>not bold</b>"));
    // The text field is expected to draw its text in the blue 63, 105, 188.
    EXPECT_EQ(field->textField().textColor(), QColor(63, 105, 188));
    renderViewToPng(*field, QStringLiteral("TextFieldCellView"));
    auto source = SourceCellView::loadFromNib();
    source->nameLabel()->setText(QStringLiteral("Nature"));
    source->imageView()->setImage(kit::Image::named(QStringLiteral("CineThumb.png")));
    // The source cell rounds its image corners by 3.
    EXPECT_EQ(source->imageView()->cornerRadius(), 3);
    renderViewToPng(*source, QStringLiteral("SourceCellView"));
}

TEST_F(SharedViewsTest, TheAlertBaseIsAnimatingWhileItComesAndGoes)
{
    class Alert final : public BaseAlertView {
    public:
        // A local subclass that gives the test a way to make an alert.
        static std::shared_ptr<Alert> make() { return std::shared_ptr<Alert>(new Alert()); }
    };
    auto window = kit::Window::make(QRectF(0, 0, 320, 480));
    window->makeKeyWindow();
    auto alert = Alert::make();
    alert->setBackgroundColor(QColor(0, 0, 0, 120));
    alert->show();
    EXPECT_TRUE(alert->animating());
    EXPECT_EQ(alert->frame().size(), QSizeF(320, 480));
    // A view added meanwhile ends up behind the alert.
    auto late = kit::View::make(QRectF(0, 0, 10, 10));
    window->addSubview(late);
    advance(0.51);
    EXPECT_FALSE(alert->animating());
    // The alert is still the window's last subview, even though late was added after show.
    EXPECT_EQ(window->subviews().back(), alert);
    alert->dismiss();
    EXPECT_TRUE(alert->animating());
    advance(0.31);
    EXPECT_FALSE(alert->animating());
    EXPECT_EQ(alert->superview(), nullptr);

    // Dismissing one never shown only animates.
    auto unshown = Alert::make();
    unshown->dismiss();
    advance(0.31);
    EXPECT_FALSE(unshown->animating());
}

// Three dot groups each hold dots tagged 100 and 200. The checks show group 0 lighting in the
// first second, group 1 in the next, and group 0 again three seconds in. Calling startAnimating
// twice must still run one chain, so group 2 stays dark while group 1 lights.
TEST_F(SharedViewsTest, TheSpinnerLightsItsDotsInTurnAndStopsCleanly)
{
    auto spinner = ActivityIndicator::loadFromNib();
    ASSERT_TRUE(spinner->dotGroup(2));
    // The spinner does not take touches.
    EXPECT_FALSE(spinner->isUserInteractionEnabled());
    // The centre of group 1 is at x = 30.
    EXPECT_EQ(spinner->dotGroup(1)->center().x(), 30);
    // Reads the presentation alpha, the value shown mid-animation, rather than the model alpha.
    const auto lit = [&](int group, int tag) { return spinner->dotGroup(group)->viewWithTag(tag)->presentationAlpha(); };
    spinner->startAnimating();
    spinner->startAnimating();
    advance(1.0 / 6);
    EXPECT_GT(lit(0, 100), 0);
    EXPECT_LT(lit(0, 100), 1);
    advance(1.0 / 3);   // half-way through the second circle's fade
    EXPECT_EQ(lit(0, 100), 1);
    EXPECT_GT(lit(0, 200), 0);
    EXPECT_LT(lit(0, 200), 1);
    renderViewToPng(*spinner, QStringLiteral("ActivityIndicator"));
    advance(1.0 / 2 + 0.01);   // the first dot is out, the second lighting: one chain only
    EXPECT_EQ(lit(0, 100), 0);
    EXPECT_EQ(lit(0, 200), 0);
    EXPECT_GT(lit(1, 100), 0);
    EXPECT_EQ(lit(2, 100), 0);
    advance(2.0);
    EXPECT_GT(lit(0, 100), 0);   // round again after three seconds
    EXPECT_EQ(lit(1, 100), 0);
    // Five seconds after stopping, every dot is dark. A restart lights group 0 again from the
    // start, and a stop right after it ends the test.
    spinner->stopAnimating();
    advance(5);
    for (int group = 0; group < 3; ++group) {
        EXPECT_EQ(lit(group, 100), 0);
        EXPECT_EQ(lit(group, 200), 0);
    }
    spinner->startAnimating();
    advance(1.0 / 6);
    EXPECT_GT(lit(0, 100), 0);
    spinner->stopAnimating();
    advance(1);
}
