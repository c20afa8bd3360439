#include <gtest/gtest.h>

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
    void SetUp() override { MainLoop::shared().drain(); }
    void advance(double seconds) {
        clock->advance(seconds);
        MainLoop::shared().drain();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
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
    EXPECT_EQ(std::get<Point>(move->toValue), (Point{100, 50}));
    EXPECT_EQ(v->layer().animation("bounds"), nullptr);  // the size did not change

    advance(0.39);
    EXPECT_FALSE(finished.has_value());
    advance(0.01);
    EXPECT_EQ(finished, true);
    EXPECT_TRUE(v->layer().animationKeys().empty());
}

TEST_F(AnimationTest, InterruptedRepeatingAndEmptyAnimations) {
    auto v = View::make(Rect{0, 0, 10, 10});
    std::optional<bool> first, second;
    ViewAnimator::animate(1.0, [&] { v->setAlpha(0.5); }, [&](bool f) { first = f; });
    ViewAnimator::animate(1.0, [&] { v->setAlpha(0.2); }, [&](bool f) { second = f; });
    MainLoop::shared().drain();
    EXPECT_EQ(first, false);  // replaced under the same key
    advance(1.0);
    EXPECT_EQ(second, true);

    std::optional<bool> repeating;
    ViewAnimator::animate(0.5, 0, AnimationOptions::repeat | AnimationOptions::autoreverse,
                          [&] { v->setTransform(AffineTransform::scale(1.1, 1.1)); }, [&](bool f) { repeating = f; });
    ASSERT_NE(v->layer().animation("transform"), nullptr);
    EXPECT_TRUE(v->layer().animation("transform")->autoreverses);
    advance(60);
    EXPECT_FALSE(repeating.has_value());
    v->layer().removeAllAnimations();
    MainLoop::shared().drain();
    EXPECT_EQ(repeating, false);

    std::optional<bool> empty;
    ViewAnimator::animate(0.25, [] {}, [&](bool f) { empty = f; });
    advance(0.2);
    EXPECT_FALSE(empty.has_value());
    advance(0.05);
    EXPECT_EQ(empty, true);

    // Changes outside a block, or inside performWithoutAnimation, are not recorded.
    ViewAnimator::animate(0.25, [&] { ViewAnimator::performWithoutAnimation([&] { v->setAlpha(1); }); });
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
    EXPECT_DOUBLE_EQ(layer->animation("gentleRotation")->totalDuration(), 4.8);
    advance(4.7);
    EXPECT_EQ(stops, 0);
    advance(0.1);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(lastFinished);
    EXPECT_EQ(layer->animation("gentleRotation"), nullptr);

    layer->addAnimation(spin, "gentleRotation");
    layer->removeAnimation("gentleRotation");
    EXPECT_EQ(stops, 2);
    EXPECT_FALSE(lastFinished);
    advance(10);
    EXPECT_EQ(stops, 2);  // a removed animation does not stop again

    // Kept after completion when asked, reporting its stop once.
    spin.removedOnCompletion = false;
    spin.fillMode = FillMode::forwards;
    layer->addAnimation(spin, "kept");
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
    EXPECT_EQ(v->layer().animation("transition")->keyPath, "transition.crossDissolve");
    advance(0.18);
    EXPECT_EQ(done, true);
}

TEST(ReduceMotionTest, IsASettableFlag) {
    EXPECT_FALSE(ViewAnimator::isReduceMotionEnabled());
    ViewAnimator::setReduceMotionEnabled(true);
    EXPECT_TRUE(ViewAnimator::isReduceMotionEnabled());
    ViewAnimator::setReduceMotionEnabled(false);
}

}  // namespace
}  // namespace qor::platform::ui
