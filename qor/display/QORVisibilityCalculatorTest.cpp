/*
 * Checks the calculator against a real view tree instead of a mock. The parameterized cases build
 * a fresh scene, apply one change to it, take a sample and compare both fields. Two separate tests
 * cover what a static scene cannot show: that the calculator does not own its view, and that a
 * sample requested off the main thread is still delivered while the main loop runs.
 */
#include "qor/display/QORVisibilityCalculator.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <ostream>
#include <thread>

#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/Window.h"

namespace qor {
namespace {

using platform::ui::AffineTransform;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::Window;

// Cases sit on both sides of this value: an alpha equal to it must fail and 0.011 must pass, which
// pins the comparison as strictly greater.
constexpr double kMinimumAlpha = 0.01;

// A 300 x 300 window holding a container that fills it and a 100 x 100 ad view at (50, 50); each case changes
// one thing.
struct Scene {
    std::shared_ptr<Window> window = Window::make({0, 0, 300, 300});
    std::shared_ptr<View> container = View::make(Rect{0, 0, 300, 300});
    std::shared_ptr<View> ad = View::make(Rect{50, 50, 100, 100});
    Scene() {
        window->addSubview(container);
        container->addSubview(ad);
    }
};

// One row of the table: the change made to the default scene and the sample it must lead to.
struct VisibilityCase {
    const char* name;
    std::function<void(Scene&)> change;
    QORVisibilitySnapshot expected;
};

// Failures name the case.
void PrintTo(const VisibilityCase& c, std::ostream* os) { *os << c.name; }

class QORVisibilityCalculatorTest : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(QORVisibilityCalculatorTest, Samples) {
    Scene scene;
    GetParam().change(scene);
    // The calculator holds only a weak pointer, so the scene has to outlive the snapshot call.
    QORVisibilityCalculator calculator(scene.ad, kMinimumAlpha);
    const QORVisibilitySnapshot sample = calculator.snapshot();
    EXPECT_EQ(sample.isEligible, GetParam().expected.isEligible);
    EXPECT_DOUBLE_EQ(sample.visibleRatio, GetParam().expected.visibleRatio);
}

const QORVisibilitySnapshot kNotEligible{false, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, QORVisibilityCalculatorTest,
    ::testing::Values(
        VisibilityCase{"fullyInside", [](Scene&) {}, {true, 1}},
        VisibilityCase{"alphaEqualToTheMinimum", [](Scene& s) { s.ad->setAlpha(kMinimumAlpha); }, kNotEligible},
        VisibilityCase{"alphaJustAboveTheMinimum", [](Scene& s) { s.ad->setAlpha(0.011); }, {true, 1}},
        VisibilityCase{"hiddenView", [](Scene& s) { s.ad->setHidden(true); }, kNotEligible},
        VisibilityCase{"hiddenAncestor", [](Scene& s) { s.container->setHidden(true); }, kNotEligible},
        VisibilityCase{"transparentAncestor", [](Scene& s) { s.container->setAlpha(0.005); }, kNotEligible},
        VisibilityCase{"halfOutsideTheRightEdge",
                       [](Scene& s) {
                           // The ad spans x 250 to 350 and the window ends at 300: 50 x 100 of 100
                           // x 100 is 0.5.
                           s.ad->setFrame({250, 50, 100, 100});
                       },
                       {true, 0.5}},
        VisibilityCase{"quarterInsideTheTopLeftCorner",
                       [](Scene& s) {
                           // Only the ad's lower right 50 x 50 is inside, 2500 of 10000, so 0.25.
                           s.ad->setFrame({-50, -50, 100, 100});
                       },
                       {true, 0.25}},
        // Out of the window's bounds but in the window: eligible, nothing visible.
        VisibilityCase{"scrolledOut",
                       [](Scene& s) {
                           s.ad->setFrame({400, 0, 100, 100});
                       },
                       {true, 0}},
        VisibilityCase{"touchingTheEdgeOnly",
                       [](Scene& s) {
                           // The ad starts exactly where the window ends, so the two share an edge
                           // but no area.
                           s.ad->setFrame({300, 0, 100, 100});
                       },
                       {true, 0}},
        // An ancestor's clipping is not looked at: only the window clips.
        VisibilityCase{"clippedByAnAncestorStillCounts",
                       [](Scene& s) {
                           // The container now shows just 10 x 10 of the ad, yet all of the ad is
                           // within the window, hence 1.
                           s.container->setFrame({0, 0, 60, 60});
                           s.container->setClipsToBounds(true);
                       },
                       {true, 1}},
        VisibilityCase{"zeroWidth",
                       [](Scene& s) {
                           // An empty size has to be rejected before the ratio is computed, since
                           // it would divide by zero.
                           s.ad->setFrame({50, 50, 0, 100});
                       },
                       kNotEligible},
        VisibilityCase{"zeroHeight",
                       [](Scene& s) {
                           s.ad->setFrame({50, 50, 100, 0});
                       },
                       kNotEligible},
        VisibilityCase{"notInAWindow", [](Scene& s) { s.container->removeFromSuperview(); }, kNotEligible},
        // Scaled up, the converted rectangle covers more than the bounds' area: the ratio stays at 1.
        VisibilityCase{
            "scaledUpStaysAtOne", [](Scene& s) { s.ad->setTransform(AffineTransform::scale(2, 2)); }, {true, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QORVisibilityCalculatorLifetimeTest, NeverKeepsTheViewAlive) {
    auto window = Window::make({0, 0, 300, 300});
    auto ad = View::make(Rect{0, 0, 100, 100});
    window->addSubview(ad);
    QORVisibilityCalculator calculator(ad, kMinimumAlpha);
    EXPECT_EQ(calculator.snapshot(), (QORVisibilitySnapshot{true, 1}));
    const std::weak_ptr<View> weak = ad;
    // The view leaves the hierarchy and the local pointer is dropped, so a calculator that held a
    // strong reference would keep it from expiring.
    ad->removeFromSuperview();
    ad.reset();
    EXPECT_TRUE(weak.expired());
    // Asking after the view is gone is allowed: the weak pointer locks to null, which counts as
    // not eligible.
    EXPECT_EQ(calculator.snapshot(), kNotEligible);
}

// The test thread plays the main thread here, so it must keep the main loop running while the
// worker waits for its sample.
TEST(QORVisibilityCalculatorLifetimeTest, AskedFromAnotherThreadComputesOnMain) {
    auto window = Window::make({0, 0, 300, 300});
    auto ad = View::make(Rect{250, 0, 100, 100});
    window->addSubview(ad);
    QORVisibilityCalculator calculator(ad, kMinimumAlpha);
    // The explicit launch policy matters: a deferred call would not start on a thread of its own,
    // and its future would never report ready to the poll below.
    auto sample = std::async(std::launch::async, [&] { return calculator.snapshot(); });
    // Polls with a zero wait so that the loop stays free to run the worker's request. Calling
    // get() first would block the very thread the worker is waiting for.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return sample.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(sample.get(), (QORVisibilitySnapshot{true, 0.5}));
}

}  // namespace
}  // namespace qor
