/*
 * Tests kit::animate and the view's two sets of values. A value set inside the animation block
 * takes effect at once in the model, while the presentation value follows the clock along the
 * chosen curve. The tests cover interruption by a newer animation, by a direct set or by removal,
 * as well as completion callbacks and their finished flag. They also cover delays and curves,
 * transform and colour interpolation, transactions with actions disabled, zero-length animations,
 * and completions that hold their view. Time moves only through advance() or a FakeClock, so each
 * value is checked at exact points.
 */
#include "platform/kit/Animation.h"
#include "platform/kit/View.h"
#include "tests/support/AppTest.h"

#include <optional>

using AnimationTest = AppTest;
using kit::View;

TEST_F(AnimationTest, ModelChangesAtOncePresentationFollowsTheClock)
{
    auto view = View::make({0, 0, 10, 10});
    std::optional<bool> finished;
    // A linear curve over one second, whose completion records the finished flag it gets.
    kit::animate(1.0, {.curve = kit::AnimationCurve::Linear}, [&] {
        view->setFrame({100, 0, 10, 10});
        view->setAlpha(0);
    }, [&](bool f) { finished = f; });

    EXPECT_EQ(view->frame(), QRectF(100, 0, 10, 10));
    EXPECT_EQ(view->alpha(), 0);
    // The presentation frame still starts where the model was before the block.
    EXPECT_EQ(view->presentationFrame(), QRectF(0, 0, 10, 10));
    EXPECT_TRUE(kit::hasRunningAnimations());

    advance(0.25);
    // At 0.25 s on a linear curve, x is 0 + 100 * 0.25 = 25 and alpha is 1 - 0.25 = 0.75.
    EXPECT_NEAR(view->presentationFrame().x(), 25, 1e-6);
    EXPECT_NEAR(view->presentationAlpha(), 0.75, 1e-6);
    // The optional stays empty until the completion runs, so this passes only if the completion
    // has not run yet.
    EXPECT_FALSE(finished);

    advance(0.75);
    // At one second in total, the completion reports true, and the view holds no animations.
    EXPECT_EQ(finished, std::optional<bool>(true));
    EXPECT_FALSE(view->hasAnimations());
    EXPECT_FALSE(kit::hasRunningAnimations());
    EXPECT_EQ(view->presentationFrame(), QRectF(100, 0, 10, 10));
}

TEST_F(AnimationTest, ANewAnimationOfTheSamePropertyInterruptsAndStartsFromWhatIsShown)
{
    // A 10x10 frame at (-5, -5) puts the centre at (0, 0).
    auto view = View::make({-5, -5, 10, 10});
    std::optional<bool> first, second;
    kit::animate(1.0, {.curve = kit::AnimationCurve::Linear}, [&] { view->setCenter({100, 0}); },
                 [&](bool f) { first = f; });
    advance(0.5);
    kit::animate(1.0, {.curve = kit::AnimationCurve::Linear}, [&] { view->setCenter({0, 0}); },
                 [&](bool f) { second = f; });
    // The second animation starts from the shown centre, 50 after half of the first, and not from
    // the model value of 100.
    EXPECT_NEAR(view->presentationCenter().x(), 50, 1e-6);

    // The interrupted first animation reports false on the next turn, not inside the second
    // animate call.
    advance(0);
    EXPECT_EQ(first, std::optional<bool>(false));
    EXPECT_FALSE(second);
    advance(0.5);
    // Half way through the second animation, the centre is 50 - 50 * 0.5 = 25.
    EXPECT_NEAR(view->presentationCenter().x(), 25, 1e-6);
    advance(0.5);
    EXPECT_EQ(second, std::optional<bool>(true));
}

