/*
 * Keeps a tree of views over backing layers: geometry and look are stored in the layer, while the
 * view adds hierarchy, layout, hit testing and change notices. Setters write the layer, record the
 * change for a running animation, then mark layout or tell the constraint engine. One engine
 * serves a whole tree and hangs on its root, so attaching or detaching a subtree has to move
 * constraints between engines. Layout requests set flags up the tree, and layoutIfNeeded works
 * them off from the outermost flagged view downwards. Point conversion goes up to the root and
 * down again.
 */
#include "qor/platform/ui/View.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>

#include "qor/platform/ui/GestureRecognizer.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutEngine.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/ui/ViewAnimator.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {

namespace {
// Bounds the loop in layoutIfNeeded, since a layout hook may ask for layout again on each pass.
constexpr int kMaxLayoutPasses = 16;

std::shared_ptr<Layer> makeBackingLayer(std::shared_ptr<Layer> layer) {
    return layer ? std::move(layer) : std::make_shared<Layer>();
}
}  // namespace

View::View() : View(std::shared_ptr<Layer>{}) {}

View::View(const Rect& frame) : View(std::shared_ptr<Layer>{}) { setFrame(frame); }

// The layer points back without owning the view, so the destructor has to clear this pointer in
// case the layer outlives the view.
View::View(std::shared_ptr<Layer> layer) : layer_(makeBackingLayer(std::move(layer))) { layer_->owningView_ = this; }

// The layer holds the geometry and the look; these read it out of line, so View.h needs only its declaration.
Rect View::bounds() const { return layer_->bounds(); }
Point View::center() const { return layer_->position(); }
AffineTransform View::transform() const { return layer_->affineTransform(); }
double View::alpha() const { return layer_->opacity(); }
bool View::isHidden() const { return layer_->isHidden(); }
bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
std::optional<Color> View::backgroundColor() const { return layer_->backgroundColor(); }

View::~View() {
    // The engine was built on a reference to this view, so it goes before the subviews,
    // constraints and guides are unlinked.
    engine_.reset();
    // Others may still hold these subviews, recognizers, constraints and guides. Each raw pointer
    // back to this view is cleared so that none is left dangling.
    for (auto& sub : subviews_) {
        sub->superview_ = nullptr;
        sub->setWindowRecursively(nullptr);
    }
    for (auto& r : recognizers_) r->view_ = nullptr;
    for (auto& c : constraints_) c->installedOn_ = nullptr;
    for (auto& g : guides_) {
        g->detachConstraints();
        g->owningView_ = nullptr;
    }
    if (safeAreaGuide_) {
        safeAreaGuide_->detachConstraints();
        safeAreaGuide_->owningView_ = nullptr;
    }
    detachConstraints();
    layer_->owningView_ = nullptr;
}

// ---- Geometry ------------------------------------------------------------------------------------------------

Rect View::frame() const { return layer_->frame(); }

// Sets the bounds' size and the position for a frame origin, recording both for an animation block.
void View::placeLayer(Size size, Point origin) {
    // Only the size changes here; the bounds' origin is kept, so a scrolled view stays scrolled.
    // The position is where the anchor point lands: origin (10, 20), size 100 by 50 and anchor
    // (0.5, 0.5) give (60, 45).
    const Rect oldBounds = layer_->bounds();
    const Point oldPosition = layer_->position();
    Rect b = oldBounds;
    b.size = size;
    layer_->setBounds(b);
    const Point anchor = layer_->anchorPoint();
    layer_->setPosition({origin.x + anchor.x * size.width, origin.y + anchor.y * size.height});
    if (ViewAnimator::isAnimating()) {
        ViewAnimator::propertyChanged(*layer_, "bounds", oldBounds, b);
        ViewAnimator::propertyChanged(*layer_, "position", oldPosition, layer_->position());
    }
    // Comes after both the bounds and the position are written, because it runs hooks that may
    // read the geometry.
    if (oldBounds.size != size) sizeChanged(oldBounds.size);
}

void View::setFrame(const Rect& f0) {
    // A null rectangle has no usable origin or size, so it is replaced by a default one before it
    // reaches the layer.
    const Rect f = f0.isNull() ? Rect{} : f0.standardized();
    placeLayer(f.size, f.origin);
    framePositionChanged();
}

