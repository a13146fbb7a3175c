/*
 * Tests Nib, which builds view trees from XML and binds named outlets and actions onto an owner
 * object. Each owner class describes its outlets and actions in a static NibOwnerClass table. load
 * makes a binder from that table and the shared owner, then hands it to Nib::loadData. Most tests
 * take the shared screen document, change one piece of text, and check either the bindings or that
 * the load failed and bound nothing. Other tests cover name rules, the size limit, every nib in
 * the bundle, and reading typed attributes.
 */
#include "platform/base/Paths.h"
#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "platform/kit/Nib.h"
#include "platform/kit/ReflectionView.h"
#include "platform/kit/Slider.h"
#include "platform/kit/ViewRegistry.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"

#include <QDir>

using NibTest = AppTest;
using kit::Nib;

namespace {

// An owner with a shared outlet, a weak one and two actions.
class Owner {
public:
    // Built once on first call; outlets map names to member pointers and actions map names to
    // methods taking no argument or the sending Control.
    static const kit::NibOwnerClass<Owner>& nibOwnerClass()
    {
        static const kit::NibOwnerClass<Owner> table = kit::NibOwnerClass<Owner>(QStringLiteral("Owner"))
            .outlet(QStringLiteral("view"), &Owner::view)
            .outlet(QStringLiteral("title"), &Owner::title)
            .outlet(QStringLiteral("button"), &Owner::button)
            .action(QStringLiteral("didTap"), &Owner::didTap)
            .action(QStringLiteral("didPress"), &Owner::didPress);
        return table;
    }

    void didTap() { ++taps; }
    void didPress(kit::Control& sender) { pressedBy = &sender; }

    std::shared_ptr<kit::View> view;
    std::shared_ptr<kit::Label> title;
    // Weak, so the view tree, reached through view, is what keeps the button alive.
    std::weak_ptr<kit::Button> button;
    int taps = 0;
    // Compared by address only.
    kit::Control* pressedBy = nullptr;
};

// A subclass keeps its base's connections and adds its own.
class DerivedOwner : public Owner {
public:
    static const kit::NibOwnerClass<DerivedOwner>& nibOwnerClass()
    {
        // inherit brings in Owner's outlets and actions, so "title" and "didTap" still resolve for
        // DerivedOwner.
        static const kit::NibOwnerClass<DerivedOwner> table = kit::NibOwnerClass<DerivedOwner>(QStringLiteral("DerivedOwner"))
            .inherit(Owner::nibOwnerClass())
            .outlet(QStringLiteral("extra"), &DerivedOwner::extra);
        return table;
    }
    std::shared_ptr<kit::View> extra;
};

template<class T>
kit::NibResult load(const QByteArray& xml, const std::shared_ptr<T>& owner)
{
    // The binder must outlive loadData, since only its raw pointer is passed.
    auto binder = T::nibOwnerClass().binder(owner);
    return Nib::loadData(xml, binder.get());
}

// The colour #ff7d1e80 reads as RGBA (255, 125, 30, 128). "touchDown|touchCancel" binds one action
// to both events.
const QByteArray screen = R"(<?xml version="1.0"?>
<nib owner="Owner">
  <View outlet="view" frame="0 0 320 480" backgroundColor="#102030">
    <Label outlet="title" frame="10 10 300 20" text="Hello &amp; welcome" font="bold 18" textColor="#ff7d1e80"
           textAlignment="center"/>
    <Button outlet="button" frame="10 40 100 40" title="Go" title.highlighted="Going" titleColor="white"
            contentEdgeInsets="0 4 0 4" tag="3">
      <action event="touchUpInside" name="didTap"/>
      <action event="touchDown|touchCancel" name="didPress"/>
    </Button>
  </View>
</nib>)";

}

TEST_F(NibTest, BuildsTheTreeAndBindsOutletsAndActions)
{
    auto owner = std::make_shared<Owner>();
    const kit::NibResult result = load(screen, owner);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    ASSERT_EQ(result.views.size(), 1u);
    EXPECT_EQ(owner->view, result.first());
    EXPECT_EQ(owner->view->backgroundColor(), QColor(0x10, 0x20, 0x30));
    ASSERT_TRUE(owner->title);
    EXPECT_EQ(owner->title->text(), "Hello & welcome");
    EXPECT_EQ(owner->title->textColor(), QColor(255, 125, 30, 128));
    EXPECT_EQ(owner->title->textAlignment(), kit::TextAlignment::Center);
    EXPECT_EQ(owner->title->font().pixelSize(), 18);
    auto button = owner->button.lock();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleForState(kit::ControlState::Highlighted), "Going");
    EXPECT_EQ(button->contentEdgeInsets(), (kit::EdgeInsets{0, 4, 0, 4}));
    EXPECT_EQ(button->frame(), QRectF(10, 40, 100, 40));
    EXPECT_EQ(button->superview(), owner->view.get());

    auto window = kit::Window::make();
    window->addSubview(owner->view);
    // (20, 50) lies inside the button's frame: touchDown sends didPress, and the release inside
    // sends didTap.
    window->tap({20, 50});
    EXPECT_EQ(owner->taps, 1);
    EXPECT_EQ(owner->pressedBy, button.get());
    EXPECT_EQ(button->actionsForTarget(owner.get(), kit::ControlEvent::TouchUpInside), QStringList{"didTap"});

    // The actions hold their owner weakly.
    std::weak_ptr<Owner> weak = owner;
    owner.reset();
    EXPECT_TRUE(weak.expired());
    // This tap runs with the owner already freed.
    window->tap({20, 50});
}

