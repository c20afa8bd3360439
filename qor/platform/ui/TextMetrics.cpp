/*
 * Measures and lays out text from a built-in advance table and fixed factors. Layout runs in
 * stages: shape() turns the runs into one flat list of measured glyphs, layout() splits that list
 * into line ranges, truncateLine() shortens a line that cannot show all its text, and buildLine()
 * regroups the glyphs into segments. Line breaks stay in the flat list as glyphs without width,
 * which is how the later stages find paragraph ends. Indices count code points, not bytes;
 * decode() and encode() convert from and to UTF-8 at the two ends.
 */
#include "qor/platform/ui/TextMetrics.h"

#include <algorithm>
#include <cmath>

namespace qor::platform::ui {

namespace {

// Advances of printable ASCII (U+0020...U+007E) in thousandths of an em.
constexpr int kAsciiAdvance[95] = {
    278, 278, 355, 556, 556, 889, 667,  191, 333, 333, 389, 584, 278, 333, 278, 278,  //  !"#$%&'()*+,-./
    556, 450, 556, 556, 556, 556, 556,  520, 556, 556,                                // 0-9
    278, 278, 584, 584, 584, 556, 1015,                                               // :;<=>?@
    667, 667, 722, 722, 667, 611, 778,  722, 278, 500, 667, 556, 833,                 // A-M
    722, 778, 667, 778, 722, 667, 611,  722, 667, 944, 667, 667, 611,                 // N-Z
    278, 278, 278, 469, 556, 333,                                                     // [\]^_`
    556, 556, 500, 556, 556, 278, 556,  556, 222, 222, 500, 222, 833,                 // a-m
    556, 556, 556, 556, 333, 500, 278,  556, 500, 722, 500, 500, 500,                 // n-z
    334, 260, 334, 584,                                                               // {|}~
};

// Slack for rounding in summed advances, so that text exactly as wide as the limit still fits.
constexpr double kEps = 1e-9;

// Characters that take a full em and allow a line break before and after them, without a space.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFF);
}

// These take a full em like wide characters, but open no line break.
bool isEmoji(char32_t c) { return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F000 && c <= 0x1FAFF); }

// Combining marks, joiners and variation selectors add no advance, yet they stay in the glyph list
// and so in the line's text.
bool isZeroWidth(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF ||
           (c >= 0xFE00 && c <= 0xFE0F);
}

// Only space and tab count: they allow a break after them and are trimmed at line ends. A no-break
// space does neither.
bool isSpace(char32_t c) { return c == U' ' || c == U'\t'; }

double weightFactor(Font::Weight w) {
    switch (w) {
        case Font::Weight::ultraLight: return 0.94;
        case Font::Weight::thin: return 0.95;
        case Font::Weight::light: return 0.97;
        case Font::Weight::regular: return 1.0;
        case Font::Weight::medium: return 1.03;
        case Font::Weight::semibold: return 1.05;
        case Font::Weight::bold: return 1.07;
        case Font::Weight::heavy: return 1.09;
        case Font::Weight::black: return 1.11;
    }
    return 1.0;
}

// One code point with its measurements. The font and kern already include the layout's scale, and
// run is the index into the text's runs.
struct Glyph {
    char32_t cp = 0;
    double advance = 0;
    double kern = 0;
    std::size_t run = 0;
    Font font;
};

using Glyphs = std::vector<Glyph>;

// Width of glyphs [b, e): every advance, and the kern of all but the last.
double spanWidth(const Glyphs& g, std::size_t b, std::size_t e) {
    double w = 0;
    for (std::size_t i = b; i < e; ++i) {
        w += g[i].advance;
        if (i + 1 < e) w += g[i].kern;
    }
    return w;
}

double glyphsWidth(const Glyphs& g) { return spanWidth(g, 0, g.size()); }

