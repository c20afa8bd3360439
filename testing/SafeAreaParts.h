// Internal: the controls and texts of a full-screen ad outside the safe area.
#pragma once

#include <string>
#include <vector>

#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Rect.h"
#include "qor/platform/ui/View.h"

// What a full-screen ad shows the user that has to stay clear of the status bar and the home indicator: its
// controls (buttons, switches) and its texts (titles, badges, countdowns). Pictures and videos may run to the edges.

namespace qor::testkit {

// The visible controls and texts under `root` whose frame in the window leaves `safe` (window coordinates), each
// named by its accessibility identifier (or its text) and its frame. Hidden, transparent and empty views and what
// they hold do not count; a control counts as a whole, its title with it.
inline std::vector<std::string> partsOutsideSafeArea(const platform::ui::View& root, const platform::ui::Rect& safe) {
    std::vector<std::string> outside;
    const auto visit = [&](const auto& self, const platform::ui::View& view) -> void {
        if (view.isHidden() || view.alpha() <= 0.01) return;
        const auto* label = dynamic_cast<const platform::ui::Label*>(&view);
        const bool control = dynamic_cast<const platform::ui::Control*>(&view) != nullptr;
        if (control || (label && !label->text().empty())) {
            const platform::ui::Rect frame = view.convertRectTo(view.bounds(), nullptr);
            if (frame.width() > 0 && frame.height() > 0 && !safe.contains(frame)) {
                const std::string name = !view.accessibilityIdentifier().empty() ? view.accessibilityIdentifier()
                                         : label                                 ? "\"" + label->text() + "\""
                                                                                 : view.typeName();
                outside.push_back(name + " at y " + std::to_string(frame.minY()) + "..." +
                                  std::to_string(frame.maxY()) + ", x " + std::to_string(frame.minX()) + "..." +
                                  std::to_string(frame.maxX()));
            }
            if (control) return;
        }
        for (const auto& child : view.subviews()) self(self, *child);
    };
    visit(visit, root);
    return outside;
}

}  // namespace qor::testkit
