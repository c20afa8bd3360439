/*
 * Keeps a list of live windows and one key window, hosts a root controller's view and routes
 * touches. A touch sequence starts with the first touch down and lasts until all its touches have
 * ended or been cancelled. Each step goes to the touch's recognizers first and then to its view,
 * unless a recognizer has taken the touches away from views. A touch begins, may move, and then
 * ends or is cancelled once; later calls for it are ignored. Layout requests are merged into one
 * task on the main loop.
 */
#include "qor/platform/ui/Window.h"

#include <algorithm>
#include <map>

#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/GestureRecognizer.h"
#include "qor/platform/ui/LayoutEngine.h"
#include "qor/platform/ui/ViewController.h"

namespace qor::platform::ui {

namespace {
// Main thread only.
std::vector<Window*>& registry() {
    // Holds plain pointers without ownership: the constructor adds a window and the destructor
    // must take it out.
    static std::vector<Window*> windows;
    return windows;
}
Window*& keySlot() {
    static Window* key = nullptr;
    return key;
}

// The states in which a recognizer can still take touches or be prevented by another; one in any
// other state is passed over.
bool isGestureActive(GestureState s) {
    return s == GestureState::possible || s == GestureState::began || s == GestureState::changed;
}
}  // namespace

// State shared by all touches that overlap in time. The shared pointers in touches keep lifted
// ones alive until the sequence ends, which keeps the plain pointers in the map and in finished
// valid.
struct Window::TouchSequence {
    std::vector<std::shared_ptr<Touch>> touches;
    std::map<Touch*, std::vector<std::shared_ptr<GestureRecognizer>>> recognizersByTouch;
    // The union of the lists by touch, without duplicates, so that one recognizer following two
    // fingers is prevented or reset once.
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    std::vector<Touch*> finished;
    // Once set, it holds for the rest of the sequence, also for touches that begin later.
    bool viewTouchesCancelled = false;
};

Rect Window::defaultFrame() {
    const Screen screen = Screen::main();
    return {0, 0, screen.width, screen.height};
}

Window::Window() : Window(defaultFrame()) {}

std::shared_ptr<Window> Window::make(const Rect& frame) { return std::make_shared<Window>(frame); }

Window::Window(const Rect& frame) : View(frame) {
    // A window is its own window, so the root answers like any view below it.
    window_ = this;
    registry().push_back(this);
}

Window::~Window() {
    auto& all = registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // The key slot doesn't own its window, so it must be cleared before the pointer dangles.
    if (keySlot() == this) keySlot() = nullptr;
    // The touches of an unfinished sequence die with the window; recognizers living on must not keep them.
    if (auto unfinished = std::move(sequence_)) {
        for (const auto& r : unfinished->recognizers) r->resetForNextSequence();
    }
    // The controller may be held elsewhere and outlive the window, so its view is detached here.
    if (rootViewController_ && rootViewController_->view_) rootViewController_->view_->removeFromSuperview();
}

EdgeInsets Window::phoneSafeAreaInsets(Size size) {
    // Upright screens in points and their status bar (or sensor housing) heights; a home indicator goes with every
    // housing, a home button with every 20 pt status bar.
    struct Phone {
        double width, height, top;
    };
    static constexpr Phone phones[] = {
        // A home button below the screen: a status bar only.
        {320, 568, 20},
        {375, 667, 20},
        {414, 736, 20},
        // A notch or an island, and a home indicator.
        {360, 780, 50},
        {375, 812, 44},
        {390, 844, 47},
        {414, 896, 48},
        {428, 926, 47},
        {393, 852, 59},
        {430, 932, 59},
        {402, 874, 62},
        {440, 956, 62},
    };
    // Compares by short and long side so that one table serves both orientations; a square counts
    // as upright.
    const bool upright = size.height >= size.width;
    const double shortSide = upright ? size.width : size.height, longSide = upright ? size.height : size.width;
    for (const Phone& p : phones) {
        // Sizes must match exactly: 390 x 844 finds an entry, 391 x 844 falls through to zero
        // insets.
        if (p.width != shortSide || p.height != longSide) continue;
        const bool homeButton = p.top <= 20;
        if (upright) return {.top = p.top, .left = 0, .bottom = homeButton ? 0.0 : 34.0, .right = 0};
        // On its side the housing's height is kept free left and right alike, whichever way the
        // phone was turned: 844 x 390 gives 47 at each side and 21 at the bottom.
        return homeButton ? EdgeInsets{} : EdgeInsets{.top = 0, .left = p.top, .bottom = 21, .right = p.top};
    }
    return {};
}

EdgeInsets Window::windowSafeAreaInsets() const {
    return hostInsets_ ? *hostInsets_ : phoneSafeAreaInsets(bounds().size);
}

void Window::setSafeAreaInsets(EdgeInsets insets) {
    // Compared before storing, against the insets in effect. Equal insets cause no layout but are
    // still stored, and from then on they no longer follow the window's size.
    const bool same = insets == windowSafeAreaInsets();
    hostInsets_ = insets;
    if (same) return;
    if (auto* e = engine()) e->geometryChanged();
    setNeedsLayout();
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootViewController_) return;
    // The member is emptied first, so callbacks of the leaving controller don't find it as the
    // root any more.
    auto old = std::move(rootViewController_);
    const bool shown = isVisible();
    if (old) {
        // Appearance calls frame the removal, and only in a visible window. In one not yet shown
        // the new controller gets its calls later, from makeKeyAndVisible.
        if (shown) old->beginAppearance(false, false);
        if (old->view_) old->view_->removeFromSuperview();
        if (shown) old->endAppearance();
    }
    rootViewController_ = std::move(controller);
    if (!rootViewController_) return;
    View& v = rootViewController_->view();
    // Sized before it is inserted, so the view enters the tree already filling the window.
    v.setFrame(bounds());
    v.setAutoresizingMask(AutoresizingMask::flexibleWidth | AutoresizingMask::flexibleHeight);
    if (shown) rootViewController_->beginAppearance(true, false);
    // Index 0 places the root view before any subviews added straight to the window.
    insertSubview(rootViewController_->viewPointer(), 0);
    if (shown) rootViewController_->endAppearance();
}