void View::setBounds(const Rect& b) {
    const Rect old = layer_->bounds();
    layer_->setBounds(b);
    if (ViewAnimator::isAnimating()) ViewAnimator::propertyChanged(*layer_, "bounds", old, b);
    // Moving the bounds' origin alone, as scrolling does, changes neither the size nor the place
    // in the superview, so no layout or engine work follows.
    if (old.size != b.size) {
        sizeChanged(old.size);
        framePositionChanged();
    }
}

void View::setCenter(Point c) {
    const Point old = layer_->position();
    layer_->setPosition(c);
    if (ViewAnimator::isAnimating()) ViewAnimator::propertyChanged(*layer_, "position", old, c);
    framePositionChanged();
}

// A transform leaves bounds and position alone, so neither layout nor the engine is told.
void View::setTransform(const AffineTransform& t) {
    const AffineTransform old = layer_->affineTransform();
    layer_->setAffineTransform(t);
    if (ViewAnimator::isAnimating()) ViewAnimator::propertyChanged(*layer_, "transform", old, t);
}

void View::setAlpha(double a) {
    const double old = layer_->opacity();
    layer_->setOpacity(a);
    if (ViewAnimator::isAnimating()) ViewAnimator::propertyChanged(*layer_, "opacity", old, a);
}

void View::setBackgroundColor(std::optional<Color> c) {
    const auto old = layer_->backgroundColor();
    layer_->setBackgroundColor(c);
    if (ViewAnimator::isAnimating()) {
        // The animator is given a colour at both ends, so a missing background counts as clear and
        // fades in or out.
        ViewAnimator::propertyChanged(*layer_, "backgroundColor", old.value_or(Color::clear()),
                                      c.value_or(Color::clear()));
    }
}

void View::applyEngineFrame(const Rect& f) {
    // While the flag is set, framePositionChanged stays silent for this view, so a size hook that
    // adjusts its frame does not report the engine's own result back as new input. The flag is per
    // view: subviews autoresized meanwhile still report.
    inEngineApply_ = true;
    placeLayer(f.size, f.origin);
    inEngineApply_ = false;
}

void View::framePositionChanged() {
    if (inEngineApply_) return;
    if (auto* e = engine()) e->geometryChanged();
}

// The order matters: autoresizing gives the subviews their new frames before boundsSizeDidChange
// runs, so an override sees them in place.
void View::sizeChanged(Size oldSize) {
    setNeedsLayout();
    const Size newSize = layer_->bounds().size;
    if (autoresizesSubviews_) {
        // Iterates over a copy, because setting a subview's frame can run hooks that add or remove
        // subviews. Constraint-driven subviews are passed over; layoutSubviews places them.
        for (const auto& sub : std::vector(subviews_)) {
            if (sub->translatesMask_ && sub->autoresizingMask_ != AutoresizingMask::none) {
                autoresizeSubview(*sub, oldSize, newSize);
            }
        }
    }
    boundsSizeDidChange(oldSize);
}

void View::boundsSizeDidChange(Size) {}

