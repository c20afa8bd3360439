/*
 * Creates constraints between layout items and moves them between inactive and active.
 * Construction registers the constraint with each item it names, and destruction takes it off
 * those lists again. Activation finds the nearest view above both items, stores a shared reference
 * there and then tells the engine; deactivation goes the other way, engine first. A new constant
 * or priority reaches the engine only while the constraint is installed.
 */
#include "qor/platform/ui/LayoutConstraint.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "qor/platform/ui/LayoutEngine.h"
#include "qor/platform/ui/LayoutItem.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

namespace {
// Numbers start at 1. Activating a constraint again draws a new number, which puts it behind the
// older ones when the engine sorts by age.
std::uint64_t nextActivationOrder() {
    static std::uint64_t counter = 0;  // main thread only
    return ++counter;
}

// std::clamp would hand NaN back, as its comparisons with NaN are false, so NaN is caught first.
// Otherwise 0 becomes 1 and 1500 becomes 1000.
double clampPriority(double p) {
    if (std::isnan(p)) return layoutPriority::required;
    return std::clamp(p, 1.0, layoutPriority::required);
}

void unlink(LayoutItem* item, LayoutConstraint* c, std::vector<LayoutConstraint*>& list) {
    (void)item;
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

// Climbs from a to the first view that is b or has b below it: the parent for two siblings, the
// view itself when a equals b, null for separate trees. b must not be null.
View* commonAncestor(View* a, View* b) {
    for (View* x = a; x; x = x->superview()) {
        if (x == b || b->isDescendant(*x)) return x;
    }
    return nullptr;
}
}  // namespace

ConstraintRef LayoutConstraint::make(LayoutItem& first, LayoutAttribute firstAttribute, LayoutRelation relation,
                                     LayoutItem* second, LayoutAttribute secondAttribute, double multiplier,
                                     double constant) {
    // make_shared needs a public constructor; the private Key in its signature steers creation
    // through here. A shared owner is required because setActive and uninstall call
    // shared_from_this.
    return std::make_shared<LayoutConstraint>(Key{}, first, firstAttribute, relation, second, secondAttribute,
                                              multiplier, constant);
}

// Without a second item the second attribute is forced to none. That is how a constant-only
// constraint differs from one whose second item has gone, which keeps its attribute while second_
// is null.
LayoutConstraint::LayoutConstraint(Key, LayoutItem& first, LayoutAttribute firstAttribute, LayoutRelation relation,
                                   LayoutItem* second, LayoutAttribute secondAttribute, double multiplier,
                                   double constant)
    : first_(&first),
      firstAttribute_(firstAttribute),
      relation_(relation),
      second_(second),
      secondAttribute_(second ? secondAttribute : LayoutAttribute::none),
      multiplier_(multiplier),
      constant_(constant) {
    first_->namingConstraints_.push_back(this);
    // An item related to itself, such as its width to its height, is listed once; the destructor
    // tests the same condition.
    if (second_ && second_ != first_) second_->namingConstraints_.push_back(this);
}

LayoutConstraint::~LayoutConstraint() {
    if (first_) unlink(first_, this, first_->namingConstraints_);
    if (second_ && second_ != first_) unlink(second_, this, second_->namingConstraints_);
}

void LayoutConstraint::setConstant(double c) {
    if (c == constant_) return;
    constant_ = c;
    if (!installedOn_) return;
    if (auto* engine = installedOn_->rootView()->engine()) engine->constraintChanged(*this);
    installedOn_->setNeedsLayout();
}

void LayoutConstraint::setPriority(double p) {
    // Clamping comes before the comparison, so asking for 2000 on a required constraint counts as
    // no change.
    p = clampPriority(p);
    if (p == priority_) return;
    priority_ = p;
    if (!installedOn_) return;
    if (auto* engine = installedOn_->rootView()->engine()) engine->constraintChanged(*this);
    installedOn_->setNeedsLayout();
}

void LayoutConstraint::setActive(bool active) {
    if (active == isActive()) return;
    if (!active) {
        uninstall();
        return;
    }
    // Without the item it named, the constraint would pin to its bare constant.
    if (!first_ || (secondAttribute_ != LayoutAttribute::none && !second_)) {
        uiLog("layout: cannot activate " + description() + ": an item it names is gone");
        return;
    }
    View* a = first_ ? first_->layoutOwningView() : nullptr;
    // With no second item, both sides use the first item's view, which then holds the constraint
    // itself.
    View* b = second_ ? second_->layoutOwningView() : a;
    View* common = (a && b) ? commonAncestor(a, b) : nullptr;
    if (!common) {
        uiLog("layout: cannot activate " + description() + ": its items are not in one view tree");
        return;
    }
    installedOn_ = common;
    // Needed before the engine call, because the engine sorts by this number when it retries
    // broken constraints.
    activationOrder_ = nextActivationOrder();
    common->constraints_.push_back(shared_from_this());
    // A newly made engine still awaits its first rebuild and adds nothing here; that rebuild finds
    // the constraint in the view's list, filled just above.
    common->ensureEngine().constraintActivated(*this);
    common->setNeedsLayout();
}

void LayoutConstraint::uninstall() {
    View* holder = installedOn_;
    if (!holder) return;
    // The holder's list may have the last reference, and the erase below would then destroy this
    // object in the middle of the method.
    auto keep = shared_from_this();
    if (auto* engine = holder->rootView()->engine()) engine->constraintDeactivated(*this);
    installedOn_ = nullptr;
    broken_ = false;
    auto& list = holder->constraints_;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& c) { return c.get() == this; }), list.end());
    holder->setNeedsLayout();
}

void LayoutConstraint::itemGone(LayoutItem* item) {
    uninstall();
    if (first_ == item) first_ = nullptr;
    if (second_ == item) second_ = nullptr;
}

std::string LayoutConstraint::description() const {
    std::ostringstream os;
    os << (first_ ? first_->layoutName() : std::string("(gone)")) << "." << toString(firstAttribute_) << " "
       << toString(relation_) << " ";
    if (secondAttribute_ != LayoutAttribute::none) {
        // A multiplier of 1 and a constant of 0 are left out, and a constant of -8 prints as " -
        // 8".
        if (multiplier_ != 1) os << multiplier_ << " x ";
        os << (second_ ? second_->layoutName() : std::string("(gone)")) << "." << toString(secondAttribute_);
        if (constant_ > 0) os << " + " << constant_;
        if (constant_ < 0) os << " - " << -constant_;
    } else {
        os << constant_;
    }
    if (priority_ < layoutPriority::required) os << " @" << priority_;
    if (!identifier_.empty()) os << " '" << identifier_ << "'";
    return os.str();
}

// List order sets the activation numbers, so of two conflicting entries the earlier is tried
// first. Null entries are skipped.
void LayoutConstraint::activate(const std::vector<ConstraintRef>& constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(true);
    }
}
void LayoutConstraint::activate(std::initializer_list<ConstraintRef> constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(true);
    }
}
void LayoutConstraint::deactivate(const std::vector<ConstraintRef>& constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(false);
    }
}
void LayoutConstraint::deactivate(std::initializer_list<ConstraintRef> constraints) {
    for (const auto& c : constraints) {
        if (c) c->setActive(false);
    }
}

}  // namespace qor::platform::ui