// A run's own font and kern win over the base values, and both are scaled here. CR, CR LF and the
// Unicode line and paragraph separators become a plain line feed, so later stages test for one
// break character.
Glyphs shape(const StyledText& text, const Font& baseFont, double baseKern, double scale) {
    Glyphs out;
    for (std::size_t r = 0; r < text.runs().size(); ++r) {
        const TextRun& run = text.runs()[r];
        Font font = run.attributes.font.value_or(baseFont);
        font.pointSize *= scale;
        const double kern = run.attributes.kern.value_or(baseKern) * scale;
        const std::u32string cps = TextMetrics::decode(run.text);
        for (std::size_t i = 0; i < cps.size(); ++i) {
            char32_t c = cps[i];
            if (c == U'\r') {
                if (i + 1 < cps.size() && cps[i + 1] == U'\n') continue;  // CR LF is one break
                c = U'\n';
            }
            if (c == 0x2028 || c == 0x2029) c = U'\n';
            // The break is kept with no advance, since layout() needs it to end paragraphs.
            out.push_back({.cp = c,
                           .advance = c == U'\n' ? 0.0 : TextMetrics::advance(c, font),
                           .kern = kern,
                           .run = r,
                           .font = font});
        }
    }
    return out;
}

// Takes the neighbour's font, kern and run, so the ellipsis is measured in that font and joins the
// neighbour's segment in buildLine().
Glyph ellipsisLike(const Glyph& neighbour) {
    return {.cp = U'\u2026',
            .advance = TextMetrics::advance(U'\u2026', neighbour.font),
            .kern = neighbour.kern,
            .run = neighbour.run,
            .font = neighbour.font};
}

void trimTrailingSpaces(Glyphs& g) {
    while (!g.empty() && isSpace(g.back().cp)) g.pop_back();
}

// The longest front part that fits whole.
Glyphs clipToWidth(const Glyphs& g, double w) {
    // Counts glyphs from the front until the next would pass the limit: with glyphs 10 wide and a
    // limit of 25, two are kept. The result is empty when even the first is too wide.
    std::size_t k = 0;
    while (k < g.size() && spanWidth(g, 0, k + 1) <= w + kEps) ++k;
    Glyphs kept(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(k));
    trimTrailingSpaces(kept);
    return kept;
}

// Shortens a line to `w` with an ellipsis where the mode puts one. `forced`: text follows that did not fit,
// so the truncation shows even when the line itself would fit.
Glyphs truncateLine(Glyphs g, double w, LineBreakMode mode, bool forced) {
    if (!forced && glyphsWidth(g) <= w + kEps) return g;
    if (mode == LineBreakMode::clip || mode == LineBreakMode::wordWrap || mode == LineBreakMode::charWrap) {
        return clipToWidth(g, w);
    }
    if (g.empty()) return g;
    const auto fits = [w](const Glyphs& candidate) { return glyphsWidth(candidate) <= w + kEps; };
    if (mode == LineBreakMode::truncateTail) {
        // Tries the longest front part first, so the first that fits is the best. Five glyphs 10
        // wide with an ellipsis of 10 and a limit of 35 keep two glyphs, 30 in all. Trailing
        // spaces go first, so the ellipsis touches the last visible character.
        for (std::size_t k = g.size(); k > 0; --k) {
            Glyphs c(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(k));
            trimTrailingSpaces(c);
            if (c.empty()) break;
            c.push_back(ellipsisLike(c.back()));
            if (fits(c)) return c;
        }
        // When nothing fits beside it, the ellipsis stands alone, even if it is wider than the
        // limit.
        return {ellipsisLike(g.front())};
    }
    if (mode == LineBreakMode::truncateHead) {
        // Drops glyphs from the front one at a time until the ellipsis and the rest fit; the
        // ellipsis takes its font from the first glyph kept.
        for (std::size_t k = 1; k < g.size(); ++k) {
            Glyphs c{ellipsisLike(g[k])};
            c.insert(c.end(), g.begin() + static_cast<std::ptrdiff_t>(k), g.end());
            if (fits(c)) return c;
        }
        return {ellipsisLike(g.back())};
    }
    // Middle: grow the front and the back alternately, front first, while the whole still fits.
    std::size_t front = 0, back = 0;
    const auto build = [&](std::size_t f, std::size_t b) {
        Glyphs c(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(f));
        c.push_back(ellipsisLike(f > 0 ? g[f - 1] : g.front()));
        c.insert(c.end(), g.end() - static_cast<std::ptrdiff_t>(b), g.end());
        return c;
    };
    bool grew = true;
    while (grew && front + back < g.size()) {
        grew = false;
        // One side failing does not stop the other, as its next glyph may be narrower. Seven
        // glyphs 10 wide with an ellipsis of 10 and a limit of 45 grow front, back, front, ending
        // with two in front and one behind.
        for (int side = 0; side < 2 && front + back < g.size(); ++side) {
            const std::size_t f = front + (side == 0 ? 1 : 0);
            const std::size_t b = back + (side == 1 ? 1 : 0);
            if (fits(build(f, b))) {
                front = f;
                back = b;
                grew = true;
            }
        }
    }
    return build(front, back);
}