void View::autoresizeSubview(View& sub, Size oldSize, Size newSize) {
    Rect f = sub.frame();
    // Spreads the change of the superview's size over the flexible parts, in proportion to their sizes
    // (evenly when they are all zero).
    const auto distribute = [](double& lead, double& size, double trail, double delta, bool fl, bool fs, bool ft) {
        // For one axis, with parts 50, 100 and 50 all flexible and a superview growing from 200 to
        // 300, the shares are 25, 50 and 25, so the lead becomes 75 and the size 150. The trailing
        // share is not written back, as it is simply what remains. Three flexible parts of zero
        // would each take a third of the change.
        const int count = int(fl) + int(fs) + int(ft);
        if (count == 0 || delta == 0) return;
        const double sum = (fl ? lead : 0) + (fs ? size : 0) + (ft ? trail : 0);
        const auto share = [&](double part) { return sum > 0 ? delta * part / sum : delta / count; };
        const double dl = fl ? share(lead) : 0;
        const double ds = fs ? share(size) : 0;
        lead += dl;
        size += ds;
    };
    // The right margin is measured against the old width, since the frame still belongs to the
    // superview's size before the change.
    double left = f.minX(), width = f.width(), right = oldSize.width - f.maxX();
    distribute(left, width, right, newSize.width - oldSize.width,
               contains(sub.autoresizingMask_, AutoresizingMask::flexibleLeftMargin),
               contains(sub.autoresizingMask_, AutoresizingMask::flexibleWidth),
               contains(sub.autoresizingMask_, AutoresizingMask::flexibleRightMargin));
    double top = f.minY(), height = f.height(), bottom = oldSize.height - f.maxY();
    distribute(top, height, bottom, newSize.height - oldSize.height,
               contains(sub.autoresizingMask_, AutoresizingMask::flexibleTopMargin),
               contains(sub.autoresizingMask_, AutoresizingMask::flexibleHeight),
               contains(sub.autoresizingMask_, AutoresizingMask::flexibleBottomMargin));
    // Shrinking may drive a size below zero, so it stops at zero. setFrame then calls sizeChanged
    // on the subview, which carries the autoresizing further down the tree.
    sub.setFrame({left, top, std::fmax(width, 0.0), std::fmax(height, 0.0)});
}

// ---- Look ----------------------------------------------------------------------------------------------------

void View::setHidden(bool hidden) {
    // Setting the same value again returns early, so the superview's hook hears of real changes
    // only.
    if (hidden == layer_->isHidden()) return;
    layer_->setHidden(hidden);
    if (superview_) superview_->subviewHiddenChanged(*this);
}

void View::subviewHiddenChanged(View&) {}

Color View::tintColor() const {
    for (const View* v = this; v; v = v->superview_) {
        if (v->tintColor_) return *v->tintColor_;
    }
    return Color::systemBlue();
}

void View::setTintColor(std::optional<Color> c) {
    const Color before = tintColor();
    tintColor_ = c;
    // Compares the resolved colours, not the stored ones: setting the colour that was already
    // inherited notifies nobody.
    if (tintColor() != before) tintChangedRecursively();
}

void View::tintChangedRecursively() {
    tintColorDidChange();
    for (const auto& sub : std::vector(subviews_)) {
        // A subview with its own tint shields its whole subtree from the change.
        if (!sub->tintColor_) sub->tintChangedRecursively();
    }
}

void View::tintColorDidChange() {}

// ---- Hierarchy ------------------------------------------------------------------------------------------------

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), subviews_.size()); }

void View::insertSubviewAbove(std::shared_ptr<View> view, const View& sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == &sibling; });
    // An unknown sibling puts the view in front of all others.
    std::size_t index = it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()) + 1;
    if (view && view->superview_ == this) {
        auto self = std::find(subviews_.begin(), subviews_.end(), view);
        // insertSubview takes the view out before it inserts, which shifts later entries down by
        // one. With A, B, C, putting A above B starts at index 2 and drops to 1, giving B, A, C.
        if (self != subviews_.end() && static_cast<std::size_t>(self - subviews_.begin()) < index) --index;
    }
    insertSubview(std::move(view), index);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View& sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == &sibling; });
    // An unknown sibling puts the view behind all others, the reverse of insertSubviewAbove.
    std::size_t index = it == subviews_.end() ? 0 : static_cast<std::size_t>(it - subviews_.begin());
    if (view && view->superview_ == this) {
        auto self = std::find(subviews_.begin(), subviews_.end(), view);
        if (self != subviews_.end() && static_cast<std::size_t>(self - subviews_.begin()) < index) --index;
    }
    insertSubview(std::move(view), index);
}

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
    // A view cannot hold itself or one of its ancestors.
    if (!view || view.get() == this || isDescendant(*view)) return;
    // A move within the same superview only changes the order: no hooks run, and window,
    // constraints and tint stay as they are. The index counts positions after the removal.
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(it);
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), std::move(view));
        setNeedsLayout();
        return;
    }
    attachSubview(std::move(view), index);
}

