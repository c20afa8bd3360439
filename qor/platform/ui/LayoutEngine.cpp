/*
 * Keeps a linear solver in step with one view tree and hands solved rectangles back to it. The
 * first solve, and the next one after invalidate, rebuilds from the tree: item records, then pins,
 * then user constraints by age. While a rebuild is pending, notices about constraints and content
 * sizes leave the solver alone, since the rebuild reads the current state anyway. Otherwise
 * changes go in one at a time and set dirty_. solveIfNeeded runs whatever is outstanding in the
 * order rebuild, pins, values, and stores the rectangles that solvedRect and engineOrigin read.
 */
#include "qor/platform/ui/LayoutEngine.h"

#include <algorithm>
#include <cmath>

#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/LayoutGuide.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

using layout::Constraint;
using layout::Expression;
using layout::Relation;

// Solver state of one item. pins and intrinsic hold just the constraints the solver accepted, so
// that these can be removed later, while pinTarget remembers what the pins were last built from,
// even if some were refused.
struct LayoutEngine::Record {
    LayoutItem* item = nullptr;
    View* view = nullptr;
    LayoutGuide* guide = nullptr;
    layout::Variable x, y, w, h;
    Rect solved;
    bool hasSolved = false;
    std::vector<Constraint> pins;
    std::optional<PinTarget> pinTarget;
    std::vector<Constraint> intrinsic;
};

namespace {
// Solutions carry rounding noise from the simplex; frames are kept on a fine grid so that 32 stays 32.
double snap(double v) {
    if (!std::isfinite(v)) return 0;
    // Rounds to millionths, so 31.99999999 becomes 32.
    const double s = std::round(v * 1e6) / 1e6;
    return s == 0 ? 0 : s;  // no negative zero
}

Relation toSolver(LayoutRelation r) {
    switch (r) {
        case LayoutRelation::atMost: return Relation::lessOrEqual;
        case LayoutRelation::equal: return Relation::equal;
        case LayoutRelation::atLeast: return Relation::greaterOrEqual;
    }
    return Relation::equal;
}

// A negative dimension means no content size on that axis; one usable axis is enough.
bool hasIntrinsicSize(const View& v) {
    const Size s = v.intrinsicContentSize();
    return s.width >= 0 || s.height >= 0;
}

// Top-left corner in the superview, worked back from centre and anchor point and leaving any
// transform out. A centre x of 100, width 40 and anchor 0.5 give 80.
Point untransformedOrigin(const View& v) {
    const Rect b = v.bounds();
    const Point anchor = v.layer().anchorPoint();
    return {v.center().x - anchor.x * b.size.width, v.center().y - anchor.y * b.size.height};
}
}  // namespace

LayoutEngine::LayoutEngine(View& root) : root_(root) {}
LayoutEngine::~LayoutEngine() = default;

// Nothing is dropped yet: the old records stay until the next solve, but solvedRect already stops
// reporting them.
void LayoutEngine::invalidate() {
    needsRebuild_ = true;
    root_.setNeedsLayout();
}

LayoutEngine::Record* LayoutEngine::find(const LayoutItem* item) const {
    auto it = records_.find(item);
    return it == records_.end() ? nullptr : it->second.get();
}

// The reference outlives growth of the map because records sit behind unique_ptr; order_ and
// PinTarget::anchor depend on that too.
LayoutEngine::Record& LayoutEngine::ensureRecord(LayoutItem& item) {
    if (Record* r = find(&item)) return *r;
    auto owned = std::make_unique<Record>();
    Record& r = *owned;
    r.item = &item;
    r.view = dynamic_cast<View*>(&item);
    r.guide = dynamic_cast<LayoutGuide*>(&item);
    records_.emplace(&item, std::move(owned));
    order_.push_back(&r);
    addIntrinsic(r);
    // Besides needing pins itself, a new record can become the nearest anchor for views below it,
    // so existing pins must be checked again.
    pinsDirty_ = true;
    dirty_ = true;
    return r;
}

bool LayoutEngine::addSolverConstraint(const Constraint& c) {
    auto result = solver_.addConstraint(c);
    dirty_ = true;
    return result.has_value();
}

