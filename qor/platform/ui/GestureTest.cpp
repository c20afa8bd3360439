/*
 * Plays touches through a real window and checks what views, controls, and tap and pan recognizers
 * report. Most tests build a small view tree, attach a recognizer or control handlers that append
 * to a shared log, inject touches, and compare the log, whose order shows who was told first. The
 * last two tests cover windows that go away while a touch is still being handled.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/EventInjector.h"
#include "qor/platform/ui/PanGestureRecognizer.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/platform/ui/Touch.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {
namespace {

using Log = std::vector<std::string>;

// A view that records the touches the window delivers to it.
class TouchLogView : public View {
public:
    TouchLogView(Rect frame, Log& log) : View(frame), log_(log) {}
    void touchesBegan(const std::vector<Touch*>&) override { log_.push_back("view:began"); }
    void touchesEnded(const std::vector<Touch*>&) override { log_.push_back("view:ended"); }
    void touchesCancelled(const std::vector<Touch*>&) override { log_.push_back("view:cancelled"); }

private:
    // Borrowed from the test, so that views and gesture actions write into one list and their
    // relative order can be compared.
    Log& log_;
};

// Subscribes to six touch events under short names. The handlers copy the name but refer to the
// log, so the log has to be there whenever the control sends an event.
void logEvents(Control& c, Log& log) {
    const std::pair<ControlEvent, const char*> names[] = {
        {ControlEvent::touchDown, "down"},           {ControlEvent::touchUpInside, "upInside"},
        {ControlEvent::touchUpOutside, "upOutside"}, {ControlEvent::touchDragExit, "dragExit"},
        {ControlEvent::touchDragEnter, "dragEnter"}, {ControlEvent::touchCancel, "cancel"},
    };
    for (const auto& [event, name] : names) {
        c.addTarget(event, [&log, name = std::string(name)](Control&) { log.push_back(name); });
    }
}

// Member order matters: the clock exists before ScopedClock takes it, and the window before the
// injector that refers to it. The manual clock lets tests set the time between touches, which
// makes velocities predictable.
class GestureTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ScopedClock scoped{clock};
    std::shared_ptr<Window> window = Window::make(Rect{0, 0, 400, 800});
    EventInjector inject{*window};
    Log log;
};

TEST_F(GestureTest, TapOnAControlInsideATappableViewFiresOnlyTheControl) {
    auto container = View::make(Rect{0, 0, 400, 400});
    auto control = std::make_shared<Control>(Rect{100, 100, 100, 44});
    window->addSubview(container);
    container->addSubview(control);
    logEvents(*control, log);
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("tap"); });
    container->addGestureRecognizer(tap);

    // The point lies inside the control, which covers x 100 to 200 and y 100 to 144, and also
    // inside the container with the recognizer. The missing "tap" shows that the control kept it.
    inject.tap({150, 120});
    EXPECT_EQ(log, (Log{"down", "upInside"}));

    // Outside the control the container's recognizer takes the tap.
    log.clear();
    // Left of the control and below it, but still inside the container.
    inject.tap({50, 300});
    EXPECT_EQ(log, (Log{"tap"}));
    EXPECT_EQ(tap->state(), GestureState::possible);  // ready for the next sequence

    // A disabled control leaves its taps to the recognizer.
    log.clear();
    control->setEnabled(false);
    inject.tap({150, 120});
    EXPECT_EQ(log, (Log{"tap"}));
}

TEST_F(GestureTest, RecognizedTapCancelsTheViewsTouchesUnlessToldNotTo) {
    auto v = std::make_shared<TouchLogView>(Rect{0, 0, 200, 200}, log);
    window->addSubview(v);
    Point where;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
        log.push_back("tap");
        where = r.location(v.get());
    });
    v->addGestureRecognizer(tap);

    inject.tap({30, 40});
    // The action runs first, then the view's touch is cancelled. The view gets no "ended", because
    // the cancel takes its place.
    EXPECT_EQ(log, (Log{"view:began", "tap", "view:cancelled"}));
    EXPECT_EQ(where, (Point{30, 40}));

    log.clear();
    tap->setCancelsTouchesInView(false);
    inject.tap({30, 40});
    // With cancelling off, both the recognizer and the view see the tap through to its end.
    EXPECT_EQ(log, (Log{"view:began", "tap", "view:ended"}));

    // Moving more than 10 points is not a tap.
    log.clear();
    auto touch = inject.touchDown({30, 40});
    // From y 40 to y 52 is 12 points, so the tap fails and the view gets its normal end. The move
    // leaves no entry, since TouchLogView does not record moves.
    inject.touchMove(*touch, {30, 52});
    inject.touchUp(*touch, {30, 52});
    EXPECT_EQ(log, (Log{"view:began", "view:ended"}));
}

TEST_F(GestureTest, PanReportsTranslationAndVelocityInTheViewsCoordinates) {
    auto v = View::make(Rect{0, 0, 400, 800});
    auto scaled = View::make(Rect{0, 0, 100, 100});
    // One unit of this view covers two window points, so the same drag must read half as long in
    // it.
    scaled->setTransform(AffineTransform::scale(2, 2));
    window->addSubview(v);
    window->addSubview(scaled);
    std::vector<GestureState> states;
    Point lastTranslation, lastVelocity, scaledTranslation;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        auto& p = static_cast<PanGestureRecognizer&>(r);
        states.push_back(p.state());
        lastTranslation = p.translation(v.get());
        lastVelocity = p.velocity(v.get());
        // Read in a view the recognizer is not attached to, to show that the conversion follows
        // the view passed in.
        scaledTranslation = p.translation(scaled.get());
    });
    v->addGestureRecognizer(pan);

    // 100 points up in ten even steps over half a second: 200 points per second.
    inject.drag({200, 500}, {200, 400}, 0.5, 10);
    // At least one began, one changed and one ended.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureState::began);
    EXPECT_EQ(states.back(), GestureState::ended);
    EXPECT_NEAR(lastTranslation.x, 0, 1e-9);
    EXPECT_NEAR(lastTranslation.y, -100, 1e-9);
    EXPECT_NEAR(lastVelocity.y, -200, 1e-6);
    EXPECT_NEAR(lastVelocity.x, 0, 1e-6);
    // -100 window points divided by the scale of 2.
    EXPECT_NEAR(scaledTranslation.y, -50, 1e-9);

    // Setting the translation rebases later reports.
    states.clear();
    auto touch = inject.touchDown({200, 500});
    inject.advance(0.1);
    inject.touchMove(*touch, {200, 480});
    // Zeroes the translation after the first 20 points up. The next move goes from (200, 480) to
    // (210, 470), so (10, -10) is reported, and without the rebase it would be (10, -30).
    pan->setTranslation({0, 0}, v.get());
    inject.advance(0.1);
    inject.touchMove(*touch, {210, 470});
    EXPECT_NEAR(lastTranslation.x, 10, 1e-9);
    EXPECT_NEAR(lastTranslation.y, -10, 1e-9);
    // Lifts the finger so that the sequence is finished before the test ends.
    inject.touchUp(*touch, {210, 470});
}

TEST_F(GestureTest, PanOverAControlCancelsTheControlsTouch) {
    auto card = View::make(Rect{0, 0, 400, 800});
    auto control = std::make_shared<Control>(Rect{100, 600, 200, 48});
    window->addSubview(card);
    card->addSubview(control);
    logEvents(*control, log);
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& r) {
        // Only the end is logged, because the number of changed reports depends on the steps of
        // the drag.
        if (r.state() == GestureState::ended) log.push_back("pan:ended");
    });
    pan->setMaximumNumberOfTouches(1);
    card->addGestureRecognizer(pan);

    // The drag starts inside the control, which covers y 600 to 648, so the control gets its
    // "down". Once the card's pan begins, the control is sent a cancel, and no "upInside" or
    // "upOutside" follows.
    inject.drag({200, 620}, {200, 500}, 0.3, 6);
    EXPECT_EQ(log, (Log{"down", "cancel", "pan:ended"}));
}

TEST_F(GestureTest, DelegateCanRefuseTouchesAndTheStart) {
    // Answers from two flags, so each of the two questions can be refused on its own.
    struct Gate : GestureRecognizerDelegate {
        bool receive = true;
        bool begin = true;
        bool gestureRecognizerShouldReceive(GestureRecognizer&, const Touch&) override { return receive; }
        bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
    } gate;
    auto v = std::make_shared<TouchLogView>(Rect{0, 0, 200, 200}, log);
    window->addSubview(v);
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("tap"); });
    tap->setDelegate(&gate);
    v->addGestureRecognizer(tap);

    // The recognizer is refused the touch itself, so it has nothing to recognise and the view's
    // touch runs undisturbed.
    gate.receive = false;
    inject.tap({10, 10});
    EXPECT_EQ(log, (Log{"view:began", "view:ended"}));

    log.clear();
    gate.receive = true;
    // Now the touch gets through, but setState is refused on the way to ended. The recognizer
    // fails without calling its action, and the view's touch is not cancelled.
    gate.begin = false;
    inject.tap({10, 10});
    EXPECT_EQ(log, (Log{"view:began", "view:ended"}));
    // The failure lasts only for the sequence; once the finger is up, the recognizer is ready
    // again.
    EXPECT_EQ(tap->state(), GestureState::possible);
}

TEST_F(GestureTest, PanWithTooManyFingersFails) {
    auto v = View::make(Rect{0, 0, 400, 800});
    window->addSubview(v);
    int calls = 0;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer&) { ++calls; });
    pan->setMaximumNumberOfTouches(1);
    v->addGestureRecognizer(pan);

    auto first = inject.touchDown({100, 100});
    // The second finger exceeds the maximum of one. Both then move 50 points, far enough that only
    // the finger count keeps the pan from starting.
    auto second = inject.touchDown({200, 100});
    inject.advance(0.1);
    inject.touchMove(*first, {100, 50});
    inject.touchMove(*second, {200, 50});
    // The failed state holds while fingers are down, and possible returns after the last one
    // lifts.
    EXPECT_EQ(pan->state(), GestureState::failed);
    inject.touchUp(*first, {100, 50});
    inject.touchUp(*second, {200, 50});
    // Failing does not fire actions, so the count stays at zero.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(pan->state(), GestureState::possible);
}

TEST_F(GestureTest, ControlReportsDragExitEnterAndUpOutside) {
    auto control = std::make_shared<Control>(Rect{100, 100, 100, 100});
    window->addSubview(control);
    logEvents(*control, log);
    auto touch = inject.touchDown({150, 150});
    EXPECT_TRUE(control->isHighlighted());
    // The control ends at x 200, so this is 50 points outside. The touch stays with the control,
    // which only loses its highlight.
    inject.touchMove(*touch, {250, 150});
    EXPECT_FALSE(control->isHighlighted());
    // Back inside, which gives "dragEnter"; the next move leaves again, so the lift counts as
    // outside.
    inject.touchMove(*touch, {160, 150});
    inject.touchMove(*touch, {300, 300});
    inject.touchUp(*touch, {300, 300});
    EXPECT_EQ(log, (Log{"down", "dragExit", "dragEnter", "dragExit", "upOutside"}));
    EXPECT_FALSE(control->isTracking());
}

TEST_F(GestureTest, ClosingTheWindowInTheMiddleOfATouchLeavesNoStaleTouchInItsRecognizers) {
    auto panel = View::make(Rect{0, 0, 200, 200});
    window->addSubview(panel);
    int pans = 0;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer&) { ++pans; });
    panel->addGestureRecognizer(pan);
    inject.touchDown({50, 50}).reset();  // the finger is still down when the window goes
    // The test's own pointers keep the panel and its recognizer alive here, so the window has to
    // clear the touch out of the recognizer as it goes.
    window.reset();
    EXPECT_EQ(pan->numberOfTouches(), 0u);
    EXPECT_EQ(pan->state(), GestureState::possible);

    // The panel lives on in another window, where its recognizer works from a clean start.
    auto next = Window::make(Rect{0, 0, 400, 800});
    next->addSubview(panel);
    EventInjector again{*next};
    again.drag({50, 50}, {50, 150}, 0.2, 4);
    // The new window resets the recognizer after the drag, so a working pan shows in the call
    // count and not in the state.
    EXPECT_EQ(pan->state(), GestureState::possible);
    EXPECT_GT(pans, 0);
    EXPECT_EQ(pan->numberOfTouches(), 0u);
}

TEST_F(GestureTest, AnActionThatReleasesTheWindowLetsTheTouchFinish) {
    // A close button whose action lets go of the only reference to its window, as closing an ad does.
    auto closing = Window::make(Rect{0, 0, 200, 200});
    auto close = std::make_shared<Control>(Rect{0, 0, 50, 50});
    closing->addSubview(close);
    int closed = 0;
    close->addTarget(ControlEvent::touchUpInside, [&](Control&) {
        ++closed;
        // Drops the only reference the test holds while the window is still delivering the lift,
        // so the delivery has to keep the window alive until it returns.
        closing.reset();
    });
    // Taken beforehand because the pointer becomes null during the tap. The reference must not be
    // used after the tap.
    Window& target = *closing;
    EventInjector tapper{target};
    tapper.tap({25, 25});
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(closing, nullptr);
}

}  // namespace
}  // namespace qor::platform::ui