TEST_F(NibTest, RefusesWhatItDoesNotKnowAndBindsNothingThen)
{
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        const char* error;
    };
    // Each case swaps one piece of the screen document and names text the error must contain.
    const Case cases[] = {
        {"unknown outlet", R"(outlet="title")", R"(outlet="subtitle")", "unknown outlet \"subtitle\""},
        {"outlet of another class", R"(outlet="title")", R"(outlet="button")", "does not take this class"},
        {"unknown action", R"(name="didTap")", R"(name="didSwipe")", "unknown action \"didSwipe\""},
        {"unknown event", R"(event="touchUpInside")", R"(event="touchUpSideways")", "known events"},
        {"unknown class", "<Label", "<Lable", "unknown view class Lable"},
        {"abstract class", "<Label", "<Control", "unknown view class Control"},
        {"unknown property", R"(textAlignment="center")", R"(textAlign="center")", "has no property textAlign"},
        {"bad value", R"(font="bold 18")", R"(font="heavy 18")", "does not read"},
        {"bad frame", R"(frame="10 10 300 20")", R"(frame="10 10 300")", "frame does not read"},
        {"missing image", R"(title="Go")", R"(image="Nowhere/Nothing.png")", "does not read"},
        {"other owner", R"(owner="Owner")", R"(owner="Stranger")", "not Owner"},
        {"action outside a control", R"(<Label outlet="title")", R"(<View><action event="touchDown" name="didTap"/></View><Label outlet="title")", "inside a control"},
        {"document type", R"(<?xml version="1.0"?>)", R"(<?xml version="1.0"?><!DOCTYPE nib [<!ENTITY x "y">]>)", "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray xml = screen;
        ASSERT_TRUE(xml.contains(c.from));
        // Only the first occurrence is replaced, at the index found.
        xml.replace(xml.indexOf(c.from), qsizetype(strlen(c.from)), c.to);
        auto owner = std::make_shared<Owner>();
        const kit::NibResult result = load(xml, owner);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.error))) << result.error.toStdString();
        EXPECT_TRUE(result.views.empty());
        // A failed load binds none of the outlets, not even those before the bad element.
        EXPECT_FALSE(owner->view);
        EXPECT_FALSE(owner->title);
    }
}

TEST_F(NibTest, ADerivedOwnerInheritsItsBasesConnections)
{
    QByteArray xml = screen;
    xml.replace("owner=\"Owner\"", "owner=\"DerivedOwner\"");
    // Adds a view for the derived outlet just before the label.
    xml.replace("<Label outlet=\"title\"", "<View outlet=\"extra\"/><Label outlet=\"title\"");
    auto owner = std::make_shared<DerivedOwner>();
    const kit::NibResult result = load(xml, owner);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(owner->extra);
    EXPECT_TRUE(owner->title);
}

TEST_F(NibTest, NamesMustBePlainAndFilesSmall)
{
    // A path out of the nibs folder and an unknown name both fail.
    EXPECT_FALSE(Nib::load(QStringLiteral("../etc/passwd")).ok());
    EXPECT_FALSE(Nib::load(QStringLiteral("NoSuchNib")).ok());
    // One byte over the limit fails; a null binder is allowed for nibs with no owner.
    EXPECT_FALSE(Nib::loadData(QByteArray(Nib::maximumSize + 1, ' '), nullptr).ok());
}

TEST_F(NibTest, EveryNibInTheBundleLoads)
{
    const QDir folder(base::resourcePath(QStringLiteral("nibs")));
    const QStringList nibs = folder.entryList({QStringLiteral("*.xml")}, QDir::Files);
    EXPECT_FALSE(nibs.isEmpty());
    for (const QString& file : nibs) {
        SCOPED_TRACE(file.toStdString());
        // chopped(4) strips ".xml", since load takes the bare name.
        const kit::NibResult result = Nib::load(file.chopped(4));
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_FALSE(result.views.empty());
    }
}

TEST_F(NibTest, SetsReflectionAndSliderImagePropertiesFromTheirText)
{
    // No owner attribute, so loading with a null binder works. The "caps" suffix on the minimum
    // track makes that image resizable.
    const QByteArray xml = R"(<?xml version="1.0"?>
<nib>
  <ReflectionView frame="0 0 100 40" reflectionGap="0.5" reflectionAlpha="0.15" reflectionScale="0.25" dynamic="true">
    <Slider frame="0 0 100 31" thumbImage="DazudazUdiviz/Toolbar/Speed/SpeedHandle.png"
            minimumTrackImage="DazudazUdiviz/Toolbar/Speed/SpeedTrail.png caps 4 8 4 8"
            maximumTrackImage="DazudazUdiviz/Toolbar/Speed/SpeedTrail.png"/>
  </ReflectionView>
</nib>)";
    const kit::NibResult result = Nib::loadData(xml, nullptr);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    auto reflection = std::dynamic_pointer_cast<kit::ReflectionView>(result.first());
    ASSERT_TRUE(reflection);
    EXPECT_EQ(reflection->reflectionGap(), 0.5);
    EXPECT_EQ(reflection->reflectionAlpha(), 0.15);
    EXPECT_EQ(reflection->reflectionScale(), 0.25);
    EXPECT_TRUE(reflection->isDynamic());
    auto slider = std::dynamic_pointer_cast<kit::Slider>(reflection->subviews().front());
    ASSERT_TRUE(slider);
    EXPECT_FALSE(slider->thumbImage().isNull());
    EXPECT_TRUE(slider->minimumTrackImage().isResizable());
    EXPECT_FALSE(slider->maximumTrackImage().isResizable());
    // The plain track image keeps its own size in points.
    EXPECT_EQ(slider->maximumTrackImage().size(), QSizeF(16, 8));
}
