// Public: something constraints can place.
#pragma once

#include <string>
#include <vector>

#include "qor/platform/ui/LayoutAnchor.h"

namespace qor::platform::ui {

class View;

// Something constraints can place: a view or a layout guide.
class LayoutItem {
public:
    virtual ~LayoutItem();
    LayoutItem(const LayoutItem&) = delete;
    LayoutItem& operator=(const LayoutItem&) = delete;

    XAxisAnchor leadingAnchor() { return {this, LayoutAttribute::leading}; }
    XAxisAnchor trailingAnchor() { return {this, LayoutAttribute::trailing}; }
    XAxisAnchor leftAnchor() { return {this, LayoutAttribute::left}; }
    XAxisAnchor rightAnchor() { return {this, LayoutAttribute::right}; }
    XAxisAnchor centerXAnchor() { return {this, LayoutAttribute::centerX}; }
    YAxisAnchor topAnchor() { return {this, LayoutAttribute::top}; }
    YAxisAnchor bottomAnchor() { return {this, LayoutAttribute::bottom}; }
    YAxisAnchor centerYAnchor() { return {this, LayoutAttribute::centerY}; }
    DimensionAnchor widthAnchor() { return {this, LayoutAttribute::width}; }
    DimensionAnchor heightAnchor() { return {this, LayoutAttribute::height}; }

    // The view itself, or the view a guide belongs to (none for a guide not added to a view).
    virtual View* layoutOwningView() const = 0;
    // How log lines name the item.
    virtual std::string layoutName() const = 0;

protected:
    LayoutItem() = default;
    // Deactivates every constraint naming this item and unlinks them from it.
    void detachConstraints();

private:
    friend class LayoutConstraint;
    std::vector<LayoutConstraint*> namingConstraints_;
};

}  // namespace qor::platform::ui
