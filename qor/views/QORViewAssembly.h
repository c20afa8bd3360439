// Public: the small steps the SDK's view builders share.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

namespace qor {

namespace platform::ui {
class LayoutConstraint;
class StackView;
class View;
}  // namespace platform::ui

// The small steps the SDK's view builders share. A builder adds each region's views and collects its
// constraints into one list, activated once the whole tree stands: activation order decides which of two
// conflicting constraints breaks, so the list keeps the order the regions are built in.
using QORConstraintList = std::vector<std::shared_ptr<platform::ui::LayoutConstraint>>;

// Adds the children to `parent` in order (the later on top), each placed by constraints.
void addConstrainedSubviews(platform::ui::View& parent,
                            std::initializer_list<std::shared_ptr<platform::ui::View>> children);

// Arranges the items in `stack` in order, each placed by constraints.
void addConstrainedArrangedSubviews(platform::ui::StackView& stack,
                                    std::initializer_list<std::shared_ptr<platform::ui::View>> items);

// The constraint, at the given priority: one that gives way to the required ones.
std::shared_ptr<platform::ui::LayoutConstraint> withPriority(std::shared_ptr<platform::ui::LayoutConstraint> constraint,
                                                             double priority);

}  // namespace qor