TEST_F(AnimationTest, InterruptionsThatEndTheBlockEarlyOrLate)
{
    struct Case {
        const char* name;
        std::function<void(View&)> interrupt;
        // Zero means the false completion arrives on the very next turn. Above zero, it arrives
        // only after that many more seconds.
        double reportedAfter;   // seconds after the interruption
    };
    const Case cases[] = {
        {"set without animation", [](View& v) { v.setAlpha(0.3); }, 0},
        {"animations removed", [](View& v) { v.removeAllAnimations(); }, 0},
        // One of two properties interrupted: the other runs to its end, which reports unfinished.
        {"one of two properties", [](View& v) { v.setCenter({0, 0}); }, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = View::make({0, 0, 10, 10});
        view->setAlpha(0);
        std::optional<bool> finished;
        kit::animate(1.0, [&] {
            view->setAlpha(1.0);
            // Only the third case animates two properties: alpha to 0.5 and the centre to (50,
            // 50).
            if (std::string(c.name) == "one of two properties") {
                view->setAlpha(0.5);
                view->setCenter({50, 50});
            }
        }, [&](bool f) { finished = f; });
        advance(0.5);
        c.interrupt(*view);
        // A zero-length advance delivers any completion already due.
        advance(0);
        // In the third case, only the centre is cut off. Alpha still runs its last 0.5 s, and only
        // then does the block report.
        if (c.reportedAfter > 0) {
            EXPECT_FALSE(finished);
            EXPECT_TRUE(view->hasAnimations());
            advance(c.reportedAfter);
        }
        // In every case, however the animation is cut, the completion reports false.
        EXPECT_EQ(finished, std::optional<bool>(false));
    }
}

TEST_F(AnimationTest, DelayHoldsTheOldValueAndCurvesShapeTheWay)
{
    auto view = View::make({0, 0, 10, 10});
    kit::animate(1.0, {.delay = 0.5, .curve = kit::AnimationCurve::EaseIn}, [&] { view->setAlpha(0); });
    // Inside the 0.5 s delay, the old alpha of 1.0 is still shown.
    advance(0.4);
    EXPECT_EQ(view->presentationAlpha(), 1.0);
    // At 1.0 s in total, the animation is 0.5 s into its one second. Ease-in has covered less than
    // half the change, so alpha stays above 0.5.
    advance(0.6);   // half way through the ease-in: less than half the change
    EXPECT_GT(view->presentationAlpha(), 0.6);
    EXPECT_LT(view->presentationAlpha(), 0.9);
    // At 1.5 s in total, the animation is over and alpha shows its end value.
    advance(0.5);
    EXPECT_EQ(view->presentationAlpha(), 0.0);
}

TEST_F(AnimationTest, TransformsAndColoursInterpolate)
{
    auto view = View::make({0, 0, 10, 10});
    view->setBackgroundColor(Qt::black);
    kit::animate(1.0, {.curve = kit::AnimationCurve::Linear}, [&] {
        view->setTransform(QTransform().rotate(180).scale(3, 3));
        view->setBackgroundColor(Qt::white);
    });
    advance(0.5);
    // Half a turn is a quarter turn half way, at twice the size: not a collapsed, averaged matrix.
    const QTransform t = view->presentationTransform();
    // At half way, the rotation is 90 degrees and the scale is 1 + (3 - 1) * 0.5 = 2. So (1, 0)
    // maps to x near 0 and |y| = 2.
    EXPECT_NEAR(t.map(QPointF(1, 0)).x(), 0, 1e-6);
    EXPECT_NEAR(std::abs(t.map(QPointF(1, 0)).y()), 2, 1e-6);
    // Black to white is half done, so red is near 0.5.
    EXPECT_NEAR(view->presentationBackgroundColor().redF(), 0.5, 0.01);
}

TEST_F(AnimationTest, ATransactionWithActionsDisabledChangesAtOnce)
{
    auto view = View::make({0, 0, 10, 10});
    std::optional<bool> finished;
    kit::animate(1.0, [&] {
        kit::Transaction transaction;
        // With actions disabled, the changes inside the animation block take effect without
        // animating, and the view gets no animations.
        transaction.setDisableActions(true);
        view->setAlpha(0.2);
        {
            kit::Transaction inner;   // inherits the outer setting
            view->setCenter({40, 40});
        }
    }, [&](bool f) { finished = f; });
    EXPECT_EQ(view->presentationAlpha(), 0.2);
    EXPECT_EQ(view->presentationCenter(), QPointF(40, 40));
    EXPECT_FALSE(view->hasAnimations());
    advance(0);
    EXPECT_EQ(finished, std::optional<bool>(true));   // nothing to animate: done at once
    // Once both transactions go out of scope, the disabled setting is gone.
    EXPECT_FALSE(kit::Transaction::actionsDisabled());
}

TEST_F(AnimationTest, ZeroDurationAndUnchangedValuesCompleteOnTheNextTurn)
{
    auto view = View::make({0, 0, 10, 10});
    int completions = 0;
    // The zero-duration animation and the second one, which sets the same alpha again, both
    // complete with true, but only on the next turn.
    kit::animate(0, [&] { view->setAlpha(0.5); }, [&](bool f) { completions += f; });
    kit::animate(1, [&] { view->setAlpha(0.5); }, [&](bool f) { completions += f; });
    EXPECT_EQ(view->presentationAlpha(), 0.5);
    EXPECT_EQ(completions, 0);
    advance(0);
    EXPECT_EQ(completions, 2);
}

TEST_F(AnimationTest, ACompletionHoldingItsViewLetsItGoWhetherItRanOrItsClockWentFirst)
{
    // A fade whose completion takes its view away (as a dismissed alert's does), left to run to its end, or cut
    // off when the clock that was to end it goes, as at the application's end.
    for (const bool runToEnd : {true, false}) {
        SCOPED_TRACE(runToEnd ? "run to its end" : "clock gone first");
        // A FakeClock replaces the test clock for this run, so dropping it acts like the clock
        // going away.
        auto fakeClock = std::make_shared<base::FakeClock>();
        base::setClock(fakeClock);
        auto superview = View::make({0, 0, 100, 100});
        auto view = View::make({0, 0, 10, 10});
        superview->addSubview(view);
        const std::weak_ptr<View> weak = view;
        bool ran = false;
        // The completion captures the view by shared pointer, so the view stays alive after the
        // locals are reset.
        kit::animate(0.2, [&] { view->setAlpha(0); }, [view, &ran](bool) {
            view->removeFromSuperview();
            ran = true;
        });
        view.reset();
        superview.reset();
        // Only the run-to-end case moves the clock the full 0.2 s, so only that case runs the
        // completion.
        if (runToEnd)
            fakeClock->advance(0.2);
        EXPECT_EQ(ran, runToEnd);
        // Dropping the clock and clearing it must also release the pending completion, so in both
        // cases the view is freed and no animation is left running.
        fakeClock.reset();
        base::setClock(nullptr);
        EXPECT_TRUE(weak.expired());
        EXPECT_FALSE(kit::hasRunningAnimations());
    }
}
