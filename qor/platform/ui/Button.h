// Public: a control with a title and an image per state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "qor/platform/ui/Control.h"
#include "qor/platform/ui/EdgeInsets.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/StyledText.h"

namespace qor::platform::ui {

enum class ButtonType { custom, system };
enum class ContentHorizontalAlignment { center, left, right, fill, leading, trailing };
enum class ContentVerticalAlignment { center, top, bottom, fill };
// Which side of the title the image goes: before it (the default) or after it, as a chevron after a call to
// action.
enum class ImagePlacement { leading, trailing };

// A control with a title and an image per state (falling back to the normal state's), placed side by side
// (image first unless placed after the title) inside the content insets. System buttons draw their title in the tint colour unless given
// one. The intrinsic size is the image and title side by side plus the content insets; the touch area is the
// bounds grown by the hit-area outsets, or whatever a subclass's pointInside says.
class Button : public Control {
public:
    static constexpr double defaultTitleFontSize = 15;

    explicit Button(ButtonType type = ButtonType::custom);
    Button(ButtonType type, const Rect& frame);
    // Out of line: destroying the per-state tables instantiates every table's tree.
    ~Button() override;

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, ControlState state = ControlState::normal);
    std::optional<std::string> title(ControlState state = ControlState::normal) const;
    std::optional<std::string> currentTitle() const;
    void setAttributedTitle(std::optional<StyledText> title, ControlState state = ControlState::normal);
    std::optional<StyledText> attributedTitle(ControlState state = ControlState::normal) const;
    std::optional<StyledText> currentAttributedTitle() const;
    void setTitleColor(std::optional<Color> color, ControlState state = ControlState::normal);
    // The colour for a state after fallbacks (normal, then the type's default).
    Color titleColor(ControlState state = ControlState::normal) const;
    Color currentTitleColor() const { return titleColor(state()); }
    void setTitleShadowColor(std::optional<Color> color, ControlState state = ControlState::normal);
    std::optional<Color> titleShadowColor(ControlState state = ControlState::normal) const;
    void setImage(std::shared_ptr<const Image> image, ControlState state = ControlState::normal);
    std::shared_ptr<const Image> image(ControlState state = ControlState::normal) const;
    std::shared_ptr<const Image> currentImage() const { return image(state()); }
    void setBackgroundImage(std::shared_ptr<const Image> image, ControlState state = ControlState::normal);
    std::shared_ptr<const Image> backgroundImage(ControlState state = ControlState::normal) const;

    Label& titleLabel() { return *titleLabel_; }
    const Label& titleLabel() const { return *titleLabel_; }
    ImageView& imageView() { return *imageView_; }
    const ImageView& imageView() const { return *imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets insets);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets insets);
    ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ContentHorizontalAlignment a);
    ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ContentVerticalAlignment a);
    ImagePlacement imagePlacement() const { return imagePlacement_; }
    void setImagePlacement(ImagePlacement placement);

    // Applies the current state's title, colours and image to the title label and image view.
    void refreshContent();

    Size intrinsicContentSize() const override;
    void layoutSubviews() override;
    std::optional<std::string> debugText() const override { return currentTitle(); }
    void tintColorDidChange() override;

protected:
    void stateDidChange() override;
    ControlEvent upInsideExtras() const override { return ControlEvent::primaryActionTriggered; }
    // The title label's or image's new size (a font set on the title label) changes the button's.
    void subviewContentSizeChanged(View& subview) override;

private:
    template <class T>
    static std::optional<T> lookup(const std::map<std::uint32_t, T>& table, ControlState state);
    // refreshContent() without its check of the content size.
    void applyContent();
    Size titleSize() const;
    Size imageSize() const;

    ButtonType type_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::map<std::uint32_t, std::string> titles_;
    std::map<std::uint32_t, StyledText> attributedTitles_;
    std::map<std::uint32_t, Color> titleColors_;
    std::map<std::uint32_t, Color> shadowColors_;
    std::map<std::uint32_t, std::shared_ptr<const Image>> images_;
    std::map<std::uint32_t, std::shared_ptr<const Image>> backgroundImages_;
    EdgeInsets contentInsets_{};
    EdgeInsets titleInsets_{};
    EdgeInsets imageInsets_{};
    ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::center;
    ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::center;
    ImagePlacement imagePlacement_ = ImagePlacement::leading;
};

}  // namespace qor::platform::ui
