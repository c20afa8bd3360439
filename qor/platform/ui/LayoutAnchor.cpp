/*
 * Turns relations between layout anchors into constraints, and names attributes and relations as
 * text. The comparison methods differ only in the relation, other anchor, multiplier and constant
 * they pass on; LayoutAnchor::make adds the anchor's own item and attribute and calls
 * LayoutConstraint::make. Axis anchors are compared with an anchor of their own type, while
 * dimension anchors also accept a plain number.
 */
#include "qor/platform/ui/LayoutAnchor.h"

#include "qor/platform/ui/LayoutConstraint.h"

namespace qor::platform::ui {

// Returns string literals, so callers have nothing to free. With no default case, compilers that
// check enum switches can report a newly added attribute; the return after the switch covers
// values outside the enum.
const char* toString(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::left: return "left";
        case LayoutAttribute::right: return "right";
        case LayoutAttribute::top: return "top";
        case LayoutAttribute::bottom: return "bottom";
        case LayoutAttribute::leading: return "leading";
        case LayoutAttribute::trailing: return "trailing";
        case LayoutAttribute::width: return "width";
        case LayoutAttribute::height: return "height";
        case LayoutAttribute::centerX: return "centerX";
        case LayoutAttribute::centerY: return "centerY";
        case LayoutAttribute::none: return "none";
    }
    return "none";
}

const char* toString(LayoutRelation r) {
    switch (r) {
        case LayoutRelation::atMost: return "<=";
        case LayoutRelation::equal: return "==";
        case LayoutRelation::atLeast: return ">=";
    }
    return "==";
}

// item_ is dereferenced, so the anchor must have an item by now. A null other means a constraint
// against a constant alone, passed on as a null item with attribute none.
ConstraintRef LayoutAnchor::make(LayoutRelation relation, const LayoutAnchor* other, double multiplier,
                                 double constant) const {
    return LayoutConstraint::make(*item_, attribute_, relation, other ? other->item_ : nullptr,
                                  other ? other->attribute_ : LayoutAttribute::none, multiplier, constant);
}

// The multiplier is fixed at 1 for axis anchors, leaving only the offset c to choose.
ConstraintRef XAxisAnchor::equalTo(const XAxisAnchor& o, double c) const {
    return make(LayoutRelation::equal, &o, 1, c);
}
ConstraintRef XAxisAnchor::atLeast(const XAxisAnchor& o, double c) const {
    return make(LayoutRelation::atLeast, &o, 1, c);
}
ConstraintRef XAxisAnchor::atMost(const XAxisAnchor& o, double c) const {
    return make(LayoutRelation::atMost, &o, 1, c);
}
ConstraintRef YAxisAnchor::equalTo(const YAxisAnchor& o, double c) const {
    return make(LayoutRelation::equal, &o, 1, c);
}
ConstraintRef YAxisAnchor::atLeast(const YAxisAnchor& o, double c) const {
    return make(LayoutRelation::atLeast, &o, 1, c);
}
ConstraintRef YAxisAnchor::atMost(const YAxisAnchor& o, double c) const {
    return make(LayoutRelation::atMost, &o, 1, c);
}

// No second anchor here, so c alone is the size compared with.
ConstraintRef DimensionAnchor::equalTo(double c) const { return make(LayoutRelation::equal, nullptr, 1, c); }
ConstraintRef DimensionAnchor::atLeast(double c) const { return make(LayoutRelation::atLeast, nullptr, 1, c); }
ConstraintRef DimensionAnchor::atMost(double c) const { return make(LayoutRelation::atMost, nullptr, 1, c); }
ConstraintRef DimensionAnchor::equalTo(const DimensionAnchor& o, double c) const {
    return make(LayoutRelation::equal, &o, 1, c);
}
ConstraintRef DimensionAnchor::atLeast(const DimensionAnchor& o, double c) const {
    return make(LayoutRelation::atLeast, &o, 1, c);
}
ConstraintRef DimensionAnchor::atMost(const DimensionAnchor& o, double c) const {
    return make(LayoutRelation::atMost, &o, 1, c);
}
// The one group that sets the multiplier: equalToMultiple(o, 0.5, 8) passes on 0.5 and 8.
ConstraintRef DimensionAnchor::equalToMultiple(const DimensionAnchor& o, double m, double c) const {
    return make(LayoutRelation::equal, &o, m, c);
}
ConstraintRef DimensionAnchor::atLeastMultiple(const DimensionAnchor& o, double m, double c) const {
    return make(LayoutRelation::atLeast, &o, m, c);
}
ConstraintRef DimensionAnchor::atMostMultiple(const DimensionAnchor& o, double m, double c) const {
    return make(LayoutRelation::atMost, &o, m, c);
}

}  // namespace qor::platform::ui
