/*
 * Builds text as runs in the order appended, and joins their strings back together.
 */
#include "qor/platform/ui/StyledText.h"

namespace qor::platform::ui {

StyledText::StyledText(std::string text, TextAttributes attributes) { append(std::move(text), std::move(attributes)); }

StyledText& StyledText::append(std::string text, TextAttributes attributes) {
    // Empty text adds no run, so isEmpty() means there is no text.
    if (!text.empty()) runs_.push_back({std::move(text), std::move(attributes)});
    return *this;
}

std::string StyledText::plainText() const {
    std::string s;
    for (const auto& r : runs_) s += r.text;
    return s;
}

}  // namespace qor::platform::ui