void View::attachSubview(std::shared_ptr<View> view, std::size_t index) {
    Window* oldWindow = view->window_;
    Window* newWindow = window_;
    // Window and tint are read before anything moves, so that the end of the method can tell
    // whether they really changed.
    const Color oldTint = view->tintColor();
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) view->notifyWillMoveToWindow(newWindow);
    if (view->superview_) view->detachFromSuperview(false);

    // The index is clamped after the hooks and the detaching, since either may have shortened the
    // list.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = this;
    if (oldWindow != newWindow) view->setWindowRecursively(newWindow);

    // The subtree's constraints join this tree's system.
    const bool hadEngine = view->engine_ != nullptr;
    // An engine belongs at a root, and this view no longer is one. The engine may have been made
    // moments ago by detachFromSuperview, which is how the old tree's constraint use carries over.
    // This tree then gets an engine if it had none, and it is invalidated to take in the new
    // subtree.
    view->engine_.reset();
    View* root = rootView();
    if (hadEngine || root->engine_) root->ensureEngine().invalidate();

    // These hooks wait until superview, window and engine are all in place, so they may query the
    // tree or change it.
    view->didMoveToSuperview();
    didAddSubview(*view);
    if (oldWindow != newWindow) view->notifyDidMoveToWindow();
    if (view->tintColor() != oldTint) view->tintChangedRecursively();
    setNeedsLayout();
    // Needed even if the view was already flagged: while it was detached, its flag could not reach
    // the ancestors it has now.
    view->setNeedsLayout();
}

void View::removeFromSuperview() {
    if (!superview_) return;
    Window* oldWindow = window_;
    const Color oldTint = tintColor();
    // The hooks run while the view is still attached, so an override can still reach its old
    // superview and window.
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWillMoveToWindow(nullptr);
    if (!superview_) return;  // a hook already moved it
    // The superview may hold the last reference, and the remaining steps still use this view.
    auto keep = shared_from_this();
    detachFromSuperview(true);
    if (oldWindow) setWindowRecursively(nullptr);
    didMoveToSuperview();
    if (oldWindow) notifyDidMoveToWindow();
    if (tintColor() != oldTint) tintChangedRecursively();
}

void View::detachFromSuperview(bool) {
    View* parent = superview_;
    parent->willRemoveSubview(*this);
    // Must come before superview_ is cleared, because the search walks up from it. The old root is
    // looked up here for the same reason.
    deactivateConstraintsCrossing(*this);
    View* oldRoot = parent->rootView();
    const bool oldTreeHadEngine = oldRoot->engine_ != nullptr;
    auto& subs = parent->subviews_;
    auto it = std::find_if(subs.begin(), subs.end(), [this](const auto& s) { return s.get() == this; });
    std::shared_ptr<View> keep;
    if (it != subs.end()) {
        keep = std::move(*it);
        subs.erase(it);
    }
    superview_ = nullptr;
    if (oldTreeHadEngine) {
        oldRoot->engine_->invalidate();
        // With superview_ cleared, this view is its own root, so the call creates a separate
        // engine for the detached subtree. Both trees are invalidated because both lost part of
        // their system.
        ensureEngine().invalidate();
    }
    parent->setNeedsLayout();
}

// A constraint is held by the nearest common ancestor of its items, so one held above the subtree
// with an item inside it spans the cut. Constraints wholly inside are held within the subtree and
// survive the move.
void View::deactivateConstraintsCrossing(const View& subtreeRoot) {
    const auto inside = [&](LayoutItem* item) {
        if (!item) return false;
        View* v = item->layoutOwningView();
        return v && v->isDescendant(subtreeRoot);
    };
    for (View* a = subtreeRoot.superview_; a; a = a->superview_) {
        // A copy, so that the loop holds even if setActive(false) takes constraints out of the
        // list.
        const auto held = a->constraints_;
        for (const auto& c : held) {
            if (inside(c->first_) || inside(c->second_)) c->setActive(false);
        }
    }
}

void View::setWindowRecursively(Window* w) {
    // Calls no hooks: the whole subtree gets its new window first, and notifyDidMoveToWindow runs
    // afterwards.
    window_ = w;
    for (auto& sub : subviews_) sub->setWindowRecursively(w);
}

void View::notifyWillMoveToWindow(Window* w) {
    willMoveToWindow(w);
    // Copied because a hook may change the subviews during the walk.
    for (const auto& sub : std::vector(subviews_)) sub->notifyWillMoveToWindow(w);
}

