/*
 * Builds colours from packed 24-bit values and prints them as hex text, rounding components to
 * bytes on the way out.
 */
#include "qor/platform/ui/Color.h"

#include <cmath>
#include <cstdio>

namespace qor::platform::ui {

Color Color::hex(std::uint32_t rgb, double a) {
    return {static_cast<double>((rgb >> 16) & 0xFF) / 255.0, static_cast<double>((rgb >> 8) & 0xFF) / 255.0,
            static_cast<double>(rgb & 0xFF) / 255.0, a};
}

namespace {
unsigned toByte(double v) {
    if (!(v > 0)) return 0;  // NaN and negatives
    if (v >= 1) return 255;
    return static_cast<unsigned>(std::lround(v * 255.0));
}
}  // namespace

std::string Color::toString() const {
    char buf[16];
    // Opacity is judged after rounding: an alpha of 0.999 gives 255 and prints without the alpha
    // digits.
    if (toByte(alpha) == 255) {
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", toByte(red), toByte(green), toByte(blue));
    } else {
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", toByte(red), toByte(green), toByte(blue), toByte(alpha));
    }
    return buf;
}

std::ostream& operator<<(std::ostream& os, const Color& c) { return os << c.toString(); }

}  // namespace qor::platform::ui