TextMetrics::Line buildLine(const Glyphs& g, const Font& fallback) {
    TextMetrics::Line line;
    double maxSize = 0;
    double x = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const Glyph& gl = g[i];
        maxSize = std::fmax(maxSize, gl.font.pointSize);
        const std::string bytes = TextMetrics::encode(gl.cp);
        line.text += bytes;
        // A new segment starts where the run changes, at the current x.
        if (line.segments.empty() || line.segments.back().run != gl.run || line.segments.back().font != gl.font) {
            line.segments.push_back({.text = "", .run = gl.run, .font = gl.font, .x = x, .width = 0});
        }
        auto& seg = line.segments.back();
        seg.text += bytes;
        x += gl.advance;
        // Set before the kern is added, so a segment's width leaves out the space after its last
        // glyph while the next segment starts beyond it. With advances of 10 and kern 2, a segment
        // of two glyphs is 22 wide and the next starts at 24.
        seg.width = x - seg.x;
        if (i + 1 < g.size()) x += gl.kern;
    }
    // A blank line has no glyph to take a size from, so the fallback font gives it its height.
    if (g.empty()) maxSize = fallback.pointSize;
    line.width = glyphsWidth(g);
    // The largest font on the line sets the height and ascender: 20 points give 24 and 19.
    line.height = maxSize * 1.2;
    line.ascender = maxSize * 0.95;
    return line;
}

// Half-open glyph indices of one line; the line break that ends it is not included.
struct Range {
    std::size_t begin, end;
};

}  // namespace

// The order of the tests matters: zero-width, wide and emoji characters are settled before design
// or weight is looked at, and a monospaced font ignores weight. Otherwise the result is em times
// size times factor, so a bold A at 10 points is 0.667 * 10 * 1.07, about 7.14.
double TextMetrics::advance(char32_t c, const Font& font) {
    const double size = font.pointSize;
    if (c == U'\n' || isZeroWidth(c)) return 0;
    if (isWide(c) || isEmoji(c)) return size;
    if (font.design == Font::Design::monospaced) return 0.6 * size * (c == U'\t' ? 4 : 1);
    double em;
    if (c == U'\t') {
        em = 4 * kAsciiAdvance[0] / 1000.0;
    } else if (font.monospacedDigits && c >= U'0' && c <= U'9') {
        em = 0.556;
    } else if (c >= 0x20 && c <= 0x7E) {
        em = kAsciiAdvance[c - 0x20] / 1000.0;
    } else if (c >= 0xC0 && c <= 0x24F) {
        em = 0.556;
    } else if (c == 0x2026) {
        em = 1.0;
    } else {
        em = 0.6;
    }
    double factor = weightFactor(font.weight);
    if (font.design == Font::Design::serif) factor *= 0.96;
    if (font.design == Font::Design::rounded) factor *= 1.02;
    return em * size * factor;
}

