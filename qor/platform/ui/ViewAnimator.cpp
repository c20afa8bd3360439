/*
 * Turns property changes made inside a block into layer animations that share one completion.
 * runGroup pushes a Context, runs the block and pops it again; propertyChanged reads the top
 * Context and hands the layer an animation whose onStop counts down the Group. The Group outlives
 * the call through those callbacks and settles when the count reaches zero. Transitions bypass it
 * and report straight from their one animation.
 */
#include "qor/platform/ui/ViewAnimator.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "qor/platform/runtime/DispatchQueue.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

namespace {

// One animate call: the completion fires when the last of its layer animations stopped.
struct Group {
    // Animations not yet stopped, plus one that runGroup holds while the block or its fallback
    // timer runs.
    int pending = 0;
    bool finished = true;
    // Set once the block has returned, so a count of zero in the middle of it can't complete the
    // group.
    bool sealed = false;
    bool done = false;
    ViewAnimator::Completion completion;

    // Run after a count goes down; done makes the completion fire at most once. The caller passes
    // the shared pointer so that the queued call can keep the group alive.
    void settle(const std::shared_ptr<Group>& self) {
        if (done || !sealed || pending > 0) return;
        done = true;
        if (!completion) return;
        auto c = std::move(completion);
        const bool f = finished;
        // Always later, on the main queue, as a layer animation's own stop would be.
        DispatchQueue::main()->async([c = std::move(c), f, keep = self] { c(f); });
    }
};

// Settings for changes made while this entry is on top of the stack. A nested block inherits
// nothing from the outer one.
struct Context {
    double duration = 0;
    double delay = 0;
    AnimationOptions options = AnimationOptions::none;
    std::shared_ptr<Group> group;
    // Such an entry has a null group, so check isAnimating() before touching group.
    bool suppressed = false;
    std::optional<SpringParameters> spring;
};

// Main thread only, like every view.
std::vector<Context>& contexts() {
    static std::vector<Context> stack;
    return stack;
}

std::atomic<bool>& reduceMotion() {
    static std::atomic<bool> flag{false};
    return flag;
}

// Bits 16 to 19 hold a number, not separate flags: curveLinear is 3 and contains the bits of both
// other curves, so has() can't tell them apart.
TimingCurve curveOf(AnimationOptions o) {
    const auto bits = (static_cast<std::uint32_t>(o) >> 16) & 0xF;
    switch (bits) {
        case 1: return TimingCurve::easeIn;
        case 2: return TimingCurve::easeOut;
        case 3: return TimingCurve::linear;
        default: return TimingCurve::easeInEaseOut;
    }
}

void runGroup(double duration, double delay, AnimationOptions options, const std::function<void()>& body,
              ViewAnimator::Completion completion, std::optional<SpringParameters> spring = std::nullopt) {
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    contexts().push_back({.duration = duration,
                          .delay = delay,
                          .options = options,
                          .group = group,
                          .suppressed = false,
                          .spring = spring});
    ++group->pending;  // held open while the block runs
    if (body) body();
    contexts().pop_back();
    --group->pending;
    group->sealed = true;
    if (group->pending == 0 && !group->done) {
        // Nothing animatable changed: complete after the time the animation would have taken.
        ++group->pending;
        // Negative times count as zero: delay 0.25 and duration 0.5 give 0.75, delay -1 and
        // duration 0.5 give 0.5.
        const double total = (delay > 0 ? delay : 0) + (duration > 0 ? duration : 0);
        DispatchQueue::main()->asyncAfter(total, [group] {
            --group->pending;
            group->settle(group);
        });
        return;
    }
    // With animations still pending this returns at once; the last onStop settles the group.
    group->settle(group);
}

}  // namespace

// The top entry alone decides, so an animate block nested inside performWithoutAnimation does
// animate.
bool ViewAnimator::isAnimating() { return !contexts().empty() && !contexts().back().suppressed; }

void ViewAnimator::propertyChanged(Layer& layer, const std::string& key, AnimationValue from, AnimationValue to) {
    // An unchanged value adds nothing to the group, so a block of such changes completes by the
    // timer.
    if (!isAnimating() || from == to) return;
    // Points into the stack's vector, which a push may reallocate; don't use it after a call that
    // could start another block.
    const Context& ctx = contexts().back();
    LayerAnimation a;
    a.keyPath = key;
    a.fromValue = std::move(from);
    a.toValue = std::move(to);
    a.duration = ctx.duration > 0 ? ctx.duration : 0;
    a.delay = ctx.delay > 0 ? ctx.delay : 0;
    // A delayed view animation shows its start value while it waits.
    if (a.delay > 0) a.fillMode = FillMode::backwards;
    a.timing = curveOf(ctx.options);
    a.spring = ctx.spring;
    if (has(ctx.options, AnimationOptions::repeat)) a.repeatCount = LayerAnimation::forever;
    a.autoreverses = has(ctx.options, AnimationOptions::autoreverse);
    auto group = ctx.group;
    // Counted before the layer gets the animation, so a stop from within addAnimation has its own
    // count to take back.
    ++group->pending;
    a.onStop = [group](bool finished) {
        // One interrupted animation makes the whole group report false, whatever the others
        // report.
        group->finished = group->finished && finished;
        --group->pending;
        group->settle(group);
    };
    layer.addAnimation(std::move(a), key);
}

void ViewAnimator::animate(double duration, double delay, AnimationOptions options,
                           const std::function<void()>& animations, Completion completion) {
    runGroup(duration, delay, options, animations, std::move(completion));
}

void ViewAnimator::animate(double duration, const std::function<void()>& animations, Completion completion) {
    runGroup(duration, 0, AnimationOptions::none, animations, std::move(completion));
}

void ViewAnimator::animate(double duration, double delay, SpringTiming spring, AnimationOptions options,
                           const std::function<void()>& animations, Completion completion) {
    runGroup(duration, delay, options, animations, std::move(completion),
             SpringParameters::forDuration(duration, spring.dampingRatio, spring.initialVelocity));
}

void ViewAnimator::transition(View& view, double duration, AnimationOptions options,
                              const std::function<void()>& animations, Completion completion) {
    performWithoutAnimation(animations);
    // Bits 20 to 23 as a number: transitionCrossDissolve gives 5, no transition flag gives 0, and
    // the remaining kinds, curls included, share the flip key path.
    const auto kind = (static_cast<std::uint32_t>(options) >> 20) & 0xF;
    LayerAnimation a;
    a.keyPath = kind == 5 ? "transition.crossDissolve" : kind == 0 ? "transition" : "transition.flip";
    a.duration = duration > 0 ? duration : 0;
    a.timing = curveOf(options);
    auto done = std::move(completion);
    a.onStop = [done = std::move(done)](bool finished) {
        if (done) done(finished);
    };
    view.layer().addAnimation(std::move(a), "transition");
}

void ViewAnimator::performWithoutAnimation(const std::function<void()>& changes) {
    // Hides outer entries until popped; no group is needed because propertyChanged returns before
    // reading it.
    contexts().push_back({.duration = 0,
                          .delay = 0,
                          .options = AnimationOptions::none,
                          .group = nullptr,
                          .suppressed = true,
                          .spring = std::nullopt});
    if (changes) changes();
    contexts().pop_back();
}

bool ViewAnimator::isReduceMotionEnabled() { return reduceMotion().load(); }
void ViewAnimator::setReduceMotionEnabled(bool enabled) { reduceMotion().store(enabled); }

}  // namespace qor::platform::ui