void LayoutEngine::addIntrinsic(Record& r) {
    // A view placed by its frame has its size pinned, so its content size gets no say.
    if (!r.view || r.view->translatesMask_) return;
    const Size s = r.view->intrinsicContentSize();
    const double values[2] = {s.width, s.height};
    const layout::Variable vars[2] = {r.w, r.h};
    for (int axis = 0; axis < 2; ++axis) {
        // Written as a negated comparison so that NaN is skipped together with negative sizes.
        if (!(values[axis] >= 0) || !std::isfinite(values[axis])) continue;
        // For a content width of 80, hug asks for w <= 80 and resist for w >= 80. Each has its own
        // priority, so stretching and squeezing can be weighted differently.
        const Constraint hug(Expression(vars[axis]), Relation::lessOrEqual, Expression(values[axis]),
                             r.view->hugging_[axis]);
        const Constraint resist(Expression(vars[axis]), Relation::greaterOrEqual, Expression(values[axis]),
                                r.view->compression_[axis]);
        for (const Constraint& c : {hug, resist}) {
            if (addSolverConstraint(c)) {
                r.intrinsic.push_back(c);
            } else {
                uiLog("layout: the content size of " + r.view->layoutName() +
                      " conflicts with required constraints; it is ignored");
            }
        }
    }
}

void LayoutEngine::removeIntrinsic(Record& r) {
    for (const Constraint& c : r.intrinsic) (void)solver_.removeConstraint(c);
    if (!r.intrinsic.empty()) dirty_ = true;
    r.intrinsic.clear();
}

// Pins go to safe-area guides that have a view, to the root and to views placed by their frame.
// Other items get their position from user constraints.
bool LayoutEngine::needsPins(const Record& r) const {
    if (r.guide) return r.guide->isSafeArea() && r.guide->owningView();
    return r.view && (r.view == &root_ || r.view->translatesMask_);
}

LayoutEngine::PinTarget LayoutEngine::pinTargetFor(const Record& r) const {
    PinTarget pin;
    if (r.guide) {
        View* owner = r.guide->owningView();
        // Found because syncPins gives the owners of safe-area guides a record before it asks for
        // targets; applyPins dereferences this anchor without a check.
        pin.anchor = find(owner);
        pin.insets = owner->safeAreaInsets();
        return pin;
    }
    View* v = r.view;
    // The root is the origin of the coordinate space, so it stays at 0,0. Its size is fixed only
    // if its frame places it; otherwise constraints decide.
    if (v == &root_) {
        if (v->translatesMask_) pin.size = v->bounds().size;
        return pin;
    }
    Point offset = untransformedOrigin(*v);
    View* p = v->superview_;
    // Ancestors without a record have no variables to refer to, so their offsets are added up
    // instead. A view at x 10 inside an unrecorded view at x 20 is pinned 30 from the anchor.
    while (p && p != &root_ && !find(p)) {
        offset = offset + untransformedOrigin(*p);
        p = p->superview_;
    }
    // The root may lack a record as well; the anchor is then null and the offset counts from 0,0.
    pin.anchor = p ? find(p) : nullptr;
    pin.offset = offset;
    pin.size = v->bounds().size;
    return pin;
}

