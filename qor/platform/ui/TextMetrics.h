// Public: deterministic text measurement.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Font.h"
#include "qor/platform/ui/Rect.h"
#include "qor/platform/ui/StyledText.h"

namespace qor::platform::ui {

enum class LineBreakMode { wordWrap, charWrap, clip, truncateHead, truncateTail, truncateMiddle };

// Deterministic text measurement: sizes come from this model, never from installed fonts, so every machine
// lays text out alike.
//
// Advances, in em (multiples of the point size):
// - CJK ideographs, kana, hangul, CJK and full-width punctuation and forms (U+1100-11FF, U+2E80-A4CF,
//   U+AC00-D7AF, U+F900-FAFF, U+FE30-FE4F, U+FF00-FF60, U+FFE0-FFE6, U+20000-3FFFF) and emoji (U+2600-27BF,
//   U+1F000-1FAFF): 1.
// - Printable ASCII: a fixed table (the classic proportional sans-serif widths: space 0.278, 'a' 0.556,
//   'i' 0.222, 'm' 0.833, 'W' 0.944, digits 0.556 except '1' 0.45 and '7' 0.52 ...), see kAsciiAdvance.
// - Latin-1 and Latin extended letters (U+00C0-024F): 0.556; the ellipsis U+2026: 1; combining marks
//   (U+0300-036F), zero-width characters (U+200B-200D, U+2060, U+FEFF) and variation selectors: 0;
//   a tab: four spaces; anything else: 0.6.
// - Weight scales everything but CJK and emoji: ultra light 0.94, thin 0.95, light 0.97, regular 1,
//   medium 1.03, semibold 1.05, bold 1.07, heavy 1.09, black 1.11. The serif design scales by 0.96 and the
//   rounded one by 1.02; the monospaced design gives every character that is not CJK or emoji 0.6 em.
//   Monospaced digits make every digit 0.556 em.
// - Kern is added after every character of a line but its last.
//
// Lines: the line height is 1.2 em of the largest font on the line (ascender 0.95 em, descender 0.25 em);
// lines stack without extra leading. Wrapping breaks after spaces and around CJK characters (word wrap), or
// anywhere (character wrap); a word longer than the line breaks between characters; spaces at a break hang
// and do not count; "\n" always breaks.
//
// Limits: with a line limit (0 is none) the last visible line ends with an ellipsis for the truncating modes
// (tail, head, middle; the middle keeps characters from both ends, alternately, front first), and is cut at
// the last whole character for clip and the wrapping modes. A single-line layout takes the text up to the
// first line break and truncates if anything is left.
//
// Fit to width: with adjustsFontSizeToFitWidth on a single line, a text wider than the width is scaled (font
// sizes and kern alike) by width / natural width, but not below the minimum scale factor (none when 0); a
// text still too wide at that scale is truncated as above.
class TextMetrics {
public:
    struct Options {
        double width = std::numeric_limits<double>::infinity();
        int numberOfLines = 1;
        LineBreakMode lineBreakMode = LineBreakMode::truncateTail;
        bool adjustsFontSizeToFitWidth = false;
        double minimumScaleFactor = 0;
    };

    // A stretch of one line in one run's attributes.
    struct Segment {
        std::string text;
        std::size_t run = 0;  // index into the styled text's runs; the ellipsis takes its neighbour's run
        Font font;
        double x = 0;
        double width = 0;
    };
    struct Line {
        std::string text;
        double width = 0;
        double height = 0;
        double ascender = 0;
        std::vector<Segment> segments;
    };
    struct Layout {
        std::vector<Line> lines;
        Size size;
        double scale = 1;  // applied by fit-to-width
        bool truncated = false;
    };

    // Advance of one character in one font, in points.
    static double advance(char32_t c, const Font& font);
    // Width of a text on one line, without wrapping or limits.
    static double width(std::string_view utf8, const Font& font, double kern = 0);
    // Lays out styled text; runs without a font or kern take `baseFont` and `baseKern`.
    static Layout layout(const StyledText& text, const Font& baseFont, double baseKern, const Options& options);
    static Layout layout(std::string_view utf8, const Font& font, const Options& options);

    // UTF-8 to code points; each byte of an invalid sequence becomes U+FFFD.
    static std::u32string decode(std::string_view utf8);
    static std::string encode(char32_t c);
};

}  // namespace qor::platform::ui
