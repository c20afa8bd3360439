/*
 * Builds a fixed vertical stack of rows once and refills it from a bid's app record on each bind.
 * Binding trims the text fields and treats blank ones as absent, then writes the same widgets in
 * one of two ways: a single summary line, or separate rows for promoter, app, entry and notes.
 * Both branches set the texts and hidden flags of the rows again, so a rebind does not depend on
 * what the last bid showed. Taps on the entry button and on the inline summary meet in one handler
 * that calls the owner's hook.
 */
#include "qor/views/QORAdComplianceInfoView.h"

#include <vector>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/LayoutConstraint.h"
#include "qor/platform/ui/StackView.h"
#include "qor/platform/ui/TapGestureRecognizer.h"
#include "qor/response/AdResponse.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

using namespace platform::ui;

namespace {

using platform::text::trimmedNonEmpty;

constexpr const char* kEntryTitle = "隐私/详情";

// An empty list gives none rather than an empty string, so one value can decide both a row's text
// and whether the row is hidden.
std::optional<std::string> joinedOrNone(const std::vector<std::string>& parts, std::string_view separator) {
    if (parts.empty()) return std::nullopt;
    return platform::text::joined(parts, separator);
}

std::shared_ptr<Label> captionLabel(int lines) {
    auto label = std::make_shared<Label>();
    label->setFont(Font::system(11));
    label->setTextColor(QORAdUIStyle::captionTextColor());
    label->setNumberOfLines(lines);
    return label;
}

}  // namespace

// Both tap handlers go through `lifetime_.guard`, which passes them the view as an argument; the
// lambdas capture nothing themselves.
QORAdComplianceInfoView::QORAdComplianceInfoView(const Rect& frame)
    : View(frame),
      sponsorLabel_(captionLabel(2)),
      appIconView_(std::make_shared<QORAdImageView>()),
      appNameLabel_(captionLabel(1)),
      ctaHintLabel_(captionLabel(2)),
      actionButton_(std::make_shared<Button>(ButtonType::system)),
      noteLabel_(captionLabel(2)),
      stackView_(std::make_shared<StackView>()),
      appRow_(std::make_shared<StackView>()) {
    setBackgroundColor(Color::clear());

    // Attached once for good. Whether it can fire is decided in `bind`, which turns the label's
    // user interaction on for the inline form and off for the others.
    sponsorLabel_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        lifetime_.guard(this, [](QORAdComplianceInfoView& view, GestureRecognizer&) { view.onTapActionButton(); })));

    appIconView_->setContentMode(ContentMode::scaleAspectFill);
    // Half of the 16-point side fixed below, so the icon shows as a circle. If one number changes,
    // the other has to follow.
    appIconView_->layer().setCornerRadius(8);
    appIconView_->setClipsToBounds(true);
    appIconView_->setBackgroundColor(Color::white(0.93));

    actionButton_->titleLabel().setFont(Font::system(11, Font::Weight::semibold));
    actionButton_->setTitleColor(QORAdUIStyle::bodyTextColor(), ControlState::normal);
    actionButton_->setContentHorizontalAlignment(ContentHorizontalAlignment::leading);
    // With leading alignment, zero insets let the entry title start at the same edge as the labels
    // above and below it.
    actionButton_->setContentEdgeInsets(EdgeInsets{});
    actionButton_->addTarget(
        ControlEvent::touchUpInside,
        lifetime_.guard(this, [](QORAdComplianceInfoView& view, Control&) { view.onTapActionButton(); }));

    stackView_->setAxis(LayoutAxis::vertical);
    stackView_->setSpacing(6);
    stackView_->setAlignment(StackAlignment::fill);
    // The stack is placed by the constraints below; ones generated from its autoresizing mask
    // would conflict with them.
    stackView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    appRow_->setAxis(LayoutAxis::horizontal);
    appRow_->setSpacing(6);
    appRow_->setAlignment(StackAlignment::center);
    appRow_->addArrangedSubview(appIconView_);
    appRow_->addArrangedSubview(appNameLabel_);
    addSubview(stackView_);
    // The order of these calls is the order on screen, top to bottom: the entry button sits above
    // the note.
    stackView_->addArrangedSubview(sponsorLabel_);
    stackView_->addArrangedSubview(appRow_);
    stackView_->addArrangedSubview(ctaHintLabel_);
    stackView_->addArrangedSubview(actionButton_);
    stackView_->addArrangedSubview(noteLabel_);
    LayoutConstraint::activate({
        appIconView_->widthAnchor().equalTo(16),
        appIconView_->heightAnchor().equalTo(16),
        actionButton_->heightAnchor().atLeast(22),
        stackView_->topAnchor().equalTo(topAnchor()),
        stackView_->leadingAnchor().equalTo(leadingAnchor()),
        stackView_->trailingAnchor().equalTo(trailingAnchor()),
    });
    // The rows set the height unless an owner fixes one (a card gives them 28 points, or none while hidden): then
    // they overflow it instead of breaking the owner's layout.
    auto bottom = stackView_->bottomAnchor().equalTo(bottomAnchor());
    bottom->setPriority(layoutPriority::required - 1);
    bottom->setActive(true);
}

// Units step by 1024: 1'572'864 / 1'048'576 gives "1.5MB".
std::optional<std::string> QORAdComplianceInfoView::sizeText(std::optional<std::int64_t> bytes) {
    if (!bytes || *bytes <= 0) return std::nullopt;
    const std::int64_t size = *bytes;
    if (size < 1024) return std::to_string(size) + "B";
    // The unit is chosen from the byte count before rounding, so 1'048'575 reads "1024.0KB" and
    // not "1.0MB".
    if (size < 1'048'576) return platform::text::formatC("%.1fKB", static_cast<double>(size) / 1024.0);
    return platform::text::formatC("%.1fMB", static_cast<double>(size) / 1'048'576.0);
}