ViewController* Window::topViewController() const {
    ViewController* vc = rootViewController_.get();
    while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
    return vc;
}

void Window::makeKeyAndVisible() {
    // Both this flag and the hidden state make up isVisible, so both are set before the root
    // controller is told that it appears.
    visible_ = true;
    setHidden(false);
    makeKey();
    appearRootIfNeeded();
}

void Window::appearRootIfNeeded() {
    // Makes repeated calls harmless to the controller: the appearance calls run only from the
    // hidden state.
    if (!rootViewController_ || rootViewController_->appearance_ != ViewController::Appearance::hidden) return;
    rootViewController_->beginAppearance(true, false);
    rootViewController_->endAppearance();
}

void Window::makeKey() { keySlot() = this; }
bool Window::isKeyWindow() const { return keySlot() == this; }
Window* Window::keyWindow() { return keySlot(); }
std::vector<Window*> Window::windows() { return registry(); }

void Window::scheduleLayout() {
    if (layoutScheduled_) return;
    std::weak_ptr<View> weak = weak_from_this();
    // Without a shared owner, as during construction, there is nothing to guard the posted task
    // with; no pass is posted and the flag stays clear, so a later request can still succeed.
    if (weak.expired()) return;
    layoutScheduled_ = true;
    MainLoop::shared().post([weak] {
        if (auto v = weak.lock()) {
            auto* w = static_cast<Window*>(v.get());
            // Cleared before the layout, so a request made during the pass posts another one.
            w->layoutScheduled_ = false;
            w->layoutIfNeeded();
        }
    });
}

// ---- Touch delivery ---------------------------------------------------------------------------------------

std::shared_ptr<Touch> Window::beginTouch(Point location, double timestamp, int tapCount) {
    // Handlers may let go of the window (closing an ad); it stays until the delivery is done.
    const auto keep = weak_from_this().lock();
    if (!sequence_) sequence_ = std::make_unique<TouchSequence>();
    TouchSequence& seq = *sequence_;
    View* hit = hitTest(location);
    // The touch keeps its first view: later moves and the end go there, even when the finger has
    // left it.
    std::shared_ptr<View> hitView = hit ? hit->shared_from_this() : nullptr;
    auto touch = std::make_shared<Touch>(this, hitView, location, timestamp, tapCount);
    seq.touches.push_back(touch);

    // Recognizers of the touched view and of every ancestor, nearest first.
    auto& mine = seq.recognizersByTouch[touch.get()];
    for (View* v = hit; v; v = v->superview()) {
        for (const auto& r : v->gestureRecognizers()) {
            // A recognizer that has already finished in this sequence gets no new touches until it
            // is reset.
            if (!r->isEnabled() || !isGestureActive(r->state())) continue;
            if (r->delegate() && !r->delegate()->gestureRecognizerShouldReceive(*r, *touch)) continue;
            mine.push_back(r);
            if (std::find(seq.recognizers.begin(), seq.recognizers.end(), r) == seq.recognizers.end()) {
                seq.recognizers.push_back(r);
            }
        }
    }
    const std::vector<Touch*> one{touch.get()};
    // Runs over a copy, since handlers may change the list while it is being walked.
    for (const auto& r : std::vector(mine)) {
        r->deliverBegan(one);
        afterRecognizerStep(*r);
    }
    // Recognizers went first, so one that recognized on touch down can keep the touch from the
    // view.
    if (hitView && !seq.viewTouchesCancelled) hitView->touchesBegan(one);
    return touch;
}

