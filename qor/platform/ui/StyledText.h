// Public: text in runs of attributes.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Font.h"

namespace qor::platform::ui {

// Attributes of a stretch of text; what a run leaves unset comes from the label or button showing it.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> color;
    // Extra space after each character, in points.
    std::optional<double> kern;
    std::optional<Color> backgroundColor;

    bool operator==(const TextAttributes&) const = default;
};

struct TextRun {
    std::string text;  // UTF-8
    TextAttributes attributes;

    bool operator==(const TextRun&) const = default;
};

// Text in runs of attributes.
class StyledText {
public:
    StyledText() = default;
    explicit StyledText(std::string text, TextAttributes attributes = {});

    // Out of line: growing the runs instantiates the vector's insertion over the attributes.
    StyledText& append(std::string text, TextAttributes attributes = {});
    const std::vector<TextRun>& runs() const { return runs_; }
    std::string plainText() const;
    bool isEmpty() const { return runs_.empty(); }

    bool operator==(const StyledText&) const = default;

private:
    std::vector<TextRun> runs_;
};

}  // namespace qor::platform::ui
