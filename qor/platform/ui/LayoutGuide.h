// Internal: a rectangle in constraint layout that is not a view.
#pragma once

#include <memory>
#include <string>

#include "qor/platform/ui/LayoutItem.h"
#include "qor/platform/ui/Rect.h"

namespace qor::platform::ui {

// A rectangle that takes part in constraint layout without being a view: spacers, and each view's safe area.
class LayoutGuide : public LayoutItem {
public:
    LayoutGuide() = default;
    explicit LayoutGuide(std::string identifier) : identifier_(std::move(identifier)) {}
    ~LayoutGuide() override;

    static std::shared_ptr<LayoutGuide> make(std::string identifier = {}) {
        return std::make_shared<LayoutGuide>(std::move(identifier));
    }

    View* owningView() const { return owningView_; }
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string id) { identifier_ = std::move(id); }
    bool isSafeArea() const { return safeArea_; }

    // The guide's rectangle in its owning view's coordinates, as of the last layout.
    Rect layoutFrame() const;

    View* layoutOwningView() const override { return owningView_; }
    std::string layoutName() const override;

private:
    friend class View;
    View* owningView_ = nullptr;
    bool safeArea_ = false;
    std::string identifier_;
};

}  // namespace qor::platform::ui