void LayoutEngine::applyPins(Record& r, const PinTarget& pin) {
    // The old pins must leave first, or a moved view would be held to two positions at once.
    for (const Constraint& c : r.pins) (void)solver_.removeConstraint(c);
    r.pins.clear();
    // Stored before the outcome is known, so a refused pin is not tried and logged again on each
    // sync, only when its target changes.
    r.pinTarget = pin;
    dirty_ = true;
    std::vector<Constraint> pins;
    if (r.guide) {
        const Record& o = *pin.anchor;
        const EdgeInsets& in = pin.insets;
        pins.emplace_back(Expression(r.x), Relation::equal, o.x + in.left);
        pins.emplace_back(Expression(r.y), Relation::equal, o.y + in.top);
        // An owner 400 wide with insets of 10 and 20 leaves 370.
        pins.emplace_back(Expression(r.w), Relation::equal, o.w - (in.left + in.right));
        pins.emplace_back(Expression(r.h), Relation::equal, o.h - (in.top + in.bottom));
    } else {
        if (pin.anchor) {
            pins.emplace_back(Expression(r.x), Relation::equal, pin.anchor->x + pin.offset.x);
            pins.emplace_back(Expression(r.y), Relation::equal, pin.anchor->y + pin.offset.y);
        } else {
            pins.emplace_back(Expression(r.x), Relation::equal, Expression(pin.offset.x));
            pins.emplace_back(Expression(r.y), Relation::equal, Expression(pin.offset.y));
        }
        if (pin.size) {
            pins.emplace_back(Expression(r.w), Relation::equal, Expression(pin.size->width));
            pins.emplace_back(Expression(r.h), Relation::equal, Expression(pin.size->height));
        }
    }
    bool failed = false;
    for (const Constraint& c : pins) {
        if (addSolverConstraint(c)) {
            r.pins.push_back(c);
        } else {
            failed = true;
        }
    }
    if (failed) {
        uiLog("layout: " + r.item->layoutName() +
              (r.guide ? " cannot follow its view's safe area" : " cannot keep its frame") +
              ": it conflicts with required constraints");
    }
}

void LayoutEngine::syncPins() {
    bool moved = false;
    // Safe-area guides are placed relative to their view, which therefore needs variables too.
    for (std::size_t i = 0; i < order_.size(); ++i) {
        // ensureRecord appends to order_ during this loop, which could invalidate an iterator; an
        // index stays usable.
        Record* r = order_[i];
        if (r->guide && r->guide->isSafeArea() && r->guide->owningView()) ensureRecord(*r->guide->owningView());
    }
    for (std::size_t i = 0; i < order_.size(); ++i) {
        Record& r = *order_[i];
        // An item can stop needing pins, for instance when its view is no longer placed by its
        // frame. Pins left behind would fight its constraints.
        if (!needsPins(r)) {
            if (!r.pins.empty()) {
                for (const Constraint& c : r.pins) (void)solver_.removeConstraint(c);
                r.pins.clear();
                r.pinTarget.reset();
                dirty_ = true;
            }
            continue;
        }
        const PinTarget pin = pinTargetFor(r);
        // An unchanged target leaves the solver alone, so a geometry notice that moved nothing
        // costs just the comparison.
        if (!r.pinTarget || !(*r.pinTarget == pin)) {
            applyPins(r, pin);
            moved = true;
        }
    }
    pinsDirty_ = false;
    // Pins with new values may make room for constraints refused earlier.
    if (moved) retryBroken();
}

// Only x, y, width and height are variables; the other edges and centres are sums of them. With x
// 10 and width 30, right is 40 and centerX is 25.
Expression LayoutEngine::attributeExpression(const Record& r, LayoutAttribute a) const {
    switch (a) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading: return Expression(r.x);
        case LayoutAttribute::right:
        case LayoutAttribute::trailing: return r.x + r.w;
        case LayoutAttribute::top: return Expression(r.y);
        case LayoutAttribute::bottom: return r.y + r.h;
        case LayoutAttribute::width: return Expression(r.w);
        case LayoutAttribute::height: return Expression(r.h);
        case LayoutAttribute::centerX: return r.x + 0.5 * r.w;
        case LayoutAttribute::centerY: return r.y + 0.5 * r.h;
        case LayoutAttribute::none: return Expression(0.0);
    }
    return Expression(0.0);
}

