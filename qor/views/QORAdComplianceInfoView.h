// Internal: the disclosure rows of an advertised app.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/platform/ui/View.h"
#include "qor/views/QORViewLifetime.h"

namespace qor {

struct Bid;
class QORAdImageView;

namespace platform::ui {
class Button;
class Label;
class StackView;
}  // namespace platform::ui

// The disclosure rows of an advertised app: who promotes it, its name and icon, version, size, functions,
// permissions and privacy policy, and a "隐私/详情" entry that calls the owner back. Every row hides when it has
// nothing to show, and the view hides when all do; its height follows its visible rows. Main thread.
class QORAdComplianceInfoView : public platform::ui::View {
public:
    explicit QORAdComplianceInfoView(const platform::ui::Rect& frame = {});

    // Fills the rows from the bid's app record. Compact form puts the whole summary on the first row; with
    // `inlineSummary` that row itself becomes the tap target instead of the entry button. `callToAction` is not
    // shown.
    void bind(const Bid& bid, const std::string& callToAction, bool compact, bool inlineSummary);
    // Clears the texts and the icon (a load still running is not withdrawn) and hides the view.
    void prepareForReuse();

    // Called when the entry, or the inline summary, is tapped.
    std::function<void()> onTapAction;
    void onTapActionButton();

    bool usesInlineSummary() const { return usesInlineSummary_; }
    platform::ui::Label& sponsorLabel() const { return *sponsorLabel_; }
    QORAdImageView& appIconView() const { return *appIconView_; }
    platform::ui::Label& appNameLabel() const { return *appNameLabel_; }
    platform::ui::Label& ctaHintLabel() const { return *ctaHintLabel_; }
    platform::ui::Button& actionButton() const { return *actionButton_; }
    platform::ui::Label& noteLabel() const { return *noteLabel_; }
    platform::ui::StackView& appRow() const { return *appRow_; }

    // "1023B", "1.0KB", "1.5MB"; none for a size of 0 or less.
    static std::optional<std::string> sizeText(std::optional<std::int64_t> bytes);

private:
    bool usesInlineSummary_ = false;
    std::shared_ptr<platform::ui::Label> sponsorLabel_;
    std::shared_ptr<QORAdImageView> appIconView_;
    std::shared_ptr<platform::ui::Label> appNameLabel_;
    std::shared_ptr<platform::ui::Label> ctaHintLabel_;
    std::shared_ptr<platform::ui::Button> actionButton_;
    std::shared_ptr<platform::ui::Label> noteLabel_;
    std::shared_ptr<platform::ui::StackView> stackView_;
    std::shared_ptr<platform::ui::StackView> appRow_;
    QORViewLifetime lifetime_;
};

}  // namespace qor