void Window::moveTouch(Touch& touch, Point location, double timestamp) {
    const auto keep = weak_from_this().lock();
    if (!sequence_ || touch.phase() == TouchPhase::ended || touch.phase() == TouchPhase::cancelled) return;
    touch.update(TouchPhase::moved, location, timestamp);
    const std::vector<Touch*> one{&touch};
    for (const auto& r : std::vector(sequence_->recognizersByTouch[&touch])) {
        r->deliverMoved(one);
        // A handler may have ended the sequence during the delivery, so it is checked again after
        // each recognizer.
        if (sequence_) afterRecognizerStep(*r);
    }
    if (sequence_ && touch.view() && !sequence_->viewTouchesCancelled) touch.view()->touchesMoved(one);
}

void Window::endTouch(Touch& touch, Point location, double timestamp) {
    const auto keep = weak_from_this().lock();
    if (!sequence_ || touch.phase() == TouchPhase::ended || touch.phase() == TouchPhase::cancelled) return;
    // Updated before delivery, so recognizers and the view read the final phase and location from
    // the touch.
    touch.update(TouchPhase::ended, location, timestamp);
    const std::vector<Touch*> one{&touch};
    for (const auto& r : std::vector(sequence_->recognizersByTouch[&touch])) {
        r->deliverEnded(one);
        if (sequence_) afterRecognizerStep(*r);
    }
    if (sequence_ && touch.view() && !sequence_->viewTouchesCancelled) touch.view()->touchesEnded(one);
    finishTouch(touch);
}

void Window::cancelTouch(Touch& touch, double timestamp) {
    const auto keep = weak_from_this().lock();
    if (!sequence_ || touch.phase() == TouchPhase::ended || touch.phase() == TouchPhase::cancelled) return;
    // A cancel carries no new location; the last known one stays.
    touch.update(TouchPhase::cancelled, touch.windowLocation(), timestamp);
    const std::vector<Touch*> one{&touch};
    for (const auto& r : std::vector(sequence_->recognizersByTouch[&touch])) r->deliverCancelled(one);
    if (touch.view() && !sequence_->viewTouchesCancelled) touch.view()->touchesCancelled(one);
    finishTouch(touch);
}

void Window::afterRecognizerStep(GestureRecognizer& r) {
    // Goes on only when the recognizer reports a recognition; for other steps nothing changes for
    // its rivals or the views.
    if (!r.takeRecognitionNotice()) return;
    TouchSequence& seq = *sequence_;
    // Delegates and handlers called below may drop the last other reference to the recognizer.
    auto keep = r.shared_from_this();
    for (const auto& other : std::vector(seq.recognizers)) {
        if (other.get() == &r || !isGestureActive(other->state())) continue;
        // One consent is enough, from either delegate; the other recognizer's delegate is asked
        // only if the first doesn't agree. Without consent the other recognizer is prevented.
        const bool together =
            (r.delegate() && r.delegate()->gestureRecognizerShouldRecognizeSimultaneously(r, *other)) ||
            (other->delegate() && other->delegate()->gestureRecognizerShouldRecognizeSimultaneously(*other, r));
        if (!together) other->preventedBy(r);
    }
    if (r.cancelsTouchesInView() && !seq.viewTouchesCancelled) {
        // Set before the views are told, so touch steps set off by their handlers already skip
        // view delivery.
        seq.viewTouchesCancelled = true;
        for (const auto& t : std::vector(seq.touches)) {
            // Touches already finished were reported to their view and aren't cancelled
            // afterwards. A touch whose end is just being delivered isn't in the list yet, so its
            // view gets a cancel in place of the end.
            if (std::find(seq.finished.begin(), seq.finished.end(), t.get()) != seq.finished.end()) continue;
            if (t->view()) t->view()->touchesCancelled({t.get()});
        }
    }
}

void Window::finishTouch(Touch& touch) {
    TouchSequence& seq = *sequence_;
    seq.finished.push_back(&touch);
    // With two fingers down, lifting one gives 1 of 2 and the sequence goes on; the second lift
    // closes it.
    if (seq.finished.size() < seq.touches.size()) return;
    // The sequence is over: every recognizer starts afresh with the next one.
    auto done = std::move(sequence_);
    // The sequence has left the member by now, so a touch begun from here on starts a new one.
    for (const auto& r : done->recognizers) r->resetForNextSequence();
}

}  // namespace qor::platform::ui