void QORAdComplianceInfoView::bind(const Bid& bid, const std::string& callToAction, bool compact, bool inlineSummary) {
    (void)callToAction;
    usesInlineSummary_ = inlineSummary;
    // Zero lifts the line limit, so the inline summary can wrap as far as it needs.
    sponsorLabel_->setNumberOfLines(inlineSummary ? 0 : 2);
    sponsorLabel_->setUserInteractionEnabled(inlineSummary);

    // Without an app record everything derived below is none or false, and the view ends up hidden
    // in both forms.
    const RespApp* app = bid.app ? &*bid.app : nullptr;
    const auto name = app ? trimmedNonEmpty(app->name) : std::nullopt;
    const auto developer = app ? trimmedNonEmpty(app->developer) : std::nullopt;
    const auto version = app ? trimmedNonEmpty(app->appVersion) : std::nullopt;
    const auto description = app ? trimmedNonEmpty(app->desc) : std::nullopt;
    const bool permission = app && trimmedNonEmpty(app->permission);
    const bool privacy = app && trimmedNonEmpty(app->privacyPolicy);
    const auto size = app ? sizeText(app->size) : std::nullopt;
    // Used by the full form, where the app name stands in for a missing developer. The summary
    // line uses `developer` itself, because the name already opens that line.
    const auto sponsor = developer ? developer : name;
    std::optional<std::string> iconURL;
    // The icon shares its row with the name, and that row is hidden without one, so no address is
    // chosen then. Otherwise the first non-blank one wins: the app's icon, the bid's icon, the
    // bid's logo.
    if (app && name) {
        iconURL = trimmedNonEmpty(app->icon);
        if (!iconURL) iconURL = trimmedNonEmpty(bid.icon);
        if (!iconURL) iconURL = trimmedNonEmpty(bid.logo);
    }

    const std::optional<std::string> entryTitle = privacy ? std::optional<std::string>(kEntryTitle) : std::nullopt;
    if (compact) {
        std::vector<std::string> parts;
        if (name) parts.push_back(*name);
        if (developer) parts.push_back("推广主体：" + *developer);
        if (version) parts.push_back("版本 " + *version);
        if (size) parts.push_back("大小 " + *size);
        // Functions, permissions and privacy are just named here, without their contents. A record
        // with name "Shop" and version "1.2" gives "Shop | 版本 1.2".
        if (description) parts.push_back("功能");
        if (permission) parts.push_back("权限");
        if (privacy) parts.push_back("隐私");
        const auto summary = joinedOrNone(parts, " | ");
        sponsorLabel_->setText(summary.value_or(""));
        actionButton_->setTitle(entryTitle, ControlState::normal);
        appIconView_->setImage(nullptr);
        appNameLabel_->setText("");
        ctaHintLabel_->setText("");
        noteLabel_->setText("");
        sponsorLabel_->setHidden(!summary);
        appRow_->setHidden(true);
        ctaHintLabel_->setHidden(true);
        noteLabel_->setHidden(true);
        // In the inline form the summary takes the tap, so the button stays hidden even with a
        // privacy policy. A policy also adds a part to the summary, so the button is not shown
        // without the line above it.
        actionButton_->setHidden(inlineSummary || !privacy);
        setHidden(sponsorLabel_->isHidden() && actionButton_->isHidden());
        return;
    }

    std::vector<std::string> notes;
    if (version) notes.push_back("版本：" + *version);
    if (size) notes.push_back("大小：" + *size);
    if (description) notes.push_back("功能：" + *description);
    // Says that permissions were given, not which ones; the function text, by contrast, is written
    // out in full.
    if (permission) notes.push_back("权限：已提供");
    const auto note = joinedOrNone(notes, " \u00B7 ");
    sponsorLabel_->setText(sponsor ? "推广主体：" + *sponsor : "");
    appNameLabel_->setText(name.value_or(""));
    ctaHintLabel_->setText("");
    noteLabel_->setText(note.value_or(""));
    actionButton_->setTitle(entryTitle, ControlState::normal);
    // `setImageURL` drops the former image before it loads, so only the branch without an address
    // has to clear it.
    if (iconURL) {
        appIconView_->setImageURL(*iconURL);
    } else {
        appIconView_->setImage(nullptr);
    }
    sponsorLabel_->setHidden(!sponsor);
    appRow_->setHidden(!name);
    ctaHintLabel_->setHidden(true);
    actionButton_->setHidden(!privacy);
    noteLabel_->setHidden(!note);
    // Reads back the flags set just above, so it has to stay after them. A row added to the stack
    // needs a term here, or the view could hide while that row has content.
    setHidden(sponsorLabel_->isHidden() && appRow_->isHidden() && ctaHintLabel_->isHidden() &&
              actionButton_->isHidden() && noteLabel_->isHidden());
}

// The rows' own hidden flags and the inline setting stay as they were until the next `bind` sets
// them; `onTapAction` is kept.
void QORAdComplianceInfoView::prepareForReuse() {
    sponsorLabel_->setText("");
    appNameLabel_->setText("");
    ctaHintLabel_->setText("");
    noteLabel_->setText("");
    actionButton_->setTitle(std::nullopt, ControlState::normal);
    appIconView_->setImage(nullptr);
    setHidden(true);
}

void QORAdComplianceInfoView::onTapActionButton() {
    // Calling an empty `std::function` throws, so a tap without an owner's hook does nothing.
    if (onTapAction) onTapAction();
}

}  // namespace qor
