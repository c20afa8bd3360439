// Internal: one layout constraint between two items.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "qor/platform/ui/LayoutAnchor.h"

namespace qor::platform::ui {

class View;

namespace layoutPriority {
constexpr double required = 1000;
constexpr double defaultHigh = 750;
constexpr double defaultLow = 250;
constexpr double fittingSize = 50;
}  // namespace layoutPriority

// first.attribute relation second.attribute × multiplier + constant, at a priority from 1 to 1000 (1000 is
// required). Inactive when made. Active constraints are held by the nearest common ancestor of their items'
// views and solved by the layout engine of that view tree; the constant and priority may change at any time.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
    struct Key {};

public:
    static ConstraintRef make(LayoutItem& first, LayoutAttribute firstAttribute, LayoutRelation relation,
                              LayoutItem* second, LayoutAttribute secondAttribute, double multiplier, double constant);
    LayoutConstraint(Key, LayoutItem& first, LayoutAttribute firstAttribute, LayoutRelation relation,
                     LayoutItem* second, LayoutAttribute secondAttribute, double multiplier, double constant);
    ~LayoutConstraint();
    LayoutConstraint(const LayoutConstraint&) = delete;
    LayoutConstraint& operator=(const LayoutConstraint&) = delete;

    // Items are cleared when they go away.
    LayoutItem* firstItem() const { return first_; }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutItem* secondItem() const { return second_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    LayoutRelation relation() const { return relation_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    void setConstant(double c);
    double priority() const { return priority_; }
    // Clamped into 1...1000; NaN counts as required.
    void setPriority(double p);
    bool isActive() const { return installedOn_ != nullptr; }
    // Activating a constraint whose items share no ancestor view logs a line and leaves it inactive.
    void setActive(bool active);
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }
    // The view holding the constraint while it is active.
    View* installedOn() const { return installedOn_; }
    // True while the engine had to leave it out because it conflicts with required constraints.
    bool isBroken() const { return broken_; }

    // "label.width == 0.5 × card.width + 8 @750".
    std::string description() const;

    static void activate(const std::vector<ConstraintRef>& constraints);
    static void activate(std::initializer_list<ConstraintRef> constraints);
    static void deactivate(const std::vector<ConstraintRef>& constraints);
    static void deactivate(std::initializer_list<ConstraintRef> constraints);

private:
    friend class LayoutItem;
    friend class LayoutEngine;
    friend class View;
    void itemGone(LayoutItem* item);
    void uninstall();

    LayoutItem* first_;
    LayoutAttribute firstAttribute_;
    LayoutRelation relation_;
    LayoutItem* second_;
    LayoutAttribute secondAttribute_;
    double multiplier_;
    double constant_;
    double priority_ = layoutPriority::required;
    std::string identifier_;
    View* installedOn_ = nullptr;
    std::uint64_t activationOrder_ = 0;
    bool broken_ = false;
};

}  // namespace qor::platform::ui