void View::notifyDidMoveToWindow() {
    didMoveToWindow();
    for (const auto& sub : std::vector(subviews_)) sub->notifyDidMoveToWindow();
}

void View::bringSubviewToFront(const View& view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == &view; });
    if (it == subviews_.end()) return;
    // Moving the pointer out first keeps the view alive across the erase. Reordering runs no hooks
    // and asks for no layout.
    auto keep = std::move(*it);
    subviews_.erase(it);
    subviews_.push_back(std::move(keep));
}

void View::sendSubviewToBack(const View& view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& s) { return s.get() == &view; });
    if (it == subviews_.end()) return;
    auto keep = std::move(*it);
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), std::move(keep));
}

// A view counts as its own descendant. The cycle check in insertSubview and the subtree test in
// deactivateConstraintsCrossing both build on that.
bool View::isDescendant(const View& ancestor) const {
    for (const View* v = this; v; v = v->superview_) {
        if (v == &ancestor) return true;
    }
    return false;
}

View* View::viewWithTag(std::int64_t tag) {
    // Tags start at 0, so searching for 0 stops at the first untagged view, often this one.
    if (tag_ == tag) return this;
    for (auto& sub : subviews_) {
        if (View* found = sub->viewWithTag(tag)) return found;
    }
    return nullptr;
}

View* View::viewWithAccessibilityIdentifier(const std::string& id) {
    if (accessibilityIdentifier_ == id) return this;
    for (auto& sub : subviews_) {
        if (View* found = sub->viewWithAccessibilityIdentifier(id)) return found;
    }
    return nullptr;
}

View* View::rootView() {
    View* v = this;
    while (v->superview_) v = v->superview_;
    return v;
}

void View::willMoveToSuperview(View*) {}
void View::didMoveToSuperview() {}
void View::willMoveToWindow(Window*) {}
void View::didMoveToWindow() {}
void View::didAddSubview(View&) {}
void View::willRemoveSubview(View&) {}

// ---- Layout ---------------------------------------------------------------------------------------------------

LayoutEngine* View::engine() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return v->engine_.get();
}

LayoutEngine& View::ensureEngine() {
    View* root = rootView();
    if (!root->engine_) root->engine_ = std::make_unique<LayoutEngine>(*root);
    return *root->engine_;
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    markDescendantNeedsLayout();
    if (window_) window_->scheduleLayout();
}

void View::markDescendantNeedsLayout() {
    // Stops at the first ancestor already flagged, as those above it were flagged along with it.
    // Repeated requests in a deep tree thus stay short.
    for (View* a = superview_; a && !a->descendantNeedsLayout_; a = a->superview_) a->descendantNeedsLayout_ = true;
}

void View::layoutIfNeeded() {
    View* root = rootView();
    for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
        if (auto* e = root->engine_.get()) {
            e->solveIfNeeded();
            // A root placed by constraints takes its size from them.
            if (!root->translatesMask_) {
                // Only the size is taken; the root keeps its origin. Applying a new size flags the
                // root, so the search below then starts there.
                if (auto r = e->solvedRect(*root); r && r->size != root->bounds().size) {
                    root->applyEngineFrame({root->frame().origin, r->size});
                }
            }
        }
        // Each flagged ancestor replaces the one before, which leaves the outermost. Starting
        // lower would lay out views whose own size may still change.
        View* top = this;
        for (View* v = this; v; v = v->superview_) {
            if (v->needsLayout_) top = v;
        }
        if (!top->needsLayout_ && !top->descendantNeedsLayout_) return;
        top->layoutSubtree();
        // Frames moved: frame-placed views and safe areas may pin differently now.
        if (auto* e = root->engine_.get()) e->geometryChanged();
    }
    // The return above needs a pass that finds nothing to do, so layout has 15 passes to settle;
    // if the sixteenth still lays something out, this line is written. Flags set by then remain
    // for a later call.
    uiLog("layout: " + layoutName() + " did not settle after " + std::to_string(kMaxLayoutPasses) + " passes");
}

