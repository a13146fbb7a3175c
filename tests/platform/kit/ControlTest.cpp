/*
 * Tests control touch tracking and event dispatch, button content per state, the switch and
 * slider, and key routing up the responder chain, each on a fresh 320 by 480 window. Touches go
 * through the window's touchBegan, touchMoved, touchEnded, touchCancelled and tap. record attaches
 * one action per control event that appends a short name to a list, so a test can compare the
 * exact sequence a gesture sends. Images made by solid are at scale 2, so 20 pixels make 10
 * points.
 */
#include "platform/kit/Button.h"
#include "platform/kit/Slider.h"
#include "platform/kit/Switch.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"

#include <QStringList>

using kit::Button;
using kit::ControlEvent;
using kit::ControlState;

namespace {

kit::Image solid(const QColor& color, QSize size = {20, 20})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    // Scale 2 halves the point size: the default 20 by 20 pixels is 10 by 10 points.
    return kit::Image(image, 2);
}

// Names the control events a control sends.
QStringList* record(kit::Control& control)
{
    // The caller owns the returned list, and the actions hold its raw pointer, so it must stay
    // alive while the control can still send events.
    auto* log = new QStringList;
    // Only events in this table are named, so any other event the control sends leaves no trace in
    // the log.
    const std::pair<ControlEvent, const char*> names[] = {
        {ControlEvent::TouchDown, "down"}, {ControlEvent::TouchDragInside, "dragInside"},
        {ControlEvent::TouchDragOutside, "dragOutside"}, {ControlEvent::TouchDragExit, "exit"},
        {ControlEvent::TouchDragEnter, "enter"}, {ControlEvent::TouchUpInside, "upInside"},
        {ControlEvent::TouchUpOutside, "upOutside"}, {ControlEvent::TouchCancel, "cancel"},
        {ControlEvent::ValueChanged, "valueChanged"}};
    for (const auto& [event, name] : names) {
        const QString text = QString::fromLatin1(name);
        control.addAction(event, [log, text](kit::Control&) { *log << text; });
    }
    return log;
}

class ControlTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        window = kit::Window::make({0, 0, 320, 480});
    }

    std::shared_ptr<kit::Window> window;
};

}

