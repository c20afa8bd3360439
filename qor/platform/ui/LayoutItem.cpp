#include "qor/platform/ui/LayoutItem.h"

#include "qor/platform/ui/LayoutConstraint.h"

namespace qor::platform::ui {

LayoutItem::~LayoutItem() { detachConstraints(); }

void LayoutItem::detachConstraints() {
    // Deactivating may release a constraint, which unlinks itself from this list: work on a copy and keep
    // each constraint alive while it is handled.
    const auto naming = namingConstraints_;
    for (LayoutConstraint* c : naming) {
        auto keep = c->weak_from_this().lock();
        if (!keep) continue;
        keep->itemGone(this);
    }
    namingConstraints_.clear();
}

}  // namespace qor::platform::ui