void View::layoutSubtree() {
    // Keeps the view alive while its hooks run. Locking the weak pointer yields null for a view
    // not owned by a shared pointer, where shared_from_this would throw.
    auto keep = weak_from_this().lock();
    if (needsLayout_) {
        // Cleared before the hooks, so a setNeedsLayout made during them is kept for the next
        // pass.
        needsLayout_ = false;
        if (viewController_) viewController_->viewWillLayoutSubviews();
        layoutSubviews();
        if (viewController_) viewController_->viewDidLayoutSubviews();
    }
    // Cleared before descending, so requests raised by subviews while they are laid out are not
    // wiped.
    descendantNeedsLayout_ = false;
    for (const auto& sub : std::vector(subviews_)) {
        // An earlier sibling's layout may have moved this one elsewhere; the copied list still
        // holds it.
        if (sub->superview_ != this) continue;
        if (sub->needsLayout_ || sub->descendantNeedsLayout_) sub->layoutSubtree();
    }
}

void View::layoutSubviews() {
    LayoutEngine* e = engine();
    if (!e) return;
    // Solves again, since a hook earlier in the pass may have changed constraints.
    e->solveIfNeeded();
    const Point origin = e->engineOrigin(*this);
    for (const auto& sub : subviews_) {
        if (sub->translatesMask_) continue;
        // Solved rectangles share one coordinate space for the whole tree, so this view's own
        // origin is subtracted: a solved (120, 80) under an origin of (100, 50) becomes (20, 30).
        // A subview without a solution keeps its frame.
        if (auto r = e->solvedRect(*sub)) sub->applyEngineFrame({r->origin - origin, r->size});
    }
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool t) {
    if (t == translatesMask_) return;
    translatesMask_ = t;
    if (auto* e = engine()) e->invalidate();
    setNeedsLayout();
}

void View::subviewContentSizeChanged(View&) {}

void View::invalidateIntrinsicContentSize() {
    if (auto* e = engine()) e->intrinsicContentSizeChanged(*this);
    if (superview_) {
        superview_->subviewContentSizeChanged(*this);
        // The superview places this view, so the layout is asked of it; a root has to ask for its
        // own.
        superview_->setNeedsLayout();
    } else {
        setNeedsLayout();
    }
}

// The comparison serves as the index: 0 for horizontal, 1 for vertical.
double View::contentHuggingPriority(LayoutAxis axis) const { return hugging_[axis == LayoutAxis::vertical]; }

void View::setContentHuggingPriority(double p, LayoutAxis axis) {
    // NaN is handled apart, because its comparisons are all false and std::clamp would let it
    // through.
    p = std::isnan(p) ? layoutPriority::required : std::clamp(p, 1.0, layoutPriority::required);
    hugging_[axis == LayoutAxis::vertical] = p;
    invalidateIntrinsicContentSize();
}

double View::contentCompressionResistancePriority(LayoutAxis axis) const {
    return compression_[axis == LayoutAxis::vertical];
}

void View::setContentCompressionResistancePriority(double p, LayoutAxis axis) {
    p = std::isnan(p) ? layoutPriority::required : std::clamp(p, 1.0, layoutPriority::required);
    compression_[axis == LayoutAxis::vertical] = p;
    invalidateIntrinsicContentSize();
}

Size View::sizeThatFits(Size) const {
    const Size s = intrinsicContentSize();
    // A negative dimension means there is no intrinsic one, and the current size stands in:
    // intrinsic (-1, 20) in bounds of 300 by 40 gives 300 by 20. The proposed size is ignored
    // here.
    return {s.width >= 0 ? s.width : bounds().size.width, s.height >= 0 ? s.height : bounds().size.height};
}

void View::sizeToFit() {
    const Size s = sizeThatFits(bounds().size);
    const Rect f = frame();
    setFrame({f.origin, s});
}

