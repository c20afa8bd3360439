// Public: an sRGB colour.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace qor::platform::ui {

// An sRGB colour with straight (not premultiplied) alpha; components are in 0...1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    bool operator==(const Color&) const = default;

    static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // A grey of `level` (0 black, 1 white).
    static Color white(double level, double a = 1) { return {level, level, level, a}; }
    // 0xRRGGBB.
    static Color hex(std::uint32_t rgb, double a = 1);
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color systemBlue() { return hex(0x007AFF); }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool isClear() const { return alpha <= 0; }
    // "#RRGGBB" or "#RRGGBBAA" when not opaque, components rounded to 8 bits.
    std::string toString() const;
};

std::ostream& operator<<(std::ostream& os, const Color& c);

}  // namespace qor::platform::ui