void LayoutEngine::addUserConstraint(LayoutConstraint& c) {
    // The added_ test keeps a constraint from entering the solver twice.
    if (!c.first_ || added_.count(&c)) return;
    Record& a = ensureRecord(*c.first_);
    Record* b = c.second_ ? &ensureRecord(*c.second_) : nullptr;
    // New items are pinned before the constraint goes in, so a conflict is the constraint's, not the pin's.
    if (pinsDirty_) syncPins();
    // For "label.width == 0.5 × card.width + 8" the left side is the label's w and the right side
    // 0.5 times the card's w plus 8, so a card of 200 asks for 108.
    const Expression lhs = attributeExpression(a, c.firstAttribute_);
    const Expression rhs =
        b ? attributeExpression(*b, c.secondAttribute_) * c.multiplier_ + c.constant_ : Expression(c.constant_);
    const Constraint sc(lhs, toSolver(c.relation_), rhs, c.priority_);
    if (addSolverConstraint(sc)) {
        added_.emplace(&c, sc);
        c.broken_ = false;
        return;
    }
    // A refused constraint stays active and installed on its view; it waits in broken_ for the
    // next retry.
    c.broken_ = true;
    if (std::find(broken_.begin(), broken_.end(), &c) == broken_.end()) broken_.push_back(&c);
    std::string views = a.item->layoutOwningView() ? a.item->layoutOwningView()->layoutName() : a.item->layoutName();
    if (b && b->item->layoutOwningView() && b->item->layoutOwningView() != a.item->layoutOwningView()) {
        views += ", " + b->item->layoutOwningView()->layoutName();
    }
    uiLog("layout: unsatisfiable constraint " + c.description() +
          " conflicts with required constraints and is broken (views: " + views + ")");
}

// Handles both states: a broken constraint is listed in broken_ and not in added_, so for it the
// method returns before touching the solver.
void LayoutEngine::removeUserConstraint(LayoutConstraint& c) {
    c.broken_ = false;
    broken_.erase(std::remove(broken_.begin(), broken_.end(), &c), broken_.end());
    auto it = added_.find(&c);
    if (it == added_.end()) return;
    (void)solver_.removeConstraint(it->second);
    added_.erase(it);
    dirty_ = true;
}

void LayoutEngine::retryBroken() {
    if (broken_.empty()) return;
    // Moved out first, because the loop puts constraints that still fail back into broken_.
    auto waiting = std::move(broken_);
    broken_.clear();
    // broken_ is not kept in age order, as constraintChanged appends to its end, so it is sorted
    // before older constraints get first choice.
    std::sort(waiting.begin(), waiting.end(), [](const LayoutConstraint* a, const LayoutConstraint* b) {
        return a->activationOrder_ < b->activationOrder_;
    });
    for (LayoutConstraint* c : waiting) {
        auto it = added_.find(c);
        if (it != added_.end()) continue;
        // Quietly: a constraint that still does not fit stays broken without a second log line.
        Record* a = c->first_ ? find(c->first_) : nullptr;
        Record* b = c->second_ ? find(c->second_) : nullptr;
        // Records are looked up here, not created, since a new one would need its pins first. A
        // constraint without them keeps waiting.
        if (!a || (c->second_ && !b)) {
            broken_.push_back(c);
            continue;
        }
        const Expression lhs = attributeExpression(*a, c->firstAttribute_);
        const Expression rhs =
            b ? attributeExpression(*b, c->secondAttribute_) * c->multiplier_ + c->constant_ : Expression(c->constant_);
        const Constraint sc(lhs, toSolver(c->relation_), rhs, c->priority_);
        if (addSolverConstraint(sc)) {
            added_.emplace(c, sc);
            c->broken_ = false;
        } else {
            broken_.push_back(c);
        }
    }
}

void LayoutEngine::constraintActivated(LayoutConstraint& c) {
    if (needsRebuild_) return;
    addUserConstraint(c);
}

void LayoutEngine::constraintDeactivated(LayoutConstraint& c) {
    if (needsRebuild_) {
        c.broken_ = false;
        return;
    }
    removeUserConstraint(c);
    // The room left by the removed constraint may let a broken one in.
    retryBroken();
}

// A change is a removal followed by a fresh attempt with the new values.
void LayoutEngine::constraintChanged(LayoutConstraint& c) {
    if (needsRebuild_) return;
    const bool wasBroken = c.broken_;
    removeUserConstraint(c);
    // A constraint that stays broken after the change does not log again.
    if (wasBroken) {
        // removeUserConstraint has just cleared the flag and the list entry. Both are restored so
        // that the retry takes this constraint in its turn by age.
        broken_.push_back(&c);
        c.broken_ = true;
        retryBroken();
    } else {
        addUserConstraint(c);
        retryBroken();
    }
}