EdgeInsets View::safeAreaInsets() const {
    EdgeInsets extra = additionalSafeAreaInsets_;
    Window* w = window_;
    if (!w) return extra;
    // The window is the root of its own tree and takes its insets whole, with no overlap to work
    // out.
    if (static_cast<const View*>(w) == this) {
        const EdgeInsets base = w->windowSafeAreaInsets();
        return {.top = base.top + extra.top,
                .left = base.left + extra.left,
                .bottom = base.bottom + extra.bottom,
                .right = base.right + extra.right};
    }
    const EdgeInsets base = w->windowSafeAreaInsets();
    const Rect r = convertRectTo(bounds(), nullptr);
    const Rect wb = w->bounds();
    const auto clampInset = [](double v, double limit) { return std::clamp(v, 0.0, std::fmax(limit, 0.0)); };
    // Each side gets the part of the window's inset that reaches into this view. With a top inset
    // of 44, a view starting at 20 gets 24, one starting at 60 gets 0, and one at 0 that is 10
    // high gets 10. The extra insets are added after the clamping, so they apply in full.
    return {.top = clampInset(base.top - (r.minY() - wb.minY()), r.height()) + extra.top,
            .left = clampInset(base.left - (r.minX() - wb.minX()), r.width()) + extra.left,
            .bottom = clampInset(base.bottom - (wb.maxY() - r.maxY()), r.height()) + extra.bottom,
            .right = clampInset(base.right - (wb.maxX() - r.maxX()), r.width()) + extra.right};
}

LayoutGuide& View::safeAreaLayoutGuide() {
    // Made on first use and kept apart from guides_, so layoutGuides() does not list it.
    // addLayoutGuide turns such guides away, which ties each to the view that made it.
    if (!safeAreaGuide_) {
        safeAreaGuide_ = std::make_shared<LayoutGuide>("safeArea");
        safeAreaGuide_->owningView_ = this;
        safeAreaGuide_->safeArea_ = true;
    }
    return *safeAreaGuide_;
}

void View::addLayoutGuide(std::shared_ptr<LayoutGuide> guide) {
    if (!guide || guide->owningView_ == this || guide->safeArea_) return;
    if (guide->owningView_) guide->owningView_->removeLayoutGuide(*guide);
    guide->owningView_ = this;
    guides_.push_back(std::move(guide));
}

void View::removeLayoutGuide(LayoutGuide& guide) {
    auto it = std::find_if(guides_.begin(), guides_.end(), [&](const auto& g) { return g.get() == &guide; });
    if (it == guides_.end()) return;
    // Holds the guide through the erase, which may drop the list's last reference; its constraints
    // are detached while it still has its owner.
    auto keep = *it;
    keep->detachConstraints();
    keep->owningView_ = nullptr;
    guides_.erase(it);
    if (auto* e = engine()) e->invalidate();
}

std::string View::layoutName() const {
    std::string name = typeName();
    // The identifier wins over the tag; a plain view tagged 7 reads "View(tag 7)".
    if (!accessibilityIdentifier_.empty()) return name + "('" + accessibilityIdentifier_ + "')";
    if (tag_ != 0) return name + "(tag " + std::to_string(tag_) + ")";
    return name;
}

// ---- Coordinates ----------------------------------------------------------------------------------------------