// Measures the text as one line: a line break adds no advance and does not start a new count.
double TextMetrics::width(std::string_view utf8, const Font& font, double kern) {
    const Glyphs g = shape(StyledText(std::string(utf8)), font, kern, 1.0);
    double w = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
        w += g[i].advance;
        if (i + 1 < g.size()) w += g[i].kern;
    }
    return w;
}

TextMetrics::Layout TextMetrics::layout(std::string_view utf8, const Font& font, const Options& options) {
    return layout(StyledText(std::string(utf8)), font, 0, options);
}

TextMetrics::Layout TextMetrics::layout(const StyledText& text, const Font& baseFont, double baseKern,
                                        const Options& options) {
    Layout result;
    // A negative or NaN width counts as 0. An infinite width is kept, and then nothing wraps or
    // shrinks.
    const double w = options.width >= 0 && !std::isnan(options.width) ? options.width : 0;
    const bool singleLine = options.numberOfLines == 1;
    Glyphs glyphs = shape(text, baseFont, baseKern, 1.0);
    if (glyphs.empty()) return result;

    if (singleLine && options.adjustsFontSizeToFitWidth && std::isfinite(w)) {
        // Only the first paragraph counts, since a single line shows nothing after the first
        // break.
        std::size_t firstBreak = 0;
        while (firstBreak < glyphs.size() && glyphs[firstBreak].cp != U'\n') ++firstBreak;
        const double natural = spanWidth(glyphs, 0, firstBreak);
        if (natural > w + kEps && natural > 0) {
            const double floor = options.minimumScaleFactor > 0 ? std::fmin(options.minimumScaleFactor, 1.0) : 0.01;
            // A natural width of 200 in 150 gives a scale of 0.75. In 80, with a minimum of 0.5,
            // the 0.4 is raised to 0.5 and the line, still too wide, is shortened further down.
            result.scale = std::clamp(w / natural, floor, 1.0);
            // Shaped again so that every advance and kern matches the new scale.
            glyphs = shape(text, baseFont, baseKern, result.scale);
        }
    }
    Font fallback = baseFont;
    fallback.pointSize *= result.scale;

    const std::size_t n = glyphs.size();
    const auto paragraphEnd = [&](std::size_t from) {
        while (from < n && glyphs[from].cp != U'\n') ++from;
        return from;
    };

    std::vector<Range> ranges;
    // Set when text remains after the last range, which then has to show or report the cut.
    bool more = false;
    if (singleLine) {
        const std::size_t e = paragraphEnd(0);
        ranges.push_back({0, e});
        more = e < n;
    } else {
        const std::size_t limit = options.numberOfLines > 0 ? static_cast<std::size_t>(options.numberOfLines) : 0;
        // Only charWrap breaks inside words by choice; clipping and truncating modes also wrap at
        // words.
        const bool byWord = options.lineBreakMode != LineBreakMode::charWrap;
        std::size_t i = 0;
        // Reaching n exactly means a final line break or trailing spaces skipped after a wrap; a
        // last paragraph without a break leaves i at n + 1 and ends the loop.
        while (i <= n) {
            // Tested before the trailing empty line is added, so that line cannot exceed the
            // limit.
            if (limit > 0 && ranges.size() == limit) {
                more = i < n;
                break;
            }
            if (i == n) {
                // Text ending with a line break shows an empty last line.
                if (n > 0 && glyphs[n - 1].cp == U'\n') ranges.push_back({n, n});
                break;
            }
            const std::size_t b = i;
            double lineWidth = 0;
            std::size_t lastBreak = b;
            std::size_t j = b;
            std::size_t end = n;
            bool soft = false;
            for (; j < n; ++j) {
                const Glyph& g = glyphs[j];
                if (g.cp == U'\n') break;
                const double next = j == b ? g.advance : lineWidth + glyphs[j - 1].kern + g.advance;
                // A space never starts a new line, it just runs past the edge and is trimmed
                // later. Requiring j > b gives each line at least one glyph, so the loop advances
                // even at width 0.
                if (next > w + kEps && j > b && !isSpace(g.cp)) {
                    // Goes back to the last place a break is allowed, or cuts the word at j if
                    // there is none. With glyphs 10 wide and a limit of 50, "aaa bbb" overflows at
                    // the second b and breaks at index 4, after the space.
                    end = (byWord && lastBreak > b) ? lastBreak : j;
                    soft = true;
                    break;
                }
                lineWidth = next;
                if (isSpace(g.cp) || isWide(g.cp) || (j + 1 < n && isWide(glyphs[j + 1].cp))) lastBreak = j + 1;
            }
            if (soft) {
                ranges.push_back({b, end});
                // Spaces are skipped only after a wrap; those following a real line break stay as
                // indentation.
                i = end;
                while (i < n && isSpace(glyphs[i].cp)) ++i;
            } else {
                ranges.push_back({b, j});
                i = j + 1;  // past the line break (or past the end)
            }
        }
    }

    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const bool last = k + 1 == ranges.size();
        Range r = ranges[k];
        Glyphs line(glyphs.begin() + static_cast<std::ptrdiff_t>(r.begin),
                    glyphs.begin() + static_cast<std::ptrdiff_t>(r.end));
        if (last && more && !singleLine) {
            // The last visible line carries the rest of its paragraph into the truncation.
            line.assign(glyphs.begin() + static_cast<std::ptrdiff_t>(r.begin),
                        glyphs.begin() + static_cast<std::ptrdiff_t>(paragraphEnd(r.begin)));
            const bool truncating = options.lineBreakMode == LineBreakMode::truncateTail ||
                                    options.lineBreakMode == LineBreakMode::truncateHead ||
                                    options.lineBreakMode == LineBreakMode::truncateMiddle;
            // Wrapping and clipping modes show no ellipsis, so the line goes back to its own
            // range.
            if (!truncating)
                line.assign(glyphs.begin() + static_cast<std::ptrdiff_t>(r.begin),
                            glyphs.begin() + static_cast<std::ptrdiff_t>(r.end));
            line = truncateLine(std::move(line), w, options.lineBreakMode, truncating);
            result.truncated = true;
        } else {
            trimTrailingSpaces(line);
            // A wrapped line can still be too wide here when its first glyph alone exceeds the
            // width.
            if (singleLine || glyphsWidth(line) > w + kEps) {
                const std::size_t before = line.size();
                const double beforeWidth = glyphsWidth(line);
                line = truncateLine(std::move(line), w, options.lineBreakMode, singleLine && more);
                // The count alone is not enough: swapping one glyph for an ellipsis keeps it the
                // same, so the width is compared too. Both were taken after trimming, so lost
                // trailing spaces do not count as truncation.
                if (line.size() != before || glyphsWidth(line) != beforeWidth) result.truncated = true;
            }
        }
        result.lines.push_back(buildLine(line, fallback));
    }
    for (const Line& l : result.lines) {
        result.size.width = std::fmax(result.size.width, l.width);
        result.size.height += l.height;
    }
    return result;
}

// Each byte that cannot start a valid sequence becomes U+FFFD and is skipped alone, so decoding
// picks up again at the next good character. The bytes C0 80, an overlong form, give two of them.
std::u32string TextMetrics::decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        int len = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            len = 1;
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07;
        }
        // The length is checked first, so the loop below never reads past the end of a cut-off
        // sequence.
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) {
                ok = false;
            } else {
                // Each following byte adds six bits: E2 80 A6 goes 0x2, 0x80, 0x2026.
                cp = (cp << 6) | (b & 0x3F);
            }
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid too.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                   (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) {
            ok = false;
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// The reverse of decode() for one code point, with the lead byte giving the length: U+2026 becomes
// E2 80 A6. The value itself is not checked.
std::string TextMetrics::encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace qor::platform::ui
