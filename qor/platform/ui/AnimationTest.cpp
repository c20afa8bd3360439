/*
 * Exercises animations from the block-based view API down to layers, key frames, groups, timing
 * curves and springs. Tests that depend on time share a fixture with a manual clock: they advance
 * it, drain the main loop, then compare presentation values, completion flags or recorded
 * animations with figures worked out by hand. The model value changes at once while the
 * presentation value travels towards it, and many checks rest on that difference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <variant>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/ViewAnimator.h"

namespace qor::platform::ui {
namespace {

class AnimationTest : public ::testing::Test {
protected:
    // Runs whatever an earlier test left queued on the shared main loop, so it cannot fire in the
    // middle of this one.
    void SetUp() override { MainLoop::shared().drain(); }
    void advance(double seconds) {
        // Time has to move before the drain, so that completions due by the new time run before
        // the caller's next check.
        clock->advance(seconds);
        MainLoop::shared().drain();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Must follow clock in the class: members are initialised in declaration order, and this one
    // needs the pointer already set.
    ScopedClock scoped{clock};
};

TEST_F(AnimationTest, ViewAnimationSetsFinalValuesAtOnceAndFinishesOnTheClock) {
    auto v = View::make(Rect{0, 0, 100, 100});
    std::optional<bool> finished;
    ViewAnimator::animate(
        0.3, 0.1, AnimationOptions::curveLinear,
        [&] {
            v->setAlpha(0);
            v->setFrame({50, 0, 100, 100});
        },
        [&](bool f) { finished = f; });

    // The views hold their final values as soon as animate() returns; only the presentation lags
    // behind.
    EXPECT_DOUBLE_EQ(v->alpha(), 0);
    EXPECT_EQ(v->frame().origin, (Point{50, 0}));
    const LayerAnimation* fade = v->layer().animation("opacity");
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(std::get<double>(fade->fromValue), 1);
    EXPECT_EQ(std::get<double>(fade->toValue), 0);
    EXPECT_DOUBLE_EQ(fade->duration, 0.3);
    EXPECT_DOUBLE_EQ(fade->delay, 0.1);
    EXPECT_EQ(fade->timing, TimingCurve::linear);
    const LayerAnimation* move = v->layer().animation("position");
    ASSERT_NE(move, nullptr);
    // The layer's position is the centre of the frame: a 100 by 100 frame at (50, 0) has its
    // centre at (100, 50).
    EXPECT_EQ(std::get<Point>(move->toValue), (Point{100, 50}));
    EXPECT_EQ(v->layer().animation("bounds"), nullptr);  // the size did not change

    // The end lies at delay plus duration, 0.1 + 0.3 = 0.4 s, so 0.39 s is just short of it and
    // the next 0.01 s reaches it.
    advance(0.39);
    EXPECT_FALSE(finished.has_value());
    advance(0.01);
    EXPECT_EQ(finished, true);
    EXPECT_TRUE(v->layer().animationKeys().empty());
}

TEST_F(AnimationTest, InterruptedRepeatingAndEmptyAnimations) {
    auto v = View::make(Rect{0, 0, 10, 10});
    std::optional<bool> first, second;
    ViewAnimator::animate(
        1.0, [&] { v->setAlpha(0.5); }, [&](bool f) { first = f; });
    ViewAnimator::animate(
        1.0, [&] { v->setAlpha(0.2); }, [&](bool f) { second = f; });
    // No time passes here: the replaced animation's completion needs only a turn of the main loop.
    MainLoop::shared().drain();
    EXPECT_EQ(first, false);  // replaced under the same key
    advance(1.0);
    EXPECT_EQ(second, true);

    std::optional<bool> repeating;
    ViewAnimator::animate(
        0.5, 0, AnimationOptions::repeat | AnimationOptions::autoreverse,
        [&] { v->setTransform(AffineTransform::scale(1.1, 1.1)); }, [&](bool f) { repeating = f; });
    ASSERT_NE(v->layer().animation("transform"), nullptr);
    EXPECT_TRUE(v->layer().animation("transform")->autoreverses);
    // An endless repeat does not complete through time alone; removing the animation is what ends
    // it, and it then reports false.
    advance(60);
    EXPECT_FALSE(repeating.has_value());
    v->layer().removeAllAnimations();
    MainLoop::shared().drain();
    EXPECT_EQ(repeating, false);

    std::optional<bool> empty;
    ViewAnimator::animate(
        0.25, [] {}, [&](bool f) { empty = f; });
    // A block that changes nothing still completes only after its full duration, 0.2 + 0.05 = 0.25
    // s.
    advance(0.2);
    EXPECT_FALSE(empty.has_value());
    advance(0.05);
    EXPECT_EQ(empty, true);

    // Changes outside a block, or inside performWithoutAnimation, are not recorded.
    ViewAnimator::animate(0.25, [&] { ViewAnimator::performWithoutAnimation([&] { v->setAlpha(1); }); });
    // The earlier opacity animation has finished and been removed, so anything found here would
    // have come from the inner block.
    EXPECT_EQ(v->layer().animation("opacity"), nullptr);
}

TEST_F(AnimationTest, LayerAnimationsAreRecordedByKeyAndStopOnce) {
    auto layer = std::make_shared<GradientLayer>();
    int stops = 0;
    bool lastFinished = false;
    LayerAnimation spin;
    spin.keyPath = "transform.rotation.z";
    spin.fromValue = 0.0;
    spin.toValue = 0.2;
    spin.duration = 1.2;
    spin.repeatCount = 2;
    spin.autoreverses = true;
    spin.onStop = [&](bool f) {
        ++stops;
        lastFinished = f;
    };
    layer->addAnimation(spin, "gentleRotation");
    // Each pass goes there and back, so the total is 1.2 × 2 directions × 2 repeats = 4.8 s.
    EXPECT_DOUBLE_EQ(layer->animation("gentleRotation")->totalDuration(), 4.8);
    advance(4.7);
    EXPECT_EQ(stops, 0);
    advance(0.1);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(lastFinished);
    EXPECT_EQ(layer->animation("gentleRotation"), nullptr);

    layer->addAnimation(spin, "gentleRotation");
    layer->removeAnimation("gentleRotation");
    // No drain comes before this check: removing a running animation calls onStop(false) within
    // the call itself.
    EXPECT_EQ(stops, 2);
    EXPECT_FALSE(lastFinished);
    advance(10);
    EXPECT_EQ(stops, 2);  // a removed animation does not stop again

    // Kept after completion when asked, reporting its stop once.
    spin.removedOnCompletion = false;
    spin.fillMode = FillMode::forwards;
    layer->addAnimation(spin, "kept");
    // 5 s is past the 4.8 s total, so the stop is reported although the animation stays on the
    // layer. Removing it afterwards must not report again.
    advance(5);
    EXPECT_EQ(stops, 3);
    EXPECT_NE(layer->animation("kept"), nullptr);
    layer->removeAnimation("kept");
    EXPECT_EQ(stops, 3);
}

TEST_F(AnimationTest, TransitionRecordsItsKindAndCompletes) {
    auto v = View::make(Rect{0, 0, 10, 10});
    std::optional<bool> done;
    ViewAnimator::transition(
        *v, 0.18, AnimationOptions::transitionCrossDissolve | AnimationOptions::allowAnimatedContent,
        [&] { v->setAccessibilityValue("next"); }, [&](bool f) { done = f; });
    ASSERT_NE(v->layer().animation("transition"), nullptr);
    // The kind picked by the option flags ends up in the key path, while the animation's own key
    // stays the plain "transition".
    EXPECT_EQ(v->layer().animation("transition")->keyPath, "transition.crossDissolve");
    advance(0.18);
    EXPECT_EQ(done, true);
}

// A value of another type becomes NaN, which fails the comparisons in these tests, so a wrong type
// shows up as a failed check and not as an exception.
double number(const AnimationValue& v) {
    const double* d = std::get_if<double>(&v);
    return d ? *d : std::nan("");
}

TEST(TimingCurveTest, NamedCurvesMatchTheirCubicControlPoints) {
    struct Case {
        TimingCurve curve;
        double at25, at50, at75;
    };
    // The figures mirror each other: easeOut at 0.75 is 1 minus easeIn at 0.25 (0.9065 and
    // 0.0935), and easeInEaseOut is its own mirror, which puts its middle at exactly 0.5.
    const Case cases[] = {
        {TimingCurve::linear, 0.25, 0.5, 0.75},          {TimingCurve::easeIn, 0.0935, 0.3154, 0.6219},
        {TimingCurve::easeOut, 0.3781, 0.6846, 0.9065},  {TimingCurve::easeInEaseOut, 0.1292, 0.5, 0.8708},
        {TimingCurve::standard, 0.4085, 0.8024, 0.9605},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.curve));
        EXPECT_NEAR(applyTimingCurve(c.curve, 0.25), c.at25, 1e-3);
        EXPECT_NEAR(applyTimingCurve(c.curve, 0.5), c.at50, 1e-3);
        EXPECT_NEAR(applyTimingCurve(c.curve, 0.75), c.at75, 1e-3);
        EXPECT_EQ(applyTimingCurve(c.curve, 0), 0);
        EXPECT_NEAR(applyTimingCurve(c.curve, 1), 1, 1e-9);
        // A NaN input counts as the start of the curve, so it does not spread into the animated
        // value.
        EXPECT_EQ(applyTimingCurve(c.curve, std::nan("")), 0);
    }
}

TEST_F(AnimationTest, PresentationFollowsABasicAnimationOnTheClock) {
    auto v = View::make(Rect{0, 0, 10, 10});
    ViewAnimator::animate(1.0, 0.5, AnimationOptions::curveLinear, [&] { v->setAlpha(0); });
    // The model alpha is already 0 here, so reading 1 shows that the delay is covered by the start
    // value.
    EXPECT_DOUBLE_EQ(number(v->layer().presentationValue("opacity")), 1);  // waiting, showing the start value
    advance(0.75);
    // 0.75 s less the 0.5 s delay is a quarter of the way from 1 to 0. The next step, at 1.25 s,
    // is three quarters of the way.
    EXPECT_NEAR(number(v->layer().presentationValue("opacity")), 0.75, 1e-9);
    advance(0.5);
    EXPECT_NEAR(number(v->layer().presentationValue("opacity")), 0.25, 1e-9);
    advance(0.25);
    EXPECT_DOUBLE_EQ(number(v->layer().presentationValue("opacity")), 0);  // finished: the model value
    EXPECT_EQ(v->layer().animation("opacity"), nullptr);

    // "by" is relative to the start; a missing end is the model value.
    auto layer = std::make_shared<Layer>();
    layer->setPosition({10, 10});
    LayerAnimation shift;
    shift.keyPath = "position";
    shift.byValue = Point{20, 0};
    shift.duration = 2;
    layer->addAnimation(shift, "shift");
    advance(1);
    // With no start given, the shift begins at the model position (10, 10); halfway through, half
    // of the 20 points has been added.
    EXPECT_EQ(std::get<Point>(layer->presentationValue("position")), (Point{20, 10}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(layer->presentationValue("unknownKey")));
}

TEST_F(AnimationTest, KeyFramesEaseEachSegmentWithItsOwnCurveAndRepeat) {
    // The swipe hint: a gentle rotation back and forth, each segment eased in and out.
    auto layer = std::make_shared<Layer>();
    LayerAnimation rotate;
    rotate.keyPath = "transform.rotation.z";
    rotate.values = {0.0, -0.07, 0.07, 0.0};
    rotate.keyTimes = {0, 0.25, 0.75, 1};
    // Four values make three segments, hence three curves.
    rotate.timingFunctions = {TimingCurve::easeInEaseOut, TimingCurve::easeInEaseOut, TimingCurve::easeInEaseOut};
    rotate.duration = 2.8;
    rotate.repeatCount = LayerAnimation::forever;
    layer->addAnimation(rotate, "gentleRotation");

    const auto angle = [&] { return number(layer->presentationValue("transform.rotation.z")); };
    // The first segment lasts 0.25 × 2.8 = 0.7 s, so 0.175 s is a quarter of it, where the curve
    // gives 0.1292.
    advance(0.175);  // a quarter into the first segment: eased, not linear (-0.0175)
    EXPECT_NEAR(angle(), -0.07 * 0.1292, 1e-4);
    advance(0.525);  // the first key frame
    EXPECT_NEAR(angle(), -0.07, 1e-9);
    // Now at 1.4 s, the middle of the segment that runs from 0.25 to 0.75 of the pass; the
    // symmetric curve gives one half there.
    advance(0.7);  // halfway between -0.07 and 0.07
    EXPECT_NEAR(angle(), 0, 1e-9);
    advance(2.8 * 10);  // ten more passes: the same place
    EXPECT_NEAR(angle(), 0, 1e-9);
    // The first two terms finish the current pass, and the last lands a quarter into the first
    // segment of the next.
    advance(2.8 - 1.4 + 0.175);
    EXPECT_NEAR(angle(), -0.07 * 0.1292, 1e-4);
    EXPECT_NE(layer->animation("gentleRotation"), nullptr);  // endless
}

TEST_F(AnimationTest, AGroupRunsItsMembersOnItsOwnEasedTimeAndFillsBackwardsWhileDelayed) {
    // The second ring of a water ripple: starts 1.6 s late, grows and flashes for 3.2 s, forever.
    auto ring = std::make_shared<ShapeLayer>();
    LayerAnimation scale;
    scale.keyPath = "transform.scale";
    scale.fromValue = 1.0;
    scale.toValue = 1.1;
    scale.duration = 3.2;
    LayerAnimation flash;
    flash.keyPath = "opacity";
    flash.values = {0.0, 0.09, 0.0};
    flash.keyTimes = {0, 0.35, 1};
    flash.duration = 3.2;
    LayerAnimation group;
    group.animations = {scale, flash};
    group.duration = 3.2;
    group.delay = 1.6;
    group.repeatCount = LayerAnimation::forever;
    group.timing = TimingCurve::easeInEaseOut;
    // Without this fill the layer's own opacity of 1 would show during the delay, and the ring
    // would be visible before its first ripple.
    group.fillMode = FillMode::backwards;
    ring->addAnimation(group, "waterRipple");

    const auto at = [&](const char* key) { return number(ring->presentationValue(key)); };
    advance(1.0);  // still waiting: the members' start values, not the layer's opacity 1
    EXPECT_DOUBLE_EQ(at("opacity"), 0);
    EXPECT_DOUBLE_EQ(at("transform.scale"), 1);
    // 1.0 + 0.6 s uses up the delay, and 1.6 s is half of the 3.2 s pass.
    advance(0.6 + 1.6);  // half the group's time, eased symmetrically: half of each member
    EXPECT_NEAR(at("transform.scale"), 1.05, 1e-9);
    // At 0.5 the flash is in its falling segment, 0.35 to 1, and has covered 0.15 of its 0.65
    // length, which leaves about 0.069.
    EXPECT_NEAR(at("opacity"), 0.09 * (1 - 0.15 / 0.65), 1e-9);
    // 35 % into the next pass the flash would peak on linear time; the group's easing holds it back.
    advance(1.6 + 3.2 * 0.35);
    const double eased = applyTimingCurve(TimingCurve::easeInEaseOut, 0.35);
    EXPECT_LT(eased, 0.35);
    // The eased time is below 0.35, so the flash is still in its rising segment and grows in
    // proportion to that time.
    EXPECT_NEAR(at("opacity"), 0.09 * eased / 0.35, 1e-9);
    EXPECT_DOUBLE_EQ(at("strokeEnd"), 1);  // a key no member animates keeps the model value
}

TEST_F(AnimationTest, SpringsOvershootOrNotByTheirDampingAndComeToRest) {
    // Mass 1, stiffness 100, damping 10: an underdamped spring (ratio 0.5).
    const SpringParameters bouncy;
    EXPECT_NEAR(bouncy.progress(0.1), 0.3403, 1e-4);
    EXPECT_NEAR(bouncy.progress(0.4), 1.1531, 1e-4);  // overshoot
    EXPECT_NEAR(bouncy.settlingDuration(), 1.4103, 1e-4);
    EXPECT_EQ(bouncy.progress(0), 0);
    // Times before the start give no progress, as time zero does.
    EXPECT_EQ(bouncy.progress(-1), 0);

    struct Case {
        double dampingRatio;
        bool overshoots;
    };
    // Ratios below 1 overshoot, including the undamped 0; 1 and above do not. NaN must also give a
    // usable spring that settles without overshoot.
    for (const Case c : {Case{0.3, true}, Case{0.8, true}, Case{1.0, false}, Case{3.0, false}, Case{0, true},
                         Case{std::nan(""), false}}) {
        SCOPED_TRACE(c.dampingRatio);
        const auto s = SpringParameters::forDuration(0.4, c.dampingRatio, 0);
        double peak = 0;
        // Samples every millisecond up to the 0.4 s end. The threshold just above 1 keeps rounding
        // from counting as overshoot.
        for (int i = 1; i <= 400; ++i) peak = std::max(peak, s.progress(0.001 * i));
        EXPECT_EQ(peak > 1.0005, c.overshoots);
        EXPECT_NEAR(s.progress(0.4), 1, 2e-3);  // at rest by the end of the duration
        EXPECT_NEAR(s.settlingDuration(), 0.4, 1e-6);
    }
    // An initial velocity towards the end gets there sooner.
    EXPECT_GT(SpringParameters::forDuration(0.4, 1, 5).progress(0.05),
              SpringParameters::forDuration(0.4, 1, 0).progress(0.05));
}

TEST_F(AnimationTest, ViewSpringAnimationMovesOnTheClockAndCompletesAfterItsDuration) {
    auto v = View::make(Rect{0, 0, 100, 40});
    std::optional<bool> finished;
    ViewAnimator::animate(
        0.4, 0, SpringTiming{0.8, 0.5}, AnimationOptions::allowUserInteraction,
        [&] {
            // Only the height changes, from 40 to 140, so the test follows the "bounds" animation.
            v->setBounds({0, 0, 100, 140});
        },
        [&](bool f) { finished = f; });
    const LayerAnimation* grow = v->layer().animation("bounds");
    ASSERT_NE(grow, nullptr);
    ASSERT_TRUE(grow->spring.has_value());
    const auto height = [&] { return std::get<Rect>(v->layer().presentationValue("bounds")).height(); };
    EXPECT_DOUBLE_EQ(height(), 40);
    advance(0.1);
    const double early = height();
    EXPECT_GT(early, 40);
    EXPECT_LT(early, 140);
    advance(0.1);
    EXPECT_GT(height(), early);
    // That makes 0.39 s of 0.4: the spring is already within half a point of its end, yet the
    // completion waits for the full duration.
    advance(0.19);
    EXPECT_NEAR(height(), 140, 0.5);
    EXPECT_FALSE(finished.has_value());
    advance(0.01);
    EXPECT_EQ(finished, true);
    EXPECT_DOUBLE_EQ(height(), 140);
}

TEST(ReduceMotionTest, IsASettableFlag) {
    EXPECT_FALSE(ViewAnimator::isReduceMotionEnabled());
    ViewAnimator::setReduceMotionEnabled(true);
    EXPECT_TRUE(ViewAnimator::isReduceMotionEnabled());
    // The flag is static and outlives the test, so it is put back for the tests that follow.
    ViewAnimator::setReduceMotionEnabled(false);
}

}  // namespace
}  // namespace qor::platform::ui