namespace {
// The chain from the root down to `v`.
std::vector<const View*> chainFromRoot(const View* v) {
    std::vector<const View*> chain;
    for (; v; v = v->superview()) chain.push_back(v);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

Point toRoot(const View* v, Point p) {
    // Stops at the root without applying the root's own placement, so the result is in the root's
    // coordinates.
    for (; v->superview(); v = v->superview()) p = v->layer().convertToSuperlayer(p);
    return p;
}

Point fromRoot(const View* v, Point p) {
    const auto chain = chainFromRoot(v);
    // Starts at 1 because the point is already in the coordinates of entry 0, the root.
    for (std::size_t i = 1; i < chain.size(); ++i) p = chain[i]->layer().convertFromSuperlayer(p);
    return p;
}

const View* rootOf(const View* v) {
    while (v->superview()) v = v->superview();
    return v;
}
}  // namespace

Point View::convertPointTo(Point p, const View* other) const {
    const Point inRoot = toRoot(this, p);
    if (!other) return inRoot;
    const View* myRoot = rootOf(this);
    const View* otherRoot = rootOf(other);
    if (myRoot == otherRoot) return fromRoot(other, inRoot);
    // Different trees meet in screen coordinates, where each root sits at its frame.
    const Point screen = myRoot->layer().convertToSuperlayer(inRoot);
    // Shared ancestry is not needed here: the point leaves one root through its layer and enters
    // the other the same way.
    return fromRoot(other, otherRoot->layer().convertFromSuperlayer(screen));
}

Point View::convertPointFrom(Point p, const View* other) const {
    if (other) return other->convertPointTo(p, this);
    // With no other view, the point is taken as lying in this tree's root coordinates.
    return fromRoot(this, p);
}

Rect View::convertRectTo(const Rect& r, const View* other) const {
    if (r.isNull()) return r;
    // All four corners are converted because a transform may turn the rectangle; the result is the
    // box around them. A 100 by 50 rectangle under a quarter turn gives 50 by 100.
    const Point c[4] = {convertPointTo({r.minX(), r.minY()}, other), convertPointTo({r.maxX(), r.minY()}, other),
                        convertPointTo({r.minX(), r.maxY()}, other), convertPointTo({r.maxX(), r.maxY()}, other)};
    Rect box = Rect::null();
    for (const Point& q : c) box = box.united({q, Size{0, 0}});
    return box;
}

Rect View::convertRectFrom(const Rect& r, const View* other) const {
    if (r.isNull()) return r;
    const Point c[4] = {convertPointFrom({r.minX(), r.minY()}, other), convertPointFrom({r.maxX(), r.minY()}, other),
                        convertPointFrom({r.minX(), r.maxY()}, other), convertPointFrom({r.maxX(), r.maxY()}, other)};
    Rect box = Rect::null();
    for (const Point& q : c) box = box.united({q, Size{0, 0}});
    return box;
}

// ---- Hit testing and gestures ---------------------------------------------------------------------------------

View* View::hitTest(Point point) {
    if (isHidden() || !userInteractionEnabled_ || alpha() <= 0.01) return nullptr;
    // This also rules out the subviews: a part that sticks out of this view's touch area gets no
    // hits, whether or not the view clips.
    if (!pointInside(point)) return nullptr;
    // Subviews are stored back to front, so the reverse walk tries the front-most first. One that
    // declines lets the point through to those behind it, and finally to this view.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* sub = it->get();
        // A view collapsed by its transform covers no point; the inverse would map every point into it.
        if (!sub->layer().affineTransform().isInvertible()) continue;
        if (View* hit = sub->hitTest(sub->layer().convertFromSuperlayer(point))) return hit;
    }
    return this;
}

bool View::pointInside(Point point) const {
    const EdgeInsets& o = hitAreaOutsets_;
    const Rect b = bounds();
    // Bounds of 20 by 20 with outsets of 12 on each side give a 44 by 44 area starting at (-12,
    // -12).
    const Rect area{b.minX() - o.left, b.minY() - o.top, b.width() + o.left + o.right, b.height() + o.top + o.bottom};
    return area.contains(point);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    if (recognizer->view_ == this) return;
    // A recognizer belongs to one view at a time, so it leaves the old one first; the parameter
    // keeps it alive in between.
    if (recognizer->view_) recognizer->view_->removeGestureRecognizer(*recognizer);
    recognizer->view_ = this;
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer& recognizer) {
    auto it =
        std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& r) { return r.get() == &recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->view_ = nullptr;
    // Comes after view_ is cleared, since this may destroy the recognizer.
    recognizers_.erase(it);
}

bool View::gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }

void View::touchesBegan(const std::vector<Touch*>&) {}
void View::touchesMoved(const std::vector<Touch*>&) {}
void View::touchesEnded(const std::vector<Touch*>&) {}
void View::touchesCancelled(const std::vector<Touch*>&) {}

// ---- Diagnostics ----------------------------------------------------------------------------------------------

std::string View::typeName() const {
    // Gives the name of the object's actual class, so subclasses need no override.
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    // The demangled text is allocated with malloc and is ours to release; freeing null after a
    // failure does nothing.
    std::free(demangled);
    // Drop namespaces, but not the "::" inside template arguments.
    const auto angle = name.find('<');
    // Searches backwards from the first angle bracket, so "app::Box<ui::Label>" becomes
    // "Box<ui::Label>" and not "Label>".
    const auto cut = name.rfind("::", angle == std::string::npos ? std::string::npos : angle);
    if (cut != std::string::npos) name = name.substr(cut + 2);
    return name;
}

}  // namespace qor::platform::ui