TEST_F(ControlTest, TouchUpInsideOrOutsideDependsOnWhereTheFingerLifts)
{
    struct Case {
        const char* name;
        // The first point goes to touchBegan, the last to touchEnded, and any between to
        // touchMoved; a tap lists the same point twice and so has no moves.
        std::vector<QPointF> path;   // down, moves..., up
        QStringList events;
    };
    // The button spans x 100 to 160. At 170, 10 points past its right edge, a drag still counts as
    // inside, so tracking keeps a margin. At 300 the finger has left, which sends exit before
    // dragOutside.
    const Case cases[] = {
        {"tap", {{110, 115}, {110, 115}}, {"down", "upInside"}},
        {"drag within the margin", {{110, 115}, {170, 115}, {170, 115}}, {"down", "dragInside", "upInside"}},
        {"drag away", {{110, 115}, {300, 115}, {300, 115}}, {"down", "exit", "dragOutside", "upOutside"}},
        {"away and back", {{110, 115}, {300, 115}, {120, 115}, {120, 115}},
         {"down", "exit", "dragOutside", "enter", "dragInside", "upInside"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = Button::make({100, 100, 60, 30});
        window->addSubview(button);
        std::unique_ptr<QStringList> log(record(*button));
        window->touchBegan(0, c.path.front());
        EXPECT_TRUE(button->isHighlighted());
        // Walks the middle entries only, from index 1 to size minus 2.
        for (size_t i = 1; i + 1 < c.path.size(); ++i)
            window->touchMoved(0, c.path[i]);
        window->touchEnded(0, c.path.back());
        EXPECT_EQ(*log, c.events);
        EXPECT_FALSE(button->isHighlighted());
        // Removed so the next case's fresh button is the only one under the finger.
        button->removeFromSuperview();
    }
}

TEST_F(ControlTest, DisabledControlsSendNothingAndCancelledTouchesSendCancel)
{
    auto button = Button::make({100, 100, 60, 30});
    window->addSubview(button);
    std::unique_ptr<QStringList> log(record(*button));
    // A disabled button sends no events at all, not even TouchDown.
    button->setEnabled(false);
    window->tap({110, 110});
    EXPECT_TRUE(log->isEmpty());

    button->setEnabled(true);
    window->touchBegan(0, {110, 110});
    // A cancel after TouchDown sends TouchCancel and no up event.
    window->touchCancelled(0);
    EXPECT_EQ(*log, (QStringList{"down", "cancel"}));
}

// A button that disables itself on touch-down (one side of a two-way switch) lets go of that touch: it does not
// stay highlighted, and once the other side enables it again its next tap goes through.
TEST_F(ControlTest, AControlDisabledUnderTheFingerTakesItsNextTapOnceEnabled)
{
    auto button = Button::make({100, 100, 60, 30});
    window->addSubview(button);
    std::unique_ptr<QStringList> log(record(*button));
    // This action disables the button during its own TouchDown. The log then holds only "down",
    // and the button must drop the touch rather than stay highlighted or tracking.
    button->addAction(ControlEvent::TouchDown, [](kit::Control& control) { control.setEnabled(false); });
    window->tap({110, 110});
    EXPECT_EQ(*log, (QStringList{"down"}));
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(button->isTracking());

    button->setEnabled(true);
    window->tap({110, 110});
    // Re-enabled, the button takes the tap, but the same action disables it again, so again only
    // "down" is sent.
    EXPECT_EQ(*log, (QStringList{"down", "down"}));
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ControlTest, TargetsAreHeldWeaklyAndCanBeRemoved)
{
    struct Target {
        int taps = 0;
        void didTap(kit::Control&) { ++taps; }
    };
    auto button = Button::make({0, 0, 50, 50});
    window->addSubview(button);
    auto target = std::make_shared<Target>();
    // The button gets a shared_ptr, but the test later shows it does not keep the target alive.
    button->addTarget(target, &Target::didTap, ControlEvent::TouchUpInside, QStringLiteral("didTap"));
    EXPECT_EQ(button->actionsForTarget(target.get(), ControlEvent::TouchUpInside), QStringList{"didTap"});
    window->tap({10, 10});
    EXPECT_EQ(target->taps, 1);
    button->removeTarget(target.get(), ControlEvent::TouchUpInside);
    window->tap({10, 10});
    EXPECT_EQ(target->taps, 1);

    // Added again, without an action name, so the reset below tests a target freed while still
    // registered.
    button->addTarget(target, &Target::didTap, ControlEvent::TouchUpInside);
    std::weak_ptr<Target> weak = target;
    target.reset();
    window->tap({10, 10});   // a gone target is skipped
    EXPECT_TRUE(weak.expired());
}

TEST_F(ControlTest, ButtonContentFollowsItsStateWithFallbacks)
{
    auto button = Button::make({0, 0, 40, 40});
    const kit::Image normal = solid(Qt::red), highlighted = solid(Qt::green), selected = solid(Qt::blue);
    button->setBackgroundImage(normal);
    button->setBackgroundImage(highlighted, ControlState::Highlighted);
    button->setImage(selected, ControlState::Selected);
    button->setTitle(QStringLiteral("Like"));
    button->setTitle(QStringLiteral("Liked"), ControlState::Selected);
    button->setTitleColor(Qt::gray, ControlState::Disabled);

    struct Case {
        kit::ControlStates state;
        kit::Image background;
        kit::Image image;
        QString title;
        QColor titleColor;
    };
    // The fallbacks as tabled: a state without its own background or title uses the normal one,
    // and Selected with Highlighted takes the highlighted background with the selected image and
    // title. Disabled keeps the normal content, but its title colour is gray; the default title
    // colour is white.
    const Case cases[] = {
        {ControlState::Normal, normal, {}, "Like", Qt::white},
        {ControlState::Highlighted, highlighted, {}, "Like", Qt::white},
        {ControlState::Selected, normal, selected, "Liked", Qt::white},
        {ControlState::Selected | ControlState::Highlighted, highlighted, selected, "Liked", Qt::white},
        {ControlState::Disabled, normal, {}, "Like", Qt::gray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.toInt());
        EXPECT_TRUE(button->backgroundImageForState(c.state) == c.background);
        EXPECT_TRUE(button->imageForState(c.state) == c.image);
        EXPECT_EQ(button->titleForState(c.state), c.title);
        EXPECT_EQ(button->titleColorForState(c.state), c.titleColor);
    }
}

TEST_F(ControlTest, ButtonPaintsTheImagesOfItsCurrentState)
{
    auto button = Button::make({0, 0, 40, 40});
    window->addSubview(button);
    // Caps of 4 points keep the corners red, so pixel (2, 2) falls inside a cap.
    button->setBackgroundImage(solid(Qt::red).resizable(kit::EdgeInsets::all(4)));
    button->setBackgroundImage(solid(Qt::green), ControlState::Highlighted);
    // 16 pixels at scale 2 is 8 points, centred in 40, so it spans 16 to 24 and covers (20, 20).
    button->setImage(solid(Qt::blue, {16, 16}), ControlState::Selected);   // 8 points, centred

    // Each call renders a new frame at scale 1, so it reflects the state at that moment.
    const auto pixel = [&](int x, int y) { return window->render(1).pixel(x, y); };
    EXPECT_EQ(pixel(2, 2), qRgb(255, 0, 0));
    // Touch-down highlights the button, which shows the highlighted background.
    window->touchBegan(0, {20, 20});
    EXPECT_EQ(pixel(2, 2), qRgb(0, 255, 0));
    window->touchEnded(0, {20, 20});
    button->setSelected(true);
    // Selected has no background of its own, so the normal red returns.
    EXPECT_EQ(pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(pixel(20, 20), qRgb(0, 0, 255));
    // Highlighted without an image of its own for that state: the selected image is darkened.
    window->touchBegan(0, {20, 20});
    EXPECT_LT(qBlue(pixel(20, 20)), 200);
    window->touchEnded(0, {20, 20});
    button->setEnabled(false);   // disabled: faded over the window's black
    EXPECT_LT(qRed(pixel(2, 2)), 200);
}

TEST_F(ControlTest, ButtonPlacesTitleAndImageInsideItsInsets)
{
    auto button = Button::make({0, 0, 100, 40});
    // 20 pixels at scale 2: 10 by 10 points.
    button->setImage(solid(Qt::blue));   // 10 x 10 points
    button->setTitle(QStringLiteral("Go"));
    button->layoutIfNeeded();
    const QRectF image = button->imageView().frame(), title = button->titleLabel().frame();
    EXPECT_EQ(image.size(), QSizeF(10, 10));
    // Image and title sit side by side with no gap, and the pair is centred in the 100-point
    // width.
    EXPECT_EQ(image.right(), title.left());
    EXPECT_NEAR((image.left() + title.right()) / 2, 50, 0.5);   // centred as a group
    EXPECT_NEAR(title.center().y(), 20, 0.5);

    // A top inset of 30 moves the title's centre down by 15, from 20 to 35.
    button->setTitleEdgeInsets({30, 0, 0, 0});   // moves the title down by half
    button->setContentHorizontalAlignment(kit::ContentHorizontalAlignment::Left);
    // With left alignment, a left content inset of 6 puts the image's left edge at 6.
    button->setContentEdgeInsets({0, 6, 0, 0});
    button->layoutIfNeeded();
    EXPECT_EQ(button->imageView().frame().left(), 6);
    EXPECT_NEAR(button->titleLabel().frame().center().y(), 35, 0.5);
    // Fits the taller of the image (10 points) and the title.
    EXPECT_EQ(button->sizeThatFits({}).height(), std::max(10.0, button->titleLabel().sizeThatFits({}).height()));
}

TEST_F(ControlTest, SwitchTogglesOnTapAndByDragAndReportsOnlyUserChanges)
{
    auto control = kit::Switch::make({100, 100});
    window->addSubview(control);
    std::unique_ptr<QStringList> log(record(*control));

    // Set from code, so it sends no ValueChanged; only the user's tap and drag below do.
    control->setOn(true);
    EXPECT_TRUE(log->filter("valueChanged").isEmpty());
    window->tap({125, 115});
    EXPECT_FALSE(control->isOn());
    EXPECT_EQ(log->filter("valueChanged").size(), 1);

    // A drag to the right ends on the "on" side whatever it started as.
    window->touchBegan(0, {110, 115});
    window->touchMoved(0, {130, 115});
    window->touchMoved(0, {160, 115});
    window->touchEnded(0, {160, 115});
    EXPECT_TRUE(control->isOn());
    EXPECT_EQ(log->filter("valueChanged").size(), 2);
    // After 0.3 seconds the toggle's animation has finished.
    advance(0.3);
    EXPECT_FALSE(control->hasAnimations());
}

TEST_F(ControlTest, SliderFollowsItsThumbWithinItsRange)
{
    // 228 wide with 200 points of travel leaves 28 for the thumb. At the minimum value the thumb
    // covers x 0 to 28, so x 114 misses it.
    auto slider = kit::Slider::make({0, 100, 228, 31});   // the thumb travels 200 points
    slider->setMinimumValue(10);
    slider->setMaximumValue(20);
    window->addSubview(slider);
    int changes = 0;
    slider->addAction(ControlEvent::ValueChanged, [&](kit::Control&) { ++changes; });

    window->touchBegan(0, {114, 115});   // off the thumb: nothing
    window->touchMoved(0, {200, 115});
    window->touchEnded(0, {200, 115});
    EXPECT_EQ(slider->value(), 10);
    EXPECT_EQ(changes, 0);

    window->touchBegan(0, {14, 115});    // on the thumb
    window->touchMoved(0, {114, 115});
    // Moving 100 of the 200 points is half the range: 10 + 0.5 x 10 = 15.
    EXPECT_DOUBLE_EQ(slider->value(), 15);
    window->touchMoved(0, {400, 115});
    window->touchEnded(0, {400, 115});
    // x 400 lies past the track, so the value stops at the maximum. Only the two moves changed the
    // value, hence two events.
    EXPECT_DOUBLE_EQ(slider->value(), 20);
    EXPECT_EQ(changes, 2);
}

TEST_F(ControlTest, SliderDrawsItsImagesAndPlacesTheThumbByItsImagesSize)
{
    auto solid = [](QSize size, const QColor& color) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        return image;
    };
    // A trail whose 3-point caps are blue and whose middle stretches: green on the left of the thumb, yellow on
    // the right.
    auto trail = [&](const QColor& middle) {
        QImage image = solid({10, 6}, Qt::blue);
        for (int y = 0; y < 6; ++y)
            for (int x = 3; x < 7; ++x)
                image.setPixelColor(x, y, middle);
        return kit::Image(image).resizable(kit::EdgeInsets{0, 3, 0, 3});
    };
    window->setBackgroundColor(Qt::white);
    auto slider = kit::Slider::make({0, 100, 220, 31});
    window->addSubview(slider);
    slider->setValue(0.5);
    slider->setThumbImage(kit::Image(solid({20, 40}, Qt::red)));
    slider->setMinimumTrackImage(trail(Qt::green));
    slider->setMaximumTrackImage(trail(Qt::yellow));
    window->layoutIfNeeded();
    // The thumb travels from 10 to 210: the bounds' width less the image's.
    EXPECT_EQ(slider->thumbFrame(), QRectF(100, -4.5, 20, 40));
    // The 6-point track is centred vertically at (31 - 6) / 2 = 12.5.
    EXPECT_EQ(slider->trackRect(slider->bounds()), QRectF(2, 12.5, 216, 6));

    const QImage image = window->render(1);
    const struct {
        QPoint at;
        QRgb color;
        const char* where;
    } pixels[] = {{{3, 115}, qRgb(0, 0, 255), "left cap"},  {{50, 115}, qRgb(0, 255, 0), "minimum side"},
                  {{180, 115}, qRgb(255, 255, 0), "maximum side"}, {{216, 115}, qRgb(0, 0, 255), "right cap"},
                  {{110, 98}, qRgb(255, 0, 0), "thumb"},       {{50, 110}, qRgb(255, 255, 255), "above the track"}};
    for (const auto& p : pixels)
        EXPECT_EQ(image.pixel(p.at), p.color) << p.where;

    window->touchBegan(0, {110, 115});
    window->touchMoved(0, {160, 115});
    window->touchEnded(0, {160, 115});
    // 50 points of the 200-point travel adds 0.25: 0.5 becomes 0.75.
    EXPECT_DOUBLE_EQ(slider->value(), 0.75);

    slider->setThumbImage(kit::Image());
    // Without an image the thumb falls back to thumbDiameter by thumbDiameter.
    EXPECT_EQ(slider->thumbFrame().size(), QSizeF(kit::Slider::thumbDiameter, kit::Slider::thumbDiameter));
}

TEST_F(ControlTest, KeysGoToTheFirstResponderAndUpItsChain)
{
    struct Field : kit::View {
        static std::shared_ptr<Field> make() { return std::shared_ptr<Field>(new Field); }
        Field() : View({0, 0, 10, 10}) {}
        bool canBecomeFirstResponder() const override { return true; }
        void keyPressEvent(QKeyEvent& event) override
        {
            if (event.key() == Qt::Key_A)
                text += event.text();
            else
                View::keyPressEvent(event);
        }
        QString text;
    };
    auto container = kit::View::make({0, 0, 100, 100});
    auto field = Field::make();
    window->addSubview(container);
    container->addSubview(field);
    // A plain view cannot become first responder, so only the field can take the keys.
    EXPECT_FALSE(container->becomeFirstResponder());
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());

    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_TRUE(window->sendKey(a));
    QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    // B falls through the field and the container, and sendKey reports that no one handled it.
    EXPECT_FALSE(window->sendKey(b));   // nobody along the chain takes it
    EXPECT_EQ(field->text, "a");

    container->removeFromSuperview();   // leaving the window gives up the first responder
    EXPECT_EQ(window->firstResponder(), nullptr);
}