void LayoutEngine::intrinsicContentSizeChanged(View& v) {
    if (needsRebuild_) return;
    if (Record* r = find(&v)) {
        // The old pair goes before the new size is added, otherwise both sizes would pull on the
        // view. A view now placed by its frame gets no new pair.
        removeIntrinsic(*r);
        addIntrinsic(*r);
        return;
    }
    // A view that had no content size until now may have no variables yet; creating the record
    // adds the size constraints too.
    if (!v.translatesMask_ && hasIntrinsicSize(v)) ensureRecord(v);
}

void LayoutEngine::rebuild() {
    solver_.reset();
    records_.clear();
    // order_ points into records_, so the two are emptied together.
    order_.clear();
    added_.clear();
    broken_.clear();
    needsRebuild_ = false;

    std::vector<LayoutConstraint*> constraints;
    std::vector<View*> stack{&root_};
    while (!stack.empty()) {
        View* v = stack.back();
        stack.pop_back();
        for (const auto& c : v->constraints_) {
            c->broken_ = false;
            constraints.push_back(c.get());
        }
        if (!v->translatesMask_ && hasIntrinsicSize(*v)) ensureRecord(*v);
        // Pushed in reverse so that the stack yields subviews front to back, each followed by its
        // own subtree.
        for (auto it = v->subviews_.rbegin(); it != v->subviews_.rend(); ++it) stack.push_back(it->get());
    }
    // Activation order decides which of two conflicting constraints breaks: the later one, as it would have
    // been when added one by one.
    std::sort(constraints.begin(), constraints.end(), [](const LayoutConstraint* a, const LayoutConstraint* b) {
        return a->activationOrder_ < b->activationOrder_;
    });
    for (LayoutConstraint* c : constraints) {
        // Each named item gets its record before the pins are set, so anchors are settled and the
        // pins are in the solver ahead of the first user constraint.
        if (c->first_) ensureRecord(*c->first_);
        if (c->second_) ensureRecord(*c->second_);
    }
    syncPins();
    for (LayoutConstraint* c : constraints) addUserConstraint(*c);
    dirty_ = true;
}

void LayoutEngine::solveIfNeeded() {
    if (needsRebuild_) rebuild();
    if (pinsDirty_) syncPins();
    if (!dirty_) return;
    dirty_ = false;
    solver_.updateVariables();
    for (Record* r : order_) {
        const Rect s{snap(r->x.value()), snap(r->y.value()), snap(r->w.value()), snap(r->h.value())};
        // Items that did not move request no layout, so repeated solves come to rest. The rounding
        // in snap keeps solver noise from counting as movement.
        if (r->hasSolved && s == r->solved) continue;
        r->solved = s;
        r->hasSolved = true;
        if (r->view) {
            // A superview places its subviews, so it is the one to lay out again; the root has
            // none and marks itself.
            if (r->view->superview_) {
                r->view->superview_->setNeedsLayout();
            } else {
                r->view->setNeedsLayout();
            }
        } else if (r->guide && r->guide->owningView()) {
            r->guide->owningView()->setNeedsLayout();
        }
    }
}

// Empty while a rebuild is pending and for items not yet solved. If just pins or values are
// outstanding, the rectangle of the last solve is returned.
std::optional<Rect> LayoutEngine::solvedRect(const LayoutItem& item) const {
    if (needsRebuild_) return std::nullopt;
    const Record* r = find(&item);
    if (!r || !r->hasSolved) return std::nullopt;
    return r->solved;
}

Point LayoutEngine::engineOrigin(const View& v) const {
    if (!needsRebuild_) {
        if (const Record* r = find(&v); r && r->hasSolved) return r->solved.origin;
    }
    if (&v == &root_ || !v.superview_) return {0, 0};
    // An unsolved view adds its own offset to its superview's origin, climbing until a solved
    // ancestor or the root at 0,0. An offset of 20 in a superview solved at 100 gives 120.
    return engineOrigin(*v.superview_) + untransformedOrigin(v);
}

}  // namespace qor::platform::ui
