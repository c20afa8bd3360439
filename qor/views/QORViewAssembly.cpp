/*
 * Helpers that ready views for constraint layout and set a constraint's priority in passing. Both
 * add functions turn off autoresizing translation before attaching a view, as constraints made
 * from its mask would compete with the builder's own.
 */
#include "qor/views/QORViewAssembly.h"

#include <utility>

#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/StackView.h"
#include "qor/platform/ui/View.h"

namespace qor {

void addConstrainedSubviews(platform::ui::View& parent,
                            std::initializer_list<std::shared_ptr<platform::ui::View>> children) {
    // Each pointer is dereferenced at once, so null children are not allowed.
    for (const auto& child : children) {
        child->setTranslatesAutoresizingMaskIntoConstraints(false);
        parent.addSubview(child);
    }
}

void addConstrainedArrangedSubviews(platform::ui::StackView& stack,
                                    std::initializer_list<std::shared_ptr<platform::ui::View>> items) {
    for (const auto& item : items) {
        item->setTranslatesAutoresizingMaskIntoConstraints(false);
        stack.addArrangedSubview(item);
    }
}

std::shared_ptr<platform::ui::LayoutConstraint> withPriority(std::shared_ptr<platform::ui::LayoutConstraint> constraint,
                                                             double priority) {
    // Changes the constraint itself and returns the same one, so the call can sit inside a larger
    // expression.
    constraint->setPriority(priority);
    return constraint;
}

}  // namespace qor
