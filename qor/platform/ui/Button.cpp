/*
 * Resolves a button's title, colours and images for its current control state and lays out a label
 * and an image view side by side. Each setter stores its value in a table keyed by state. Content
 * setters, state changes and tint changes then go through one refresh, which pushes the resolved
 * values into the two subviews and reports a new intrinsic size only if it differs. Layout later
 * places both parts from their natural sizes, the insets and the alignments.
 */
#include "qor/platform/ui/Button.h"

#include <algorithm>
#include <cmath>

namespace qor::platform::ui {

namespace {
// States are combinable bits, so the raw number serves both as a table key and as a mask.
std::uint32_t key(ControlState s) { return static_cast<std::uint32_t>(s); }
}  // namespace

Button::Button(ButtonType type) : Button(type, Rect{}) {}

Button::Button(ButtonType type, const Rect& frame)
    : Control(frame), type_(type), titleLabel_(std::make_shared<Label>()), imageView_(std::make_shared<ImageView>()) {
    titleLabel_->setFont(Font::system(defaultTitleFontSize));
    titleLabel_->setTextAlignment(TextAlignment::center);
    titleLabel_->setHidden(true);
    imageView_->setHidden(true);
    imageView_->setContentMode(ContentMode::center);
    addSubview(imageView_);
    addSubview(titleLabel_);
    // Not refreshContent(): its size check would call intrinsicContentSize() before a subclass's part exists, and
    // no layout yet waits on this button's size.
    applyContent();
    setNeedsLayout();
}

Button::~Button() = default;

// Tries the exact combination first, then its single parts in a fixed order, then normal. For
// disabled and selected together, with entries for each alone, the disabled entry wins because it
// is tried first.
template <class T>
std::optional<T> Button::lookup(const std::map<std::uint32_t, T>& table, ControlState state) {
    const std::uint32_t s = key(state);
    if (auto it = table.find(s); it != table.end()) return it->second;
    // Combined states fall back to their parts, then to normal.
    for (ControlState part : {ControlState::disabled, ControlState::highlighted, ControlState::selected}) {
        if ((s & key(part)) == 0) continue;
        if (auto it = table.find(key(part)); it != table.end()) return it->second;
    }
    if (auto it = table.find(key(ControlState::normal)); it != table.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, ControlState state) {
    if (title) {
        titles_[key(state)] = std::move(*title);
    } else {
        // Erasing, unlike storing an empty title, lets this state fall back to the other entries
        // again.
        titles_.erase(key(state));
    }
    refreshContent();
}

std::optional<std::string> Button::title(ControlState state) const { return lookup(titles_, state); }

std::optional<std::string> Button::currentTitle() const {
    // The attributed lookup includes its own fallbacks, so an attributed title set for normal wins
    // even over a plain title set for exactly the current state. applyContent() follows the same
    // order.
    if (auto a = lookup(attributedTitles_, state())) return a->plainText();
    return lookup(titles_, state());
}

void Button::setAttributedTitle(std::optional<StyledText> title, ControlState state) {
    if (title) {
        attributedTitles_[key(state)] = std::move(*title);
    } else {
        attributedTitles_.erase(key(state));
    }
    refreshContent();
}

std::optional<StyledText> Button::attributedTitle(ControlState state) const { return lookup(attributedTitles_, state); }
std::optional<StyledText> Button::currentAttributedTitle() const { return lookup(attributedTitles_, state()); }

void Button::setTitleColor(std::optional<Color> color, ControlState state) {
    if (color) {
        titleColors_[key(state)] = *color;
    } else {
        titleColors_.erase(key(state));
    }
    refreshContent();
}

// An explicit colour wins, even one reached by fallback. Without one, a custom button is white in
// every state, and other types test disabled before highlighted, so a button in both states gets
// the disabled colour. Highlighting keeps a fifth of the tint's alpha.
Color Button::titleColor(ControlState state) const {
    if (auto c = lookup(titleColors_, state)) return *c;
    if (type_ == ButtonType::custom) return Color::white();
    const std::uint32_t s = key(state);
    if (s & key(ControlState::disabled)) return Color::white(0.55);
    const Color tint = tintColor();
    if (s & key(ControlState::highlighted)) return tint.withAlpha(tint.alpha * 0.2);
    return tint;
}

void Button::setTitleShadowColor(std::optional<Color> color, ControlState state) {
    if (color) {
        shadowColors_[key(state)] = *color;
    } else {
        shadowColors_.erase(key(state));
    }
    refreshContent();
}

std::optional<Color> Button::titleShadowColor(ControlState state) const { return lookup(shadowColors_, state); }

void Button::setImage(std::shared_ptr<const Image> image, ControlState state) {
    if (image) {
        images_[key(state)] = std::move(image);
    } else {
        images_.erase(key(state));
    }
    refreshContent();
}

std::shared_ptr<const Image> Button::image(ControlState state) const {
    return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(std::shared_ptr<const Image> image, ControlState state) {
    if (image) {
        backgroundImages_[key(state)] = std::move(image);
    } else {
        backgroundImages_.erase(key(state));
    }
    // A background image has no part in the intrinsic size or in applyContent(), so a layout
    // request is enough.
    setNeedsLayout();
}

std::shared_ptr<const Image> Button::backgroundImage(ControlState state) const {
    return lookup(backgroundImages_, state).value_or(nullptr);
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
    contentInsets_ = insets;
    // Only the content insets count towards the intrinsic size; the title and image insets merely
    // shift their parts during layout.
    invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}

void Button::setContentVerticalAlignment(ContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

void Button::setImagePlacement(ImagePlacement placement) {
    imagePlacement_ = placement;
    setNeedsLayout();
}

void Button::refreshContent() {
    // Must be measured before applyContent(), because the size is read from the subviews that it
    // changes.
    const Size before = intrinsicContentSize();
    applyContent();
    if (intrinsicContentSize() != before) invalidateIntrinsicContentSize();
    setNeedsLayout();
}

void Button::applyContent() {
    const ControlState s = state();
    if (auto attributed = lookup(attributedTitles_, s)) {
        if (titleLabel_->attributedText() != attributed) titleLabel_->setAttributedText(*attributed);
    } else {
        const std::string text = lookup(titles_, s).value_or("");
        // Attributed text left from another state has to be replaced even when its characters
        // equal the plain title. Otherwise equal text is not set again.
        if (titleLabel_->attributedText() || titleLabel_->text() != text) titleLabel_->setText(text);
    }
    titleLabel_->setTextColor(titleColor(s));
    titleLabel_->setShadowColor(titleShadowColor(s));
    // Hiding an empty label also makes titleSize() zero, so it takes no room beside the image.
    titleLabel_->setHidden(titleLabel_->text().empty());
    auto img = image(s);
    imageView_->setImage(img);
    imageView_->setHidden(!img);
}

void Button::stateDidChange() { refreshContent(); }

void Button::subviewContentSizeChanged(View& subview) {
    // Covers changes made to the label or image view directly, without the button's setters.
    if (&subview == titleLabel_.get() || &subview == imageView_.get()) invalidateIntrinsicContentSize();
}

void Button::tintColorDidChange() { refreshContent(); }

Size Button::titleSize() const {
    if (titleLabel_->isHidden()) return {0, 0};
    return titleLabel_->intrinsicContentSize();
}

Size Button::imageSize() const {
    if (imageView_->isHidden() || !imageView_->image()) return {0, 0};
    return imageView_->image()->size();
}

Size Button::intrinsicContentSize() const {
    const Size t = titleSize(), i = imageSize();
    // The parts sit side by side, so widths add up and the taller one sets the height: a 60 by 20
    // title with a 24 by 24 image and insets of 10 on each side gives 104 by 44.
    return {t.width + i.width + contentInsets_.horizontal(), std::fmax(t.height, i.height) + contentInsets_.vertical()};
}

void Button::layoutSubviews() {
    Control::layoutSubviews();
    const Rect content = contentInsets_.inset(bounds());
    const Size is = imageSize();
    Size ts = titleSize();
    // The image keeps its full width and the title gives way: with 100 points of content and a 24
    // point image, a 90 point title is cut to 76. An image wider than the content leaves the title
    // 0, not a negative width.
    ts.width = std::fmin(ts.width, std::fmax(content.width() - is.width, 0.0));
    if (hAlign_ == ContentHorizontalAlignment::fill) ts.width = std::fmax(content.width() - is.width, 0.0);
    const double total = is.width + ts.width;
    double x = content.minX();
    switch (hAlign_) {
        case ContentHorizontalAlignment::center: x += (content.width() - total) / 2; break;
        case ContentHorizontalAlignment::right:
        case ContentHorizontalAlignment::trailing: x = content.maxX() - total; break;
        // The remaining alignments start at the content's left edge; for fill, the title was
        // widened above to use the rest.
        default: break;
    }
    // Captures x by reference, so the second part lands after the first once x has been advanced.
    // The order of the calls below therefore matters.
    const auto place = [&](double width, double height) {
        switch (vAlign_) {
            case ContentVerticalAlignment::top: return Rect{x, content.minY(), width, height};
            case ContentVerticalAlignment::bottom: return Rect{x, content.maxY() - height, width, height};
            case ContentVerticalAlignment::fill: return Rect{x, content.minY(), width, content.height()};
            case ContentVerticalAlignment::center: break;
        }
        return Rect{x, content.midY() - height / 2, width, height};
    };
    // Edge insets move each part (right and bottom insets push the other way).
    const auto shifted = [](Rect r, const EdgeInsets& in) {
        // Moves the part without resizing it: a left inset of 10 moves it 10 points right, and
        // equal left and right insets cancel out.
        return r.offsetBy(in.left - in.right, in.top - in.bottom);
    };
    if (imagePlacement_ == ImagePlacement::trailing) {
        titleLabel_->setFrame(shifted(place(ts.width, ts.height), titleInsets_));
        // Advances by the unshifted width, so the title's own insets do not move the image.
        x += ts.width;
        imageView_->setFrame(shifted(place(is.width, is.height), imageInsets_));
        return;
    }
    imageView_->setFrame(shifted(place(is.width, is.height), imageInsets_));
    x += is.width;
    titleLabel_->setFrame(shifted(place(ts.width, ts.height), titleInsets_));
}

}  // namespace qor::platform::ui
