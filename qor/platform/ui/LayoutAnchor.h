// Public: the edges, centres and dimensions constraints are made from.
#pragma once

#include <memory>

namespace qor::platform::ui {

class LayoutItem;
class LayoutConstraint;
using ConstraintRef = std::shared_ptr<LayoutConstraint>;

enum class LayoutAttribute { left, right, top, bottom, leading, trailing, width, height, centerX, centerY, none };
enum class LayoutRelation { atMost, equal, atLeast };

const char* toString(LayoutAttribute a);
const char* toString(LayoutRelation r);

// One edge, centre or dimension of a view or layout guide, from which constraints are made. Anchors are small
// values naming their item; the constraints they make are inactive until activated.
class LayoutAnchor {
public:
    LayoutItem* item() const { return item_; }
    LayoutAttribute attribute() const { return attribute_; }

protected:
    LayoutAnchor(LayoutItem* item, LayoutAttribute attribute) : item_(item), attribute_(attribute) {}
    ConstraintRef make(LayoutRelation relation, const LayoutAnchor* other, double multiplier, double constant) const;

private:
    LayoutItem* item_;
    LayoutAttribute attribute_;
};

// Leading/trailing read left to right: this layer lays out left-to-right text only.
class XAxisAnchor : public LayoutAnchor {
public:
    XAxisAnchor(LayoutItem* item, LayoutAttribute attribute) : LayoutAnchor(item, attribute) {}
    ConstraintRef equalTo(const XAxisAnchor& other, double constant = 0) const;
    ConstraintRef atLeast(const XAxisAnchor& other, double constant = 0) const;
    ConstraintRef atMost(const XAxisAnchor& other, double constant = 0) const;
};

class YAxisAnchor : public LayoutAnchor {
public:
    YAxisAnchor(LayoutItem* item, LayoutAttribute attribute) : LayoutAnchor(item, attribute) {}
    ConstraintRef equalTo(const YAxisAnchor& other, double constant = 0) const;
    ConstraintRef atLeast(const YAxisAnchor& other, double constant = 0) const;
    ConstraintRef atMost(const YAxisAnchor& other, double constant = 0) const;
};

class DimensionAnchor : public LayoutAnchor {
public:
    DimensionAnchor(LayoutItem* item, LayoutAttribute attribute) : LayoutAnchor(item, attribute) {}
    ConstraintRef equalTo(double constant) const;
    ConstraintRef atLeast(double constant) const;
    ConstraintRef atMost(double constant) const;
    ConstraintRef equalTo(const DimensionAnchor& other, double constant = 0) const;
    ConstraintRef atLeast(const DimensionAnchor& other, double constant = 0) const;
    ConstraintRef atMost(const DimensionAnchor& other, double constant = 0) const;
    // this = other × multiplier + constant (and the inequalities).
    ConstraintRef equalToMultiple(const DimensionAnchor& other, double multiplier, double constant = 0) const;
    ConstraintRef atLeastMultiple(const DimensionAnchor& other, double multiplier, double constant = 0) const;
    ConstraintRef atMostMultiple(const DimensionAnchor& other, double multiplier, double constant = 0) const;
};

}  // namespace qor::platform::ui
