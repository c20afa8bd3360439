/*
 * Gives fonts a readable text form for streams, such as "Font(20 medium)" or "Font(12 regular
 * monospaced)".
 */
#include "qor/platform/ui/Font.h"

namespace qor::platform::ui {

const char* toString(Font::Weight w) {
    switch (w) {
        case Font::Weight::ultraLight: return "ultraLight";
        case Font::Weight::thin: return "thin";
        case Font::Weight::light: return "light";
        case Font::Weight::regular: return "regular";
        case Font::Weight::medium: return "medium";
        case Font::Weight::semibold: return "semibold";
        case Font::Weight::bold: return "bold";
        case Font::Weight::heavy: return "heavy";
        case Font::Weight::black: return "black";
    }
    // Reached just for a value outside the enumerators, so callers get a usable string and not a
    // null pointer.
    return "regular";
}

std::ostream& operator<<(std::ostream& os, const Font& f) {
    os << "Font(" << f.pointSize << " " << toString(f.weight);
    switch (f.design) {
        // The standard design prints nothing, which keeps the common case short; the others append
        // their name after the weight.
        case Font::Design::standard: break;
        case Font::Design::serif: os << " serif"; break;
        case Font::Design::rounded: os << " rounded"; break;
        case Font::Design::monospaced: os << " monospaced"; break;
    }
    if (f.monospacedDigits) os << " monospacedDigits";
    return os << ")";
}

}  // namespace qor::platform::ui
