// Internal: a panel that shows an ad's last log lines for debugging.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qor/platform/ui/View.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

namespace platform::ui {
class Button;
class LayoutConstraint;
class TextView;
}  // namespace platform::ui

// A small panel that shows an ad's last log lines for debugging on a device: hidden until it has lines, then a
// "日志" title bar that expands the text (140 points high) and collapses it again (56 points). Main thread.
class QORAdLogPanelView : public platform::ui::View {
public:
    static constexpr std::size_t maxLines = 5;
    static constexpr double collapsedHeight = 56;
    static constexpr double expandedHeight = 140;

    explicit QORAdLogPanelView(const platform::ui::Rect& frame = {});

    // Keeps the last five lines, shown as they are; an empty list hides the panel.
    void setLines(const std::vector<std::string>& lines);
    void toggle();

    bool isCollapsed() const { return isCollapsed_; }
    bool hasContent() const { return hasContent_; }
    platform::ui::Button& titleButton() const { return *titleButton_; }
    platform::ui::TextView& textView() const { return *textView_; }
    const std::shared_ptr<platform::ui::LayoutConstraint>& heightConstraint() const { return heightConstraint_; }

private:
    std::shared_ptr<platform::ui::Button> titleButton_;
    std::shared_ptr<platform::ui::TextView> textView_;
    std::shared_ptr<platform::ui::LayoutConstraint> heightConstraint_;
    bool isCollapsed_ = true;
    bool hasContent_ = false;
    QORViewLifetime lifetime_;
};

}  // namespace qor
