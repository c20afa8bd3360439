/*
 * Renders a view tree with cairo and Pango into PNG bytes, an image or a file. png sizes the
 * surface, lets views refresh pictures drawn elsewhere, then calls drawView, which recurses
 * through subviews while drawSublayers recurses through bare layers. Each step down saves the
 * context, enters the child's coordinates and restores it afterwards, so transforms and clips stay
 * within the child. Text and symbols share one font map, used under its mutex;
 * releaseFontCachesAtExit gives that map up before the global font caches go.
 */
#include "qor/platform/ui/Snapshot.h"

#include <atomic>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <numbers>
#include <set>
#include <string_view>

#include "qor/platform/device/Screen.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/runtime/Once.h"
#include "qor/platform/ui/Button.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/ImageView.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Layer.h"
#include "qor/platform/ui/TextView.h"
#include "qor/platform/ui/UiLog.h"
#include "qor/platform/ui/View.h"
#include "qor/platform/ui/VisualEffectView.h"
#include "qor/platform/ui/Window.h"

namespace qor::platform::ui {

namespace {

constexpr double kPi = std::numbers::pi;

// The factor multiplies the colour's own alpha: a shadow colour with alpha 0.5 at opacity 0.4 is
// drawn at 0.2.
void setColor(cairo_t* cr, const Color& c, double alphaFactor = 1) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alphaFactor);
}

// Replaces the current path with the rectangle, rounding the corners in the mask. It runs from the
// top left along the top edge; with y growing downwards, cairo's increasing angles turn clockwise
// on screen, which is why the top right arc goes from -90 degrees to 0.
void roundedPath(cairo_t* cr, const Rect& r, double radius, CornerMask mask) {
    const double x = r.minX(), y = r.minY(), w = r.width(), h = r.height();
    // Two corners on one side may not overlap: a box of 100 x 20 with radius 30 is drawn with
    // radius 10.
    radius = std::clamp(radius, 0.0, std::fmin(w, h) / 2);
    cairo_new_path(cr);
    if (!(radius > 0)) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    const double tl = contains(mask, CornerMask::minXMinY) ? radius : 0;
    const double tr = contains(mask, CornerMask::maxXMinY) ? radius : 0;
    const double br = contains(mask, CornerMask::maxXMaxY) ? radius : 0;
    const double bl = contains(mask, CornerMask::minXMaxY) ? radius : 0;
    cairo_move_to(cr, x + tl, y);
    cairo_line_to(cr, x + w - tr, y);
    if (tr > 0) cairo_arc(cr, x + w - tr, y + tr, tr, -kPi / 2, 0);
    cairo_line_to(cr, x + w, y + h - br);
    if (br > 0) cairo_arc(cr, x + w - br, y + h - br, br, 0, kPi / 2);
    cairo_line_to(cr, x + bl, y + h);
    if (bl > 0) cairo_arc(cr, x + bl, y + h - bl, bl, kPi / 2, kPi);
    cairo_line_to(cr, x, y + tl);
    if (tl > 0) cairo_arc(cr, x + tl, y + tl, tl, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Replays the recorded elements into the context's current path; filling or stroking is left to
// the caller.
void tracePath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const auto& e : path.elements()) {
        switch (e.kind) {
            case Path::Kind::moveTo: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
            case Path::Kind::lineTo: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
            case Path::Kind::quadCurveTo: {
                double x0 = 0, y0 = 0;
                if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
                const Point c = e.points[0], p = e.points[1];
                // cairo has cubic curves only. The same quadratic curve has its cubic controls two
                // thirds of the way from either end to the single control: start 0, control 30 and
                // end 60 give controls 20 and 40.
                cairo_curve_to(cr, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), p.x + 2.0 / 3 * (c.x - p.x),
                               p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
                break;
            }
            case Path::Kind::curveTo:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                break;
            case Path::Kind::close: cairo_close_path(cr); break;
        }
    }
}

// Whether a layer covers any area where it is placed. Entering one that does not (a transform that collapses
// it, a non-finite placement) would put the whole drawing context into an error state.
bool isDrawable(const Layer& l) {
    const Rect b = l.bounds();
    const Point p = l.position();
    const Point a = l.anchorPoint();
    return l.affineTransform().isInvertible() && std::isfinite(l.affineTransform().tx) &&
           std::isfinite(l.affineTransform().ty) && std::isfinite(p.x) && std::isfinite(p.y) &&
           std::isfinite(b.minX()) && std::isfinite(b.minY()) && std::isfinite(b.width()) &&
           std::isfinite(b.height()) && std::isfinite(a.x) && std::isfinite(a.y);
}

// Into the coordinates of a layer placed in its superlayer.
void enterLayer(cairo_t* cr, const Layer& l) {
    const Rect b = l.bounds();
    // The anchor is a fraction of the bounds, turned here into a point of the layer's own
    // coordinates. That point is what lands on the layer's position.
    const Point anchor{b.origin.x + l.anchorPoint().x * b.size.width, b.origin.y + l.anchorPoint().y * b.size.height};
    const AffineTransform t = l.affineTransform();
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // The calls apply to a drawn point in reverse: the anchor moves to the origin, the transform
    // turns or scales about it, then the position places it. Bounds of 100 x 50 with anchor (0.5,
    // 0.5) at position (200, 100) and no transform put the layer's corner (0, 0) at (150, 75). A
    // bounds origin other than zero shifts the content, which is how scrolling shows.
    cairo_translate(cr, l.position().x, l.position().y);
    cairo_transform(cr, &m);
    cairo_translate(cr, -anchor.x, -anchor.y);
}

// Copies the image into a new cairo surface, which the caller destroys. A surface in an error
// state is returned as well, so the caller checks the status before drawing.
cairo_surface_t* surfaceOf(const Image& img) {
    const int w = img.pixelWidth(), h = img.pixelHeight();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
    // cairo wants a flush before its pixels are written directly and mark_dirty afterwards, or it
    // may work from stale contents.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const auto& rgba = img.rgba();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            // Widened before multiplying, so the index of a large image does not overflow an int.
            const std::size_t i =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
            const unsigned a = rgba[i + 3];
            // ARGB32 holds colours already multiplied by alpha, in native 32-bit words. Adding 127
            // rounds to nearest: 201 at alpha 128 is 25728, and (25728 + 127) / 255 = 101, where
            // plain division would give 100.
            const unsigned r = (rgba[i] * a + 127) / 255, g = (rgba[i + 1] * a + 127) / 255,
                           b = (rgba[i + 2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

PangoWeight pangoWeight(Font::Weight w) {
    switch (w) {
        case Font::Weight::ultraLight: return PANGO_WEIGHT_ULTRALIGHT;
        case Font::Weight::thin: return PANGO_WEIGHT_THIN;
        case Font::Weight::light: return PANGO_WEIGHT_LIGHT;
        case Font::Weight::regular: return PANGO_WEIGHT_NORMAL;
        case Font::Weight::medium: return PANGO_WEIGHT_MEDIUM;
        case Font::Weight::semibold: return PANGO_WEIGHT_SEMIBOLD;
        case Font::Weight::bold: return PANGO_WEIGHT_BOLD;
        case Font::Weight::heavy: return PANGO_WEIGHT_HEAVY;
        case Font::Weight::black: return PANGO_WEIGHT_ULTRAHEAVY;
    }
    // Reached by a value that none of the cases names.
    return PANGO_WEIGHT_NORMAL;
}

// A generic family, so fontconfig picks the installed face and falls back per character (CJK included).
PangoFontDescription* fontDescription(const Font& f) {
    PangoFontDescription* d = pango_font_description_new();
    // The static setter keeps the pointer without copying, which suits string literals; a
    // temporary string would dangle. The caller frees the description.
    pango_font_description_set_family_static(d, f.design == Font::Design::serif        ? "serif"
                                                : f.design == Font::Design::monospaced ? "monospace"
                                                                                       : "sans-serif");
    pango_font_description_set_weight(d, pangoWeight(f.weight));
    // Zero, negative and non-finite sizes become 1, and larger ones stop at 4096, so Pango gets a
    // usable size.
    const double size = f.pointSize > 0 && std::isfinite(f.pointSize) ? std::fmin(f.pointSize, 4096.0) : 1;
    // An absolute size is in the context's units and not in typographic points, so the font map's
    // resolution does not enlarge the text. Pango counts in 1/1024 units: size 10 is passed as
    // 10240.
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    return d;
}

// The one Pango font map of all snapshots. Pango's objects are not thread safe, so text is laid out and
// drawn one run at a time, under the lock.
struct TextFonts {
    std::mutex mutex;
    PangoFontMap* map = nullptr;

    static TextFonts& shared() { return processSingleton<TextFonts>(); }
    // Call with the mutex held: the map is tested and created here without any lock of its own. It
    // is made on first use.
    PangoFontMap* fontMap() {
        if (!map) {
            // Pango loads fontconfig's configuration on a thread of its own and hands it over through glib's
            // futex locks, which race detectors cannot see; loaded here first, that thread finds it done.
            FcInit();
            map = pango_cairo_font_map_new();
        }
        return map;
    }
};

// System symbols as glyphs of Material Icons (Debian's fonts-material-design-icons-iconfont, Apache 2.0), by the
// code points its stylesheets give the icons named in the comments.
struct SymbolGlyph {
    std::string_view name;
    char32_t codePoint;
};
constexpr SymbolGlyph kSymbolGlyphs[] = {
    {"xmark", 0xE5CD},                    // close
    {"chevron.right", 0xE5CC},            // chevron_right
    {"speaker.slash.fill", 0xE04F},       // volume_off
    {"speaker.wave.2.fill", 0xE050},      // volume_up
    {"hand.point.up.left.fill", 0xE913},  // touch_app
};
constexpr const char* kSymbolFamily = "Material Icons";

std::optional<char32_t> symbolCodePoint(std::string_view name) {
    for (const SymbolGlyph& g : kSymbolGlyphs) {
        if (g.name == name) return g.codePoint;
    }
    return std::nullopt;
}

// The icon font has one weight: heavier symbols get their outline stroked, this share of the point size wide.
double symbolStrokeShare(Font::Weight w) {
    switch (w) {
        case Font::Weight::medium: return 0.02;
        case Font::Weight::semibold: return 0.03;
        case Font::Weight::bold: return 0.045;
        case Font::Weight::heavy: return 0.06;
        case Font::Weight::black: return 0.075;
        default: return 0;
    }
}

void logSymbolFallbackOnce(const std::string& name, const std::string& why) {
    struct Logged {
        std::mutex mutex;
        std::set<std::string> names;
    };
    Logged& logged = processSingleton<Logged>();
    {
        std::lock_guard lock(logged.mutex);
        // Keyed by the name alone, so a symbol is reported once even if it later fails for another
        // reason.
        if (!logged.names.insert(name).second) return;
    }
    // Logged after the lock is released, so the logger does not run while other threads wait for
    // the set.
    uiLog("snapshot: the system symbol \"" + name + "\" " + why + "; it is drawn as an outlined square");
}

// A single-glyph Pango layout of the symbol's icon at `size`, or none when the name has no icon or the icon font
// is not installed (`why` then says which). The caller holds the fonts' lock and frees the layout.
PangoLayout* symbolLayout(TextFonts& fonts, cairo_t* cr, const std::string& name, double size, std::string& why) {
    const auto codePoint = symbolCodePoint(name);
    if (!codePoint) {
        why = "has no icon";
        return nullptr;
    }
    PangoContext* context = pango_font_map_create_context(fonts.fontMap());
    // Gives the Pango context the current matrix and font options of `cr`; done before the layout
    // is made, so it is measured the way it will be drawn.
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    // The layout holds its own reference to the context, so freeing the layout later releases
    // both.
    g_object_unref(context);
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family_static(d, kSymbolFamily);
    pango_font_description_set_absolute_size(d, std::clamp(size, 1.0, 4096.0) * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    const std::string text = TextMetrics::encode(*codePoint);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    // Pango substitutes another font when the family is missing. An unknown glyph is the sign that
    // no font it tried has this code point.
    if (pango_layout_get_unknown_glyphs_count(layout) > 0) {
        g_object_unref(layout);
        why = "has no glyph (is fonts-material-design-icons-iconfont installed?)";
        return nullptr;
    }
    return layout;
}

// The symbol's icon filling `dest` (its point size square where the content mode keeps it), in the tint.
bool drawSymbol(cairo_t* cr, const Image& img, const Rect& dest, const Color& tint) {
    const double size = std::fmin(dest.width(), dest.height());
    if (!(size > 0) || !std::isfinite(size)) return false;
    TextFonts& fonts = TextFonts::shared();
    std::unique_lock lock(fonts.mutex);
    std::string why;
    PangoLayout* layout = symbolLayout(fonts, cr, img.symbolName(), size, why);
    if (!layout) {
        // The fonts are released before logging, which needs none of them and takes a lock of its
        // own.
        lock.unlock();
        logSymbolFallbackOnce(img.symbolName(), why);
        return false;
    }
    PangoRectangle ink;
    pango_layout_get_extents(layout, &ink, nullptr);
    // A bold symbol of size 20 gets a line of 0.045 * 20 = 0.9, half of it outside the glyph's
    // outline, so it grows by 0.45 on either side.
    const double stroke = symbolStrokeShare(img.symbolWeight()) * size;
    // The stroke covers part of the fill. With a translucent tint that overlap would come out
    // denser, so both are drawn opaque into a group and the tint's alpha is applied once to the
    // result.
    const bool group = stroke > 0 && tint.alpha < 1;
    cairo_save(cr);
    if (group) cairo_push_group(cr);
    // The glyph's ink centred in the box: icons differ in where their em square puts them.
    cairo_move_to(cr, dest.midX() - (ink.x + ink.width / 2.0) / PANGO_SCALE,
                  dest.midY() - (ink.y + ink.height / 2.0) / PANGO_SCALE);
    pango_cairo_layout_path(cr, layout);
    setColor(cr, group ? tint.withAlpha(1) : tint);
    if (stroke > 0) {
        // The path is kept for the stroke that follows.
        cairo_fill_preserve(cr);
        cairo_set_line_width(cr, stroke);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    } else {
        cairo_fill(cr);
    }
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, tint.alpha);
    }
    cairo_restore(cr);
    g_object_unref(layout);
    return true;
}

// Draws a symbol in the tint, or stretches a pixel image to fill `dest`. The caller has already
// worked out the content mode; no aspect ratio is kept here.
void drawImage(cairo_t* cr, const Image& img, const Rect& dest, const Color& tint) {
    if (img.isSymbol()) {
        if (drawSymbol(cr, img, dest, tint)) return;
        // The inset of half the line width keeps the 1-wide outline inside the box: 20 x 20 is
        // traced as 19 x 19 with radius 4. A box less than 1 wide or high has no such inset, so it
        // is traced as it is.
        roundedPath(cr, dest.insetBy(0.5, 0.5).isNull() ? dest : dest.insetBy(0.5, 0.5), dest.width() / 5,
                    CornerMask::all);
        setColor(cr, tint);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        return;
    }
    // Without pixels there is nothing to draw, and a width or height of 0 would divide by zero in
    // the scale below.
    if (!img.hasPixels() || img.pixelWidth() == 0 || img.pixelHeight() == 0 || dest.isEmpty()) return;
    cairo_surface_t* s = surfaceOf(img);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_save(cr);
        // Clipped while the units are still those of `dest`, before the scale turns them into
        // source pixels.
        cairo_rectangle(cr, dest.minX(), dest.minY(), dest.width(), dest.height());
        cairo_clip(cr);
        cairo_translate(cr, dest.minX(), dest.minY());
        // One unit becomes one source pixel: 60 pixels shown 20 wide are scaled by 1/3.
        cairo_scale(cr, dest.width() / img.pixelWidth(), dest.height() / img.pixelHeight());
        // Scaling samples between source pixels: the edge pixels take the picture's own edge beyond it (the
        // clip above ends the picture), not transparency, which would fade them into what lies underneath.
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(s);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        if (img.renderingMode() == ImageRenderingMode::alwaysTemplate) {
            setColor(cr, tint);
            // A template image lends its alpha as a stencil and its own colours are ignored; the
            // tint is what shows.
            cairo_mask(cr, pattern);
        } else {
            cairo_set_source(cr, pattern);
            cairo_paint(cr);
        }
        cairo_pattern_destroy(pattern);
        cairo_restore(cr);
    }
    cairo_surface_destroy(s);
}

// A single-line Pango layout of one segment for `cr`; the caller holds the fonts' lock and frees it.
PangoLayout* segmentLayout(TextFonts& fonts, cairo_t* cr, const std::string& text, const Font& font) {
    PangoContext* context = pango_font_map_create_context(fonts.fontMap());
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    PangoFontDescription* d = fontDescription(font);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    // Line breaks inside the text do not start a new line, so a segment stays on the one baseline
    // it is given.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

// Draws one segment with its baseline where the text model puts it. Installed fonts are wider or narrower than
// the model; a wider run is squeezed into the model's width so it never spills over its neighbours.
void drawSegment(cairo_t* cr, const TextMetrics::Segment& seg, Point baselineStart) {
    // An empty segment returns before taking the fonts' lock.
    if (seg.text.empty()) return;
    TextFonts& fonts = TextFonts::shared();
    std::lock_guard lock(fonts.mutex);
    PangoLayout* layout = segmentLayout(fonts, cr, seg.text, seg.font);
    int logicalWidth = 0, logicalHeight = 0;
    pango_layout_get_size(layout, &logicalWidth, &logicalHeight);
    // Pango reports in its own units, so both figures are scaled back. A run measuring 110 against
    // a model width of 100 is later squeezed by 100 / 110; up to 1 percent of excess is left
    // alone.
    const double natural = static_cast<double>(logicalWidth) / PANGO_SCALE;
    const double baseline = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    cairo_save(cr);
    cairo_translate(cr, baselineStart.x, baselineStart.y);
    // Laid out for the unsqueezed matrix and drawn through the squeezed one: a layout updated to the squeezed
    // matrix would widen its glyphs back to their natural width.
    if (seg.width > 0 && natural > seg.width * 1.01) cairo_scale(cr, seg.width / natural, 1);
    // Pango puts the layout's top at the current point. Starting one baseline higher brings the
    // baseline itself to the translated origin.
    cairo_move_to(cr, 0, -baseline);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

// Draws laid-out lines, taking the top left corner of line i from rects[i]. Lines without a
// matching rectangle are not drawn.
void drawLines(cairo_t* cr, const TextMetrics::Layout& layout, const std::vector<Rect>& rects, const StyledText& text,
               const Color& fallback, std::optional<Color> shadow, Size shadowOffset) {
    const auto pass = [&](bool shadowPass) {
        for (std::size_t i = 0; i < layout.lines.size() && i < rects.size(); ++i) {
            const auto& line = layout.lines[i];
            for (const auto& seg : line.segments) {
                Color c = fallback;
                // A run's own colour wins over the fallback; the index is checked because layout
                // and text arrive as separate arguments.
                if (seg.run < text.runs().size() && text.runs()[seg.run].attributes.color) {
                    c = *text.runs()[seg.run].attributes.color;
                }
                // The shadow has one colour for the whole text. The optional may be read here
                // because the shadow pass runs only when it holds a value.
                if (shadowPass) c = *shadow;
                setColor(cr, c);
                const double dx = shadowPass ? shadowOffset.width : 0, dy = shadowPass ? shadowOffset.height : 0;
                drawSegment(cr, seg, {rects[i].minX() + seg.x + dx, rects[i].minY() + line.ascender + dy});
            }
        }
    };
    // The shadow goes down in a pass of its own, so the shadow of one segment cannot fall over the
    // letters of its neighbour.
    if (shadow && !shadow->isClear()) pass(true);
    pass(false);
}

// Draws what a view shows beyond its layer. The tests are independent, not a chain of
// alternatives, so a view matching two of them is drawn by both, in this order.
void drawContentOf(cairo_t* cr, const View& v) {
    if (const auto* effect = dynamic_cast<const VisualEffectView*>(&v); effect && effect->effect()) {
        // Nothing beneath is blurred: the effect is a flat translucent fill, dark or light.
        setColor(cr, effect->effect()->isDark() ? Color::black().withAlpha(0.45) : Color::white(1, 0.6));
        cairo_rectangle(cr, v.bounds().minX(), v.bounds().minY(), v.bounds().width(), v.bounds().height());
        cairo_fill(cr);
    }
    if (const auto* iv = dynamic_cast<const ImageView*>(&v)) {
        if (const auto& img = iv->displayedImage()) drawImage(cr, *img, iv->imageRect(), v.tintColor());
    }
    if (const auto* button = dynamic_cast<const Button*>(&v)) {
        if (auto bg = button->backgroundImage(button->state())) drawImage(cr, *bg, v.bounds(), v.tintColor());
    }
    if (const auto* label = dynamic_cast<const Label*>(&v)) {
        // Laid out once and kept, so the segments stay alive for the whole drawing.
        const auto layout = label->displayedLayout();
        drawLines(cr, layout, label->lineRects(), label->resolvedText(), label->textColor(), label->shadowColor(),
                  label->shadowOffset());
    }
    if (const auto* tv = dynamic_cast<const TextView*>(&v)) {
        const auto layout = tv->textLayout();
        const EdgeInsets in = tv->textContainerInset();
        std::vector<Rect> rects;
        // Stacks the lines from the top inset downwards in content coordinates; the scroll
        // position has already been applied through the bounds origin.
        double y = in.top;
        for (const auto& line : layout.lines) {
            double x = in.left + tv->lineFragmentPadding();
            // The width left for text: 40 wide with padding 5 and no side insets leaves 30, so a
            // centred line of 20 starts at 5 + (30 - 20) / 2 = 10.
            const double room = tv->bounds().width() - in.horizontal() - 2 * tv->lineFragmentPadding();
            if (tv->textAlignment() == TextAlignment::center) x += (room - line.width) / 2;
            if (tv->textAlignment() == TextAlignment::right) x += room - line.width;
            rects.push_back({x, y, line.width, line.height});
            y += line.height;
        }
        drawLines(cr, layout, rects, StyledText(tv->text(), {tv->font(), tv->textColor(), {}, {}}), tv->textColor(),
                  std::nullopt, {});
    }
}

// Draws the shadow as a plain offset shape with sharp edges. A layer that masks to its bounds
// casts none, and one without a shadow path needs some fill to cast it.
void drawShadow(cairo_t* cr, const Layer& l, bool hasFill) {
    if (l.masksToBounds() || !(l.shadowOpacity() > 0) || !l.shadowColor()) return;
    if (!l.shadowPath() && !hasFill) return;
    cairo_save(cr);
    cairo_translate(cr, l.shadowOffset().width, l.shadowOffset().height);
    if (l.shadowPath()) {
        tracePath(cr, *l.shadowPath());
    } else {
        roundedPath(cr, l.bounds(), l.cornerRadius(), l.maskedCorners());
    }
    setColor(cr, *l.shadowColor(), l.shadowOpacity());
    cairo_fill(cr);
    cairo_restore(cr);
}

void drawBorder(cairo_t* cr, const Layer& l) {
    const double w = l.borderWidth();
    if (!(w > 0) || !l.borderColor()) return;
    const Rect b = l.bounds();
    // A stroke is centred on its path, so the path moves in by half the width: a border of 4 on a
    // layer 100 wide runs at 2 and is 96 wide, covering 0 to 4. The radius shrinks by the same
    // half to keep the outer edge on the layer's corner. A border wider than the layer gives a
    // size of 0, not a negative one.
    const Rect inner{b.minX() + w / 2, b.minY() + w / 2, std::fmax(b.width() - w, 0.0), std::fmax(b.height() - w, 0.0)};
    roundedPath(cr, inner, std::fmax(l.cornerRadius() - w / 2, 0.0), l.maskedCorners());
    setColor(cr, *l.borderColor());
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
}

std::vector<const Layer*> byZ(const std::vector<std::shared_ptr<Layer>>& layers) {
    std::vector<const Layer*> out;
    for (const auto& l : layers) out.push_back(l.get());
    // Stable, so layers of equal zPosition keep their order in the list, later ones on top.
    std::stable_sort(out.begin(), out.end(),
                     [](const Layer* a, const Layer* b) { return a->zPosition() < b->zPosition(); });
    return out;
}

// Declared ahead because it and drawSublayers call one another.
void drawStandalone(cairo_t* cr, const Layer& l);

void drawSublayers(cairo_t* cr, const Layer& l) {
    for (const Layer* sub : byZ(l.sublayers())) {
        // Checked before entering: an error state in cairo lasts for the life of the context and
        // would stop the siblings too.
        if (!isDrawable(*sub)) continue;
        cairo_save(cr);
        enterLayer(cr, *sub);
        drawStandalone(cr, *sub);
        cairo_restore(cr);
    }
}

// Draws shadow, background and contents, and leaves its clips in force: what the caller draws
// next, down to the border, is cut by them too. The caller must therefore save the context before
// and restore it after.
void drawOwnLayer(cairo_t* cr, const Layer& l) {
    const Rect b = l.bounds();
    const auto contents = l.presentedContents();
    // Drawn before any clip is set, since a shadow lies mostly outside the bounds. Contents count
    // as fill even without a background colour.
    drawShadow(cr, l, l.backgroundColor().has_value() || contents != nullptr);
    if (l.backgroundColor() && !l.backgroundColor()->isClear()) {
        roundedPath(cr, b, l.cornerRadius(), l.maskedCorners());
        setColor(cr, *l.backgroundColor());
        cairo_fill(cr);
    }
    if (l.masksToBounds()) {
        roundedPath(cr, b, l.cornerRadius(), l.maskedCorners());
        cairo_clip(cr);
    }
    // The mask acts as the rectangle of its frame; its own shape and transparency play no part.
    if (l.mask()) {
        const Rect m = l.mask()->frame();
        cairo_rectangle(cr, m.minX(), m.minY(), m.width(), m.height());
        cairo_clip(cr);
    }
    if (!contents) return;
    const Rect dest = l.presentedContentsRect(*contents);
    // Contents that fill the bounds exactly need no further clip. Otherwise they may reach past
    // the bounds and are cut there, inside a save and restore so that this clip does not outlast
    // them.
    if (dest == b) {
        // A template image has no tint to take from a bare layer, so it comes out black.
        drawImage(cr, *contents, b, Color::black());
        return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_clip(cr);
    drawImage(cr, *contents, dest, Color::black());
    cairo_restore(cr);
}

// What a gradient or shape layer draws over its background, whether it stands alone or backs a view.
void drawLayerContent(cairo_t* cr, const Layer& l) {
    const Rect b = l.bounds();
    if (const auto* g = dynamic_cast<const GradientLayer*>(&l); g && !g->colors().empty()) {
        cairo_pattern_t* p = nullptr;
        // Start and end are fractions of the bounds: 0.5 across a layer 200 wide lies 100 from its
        // left edge.
        const Point s{b.minX() + g->startPoint().x * b.width(), b.minY() + g->startPoint().y * b.height()};
        const Point e{b.minX() + g->endPoint().x * b.width(), b.minY() + g->endPoint().y * b.height()};
        if (g->type() == GradientType::radial) {
            // The circle is centred on the start point and reaches to the end point: (50, 50) and
            // (50, 100) give a radius of 50.
            p = cairo_pattern_create_radial(s.x, s.y, 0, s.x, s.y, std::hypot(e.x - s.x, e.y - s.y));
        } else {
            p = cairo_pattern_create_linear(s.x, s.y, e.x, e.y);
        }
        const auto& colors = g->colors();
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Colours without a location are spread evenly: three stand at 0, 0.5 and 1. A single
            // colour takes 0, which also avoids dividing by zero.
            double offset = colors.size() > 1 ? static_cast<double>(i) / static_cast<double>(colors.size() - 1) : 0;
            // Given locations replace the even spread one by one; if the list is shorter than the
            // colours, the rest keep their even places.
            if (g->locations() && i < g->locations()->size()) offset = (*g->locations())[i];
            const Color& c = colors[i];
            cairo_pattern_add_color_stop_rgba(p, std::clamp(offset, 0.0, 1.0), c.red, c.green, c.blue, c.alpha);
        }
        roundedPath(cr, b, l.cornerRadius(), l.maskedCorners());
        cairo_set_source(cr, p);
        cairo_fill(cr);
        // The context holds its own reference to the pattern, so this drops just the one made
        // here.
        cairo_pattern_destroy(p);
    }
    if (const auto* shape = dynamic_cast<const ShapeLayer*>(&l); shape && !shape->path().isEmpty()) {
        tracePath(cr, shape->path());
        if (shape->fillColor() && !shape->fillColor()->isClear()) {
            cairo_set_fill_rule(
                cr, shape->fillRule() == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            setColor(cr, *shape->fillColor());
            // Keeps the path, as the stroke below follows the same outline.
            cairo_fill_preserve(cr);
        }
        if (shape->strokeColor() && shape->lineWidth() > 0) {
            cairo_set_line_width(cr, shape->lineWidth());
            cairo_set_line_cap(cr, shape->lineCap() == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                                   : shape->lineCap() == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                                         : CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(cr, shape->lineJoin() == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                    : shape->lineJoin() == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                           : CAIRO_LINE_JOIN_MITER);
            const auto& dash = shape->lineDashPattern();
            if (!dash.empty()) cairo_set_dash(cr, dash.data(), static_cast<int>(dash.size()), 0);
            setColor(cr, *shape->strokeColor());
            cairo_stroke_preserve(cr);
        }
        // The path is not part of what cairo_restore brings back. Left in place, it would join the
        // next rectangle added for a clip.
        cairo_new_path(cr);
    }
}

// Draws a layer that backs no view, with its sublayers; the border goes last and lies over them.
void drawStandalone(cairo_t* cr, const Layer& l) {
    if (l.isHidden() || !(l.opacity() > 0)) return;
    // Opacity applies to the finished picture, not to the parts. Two overlapping opaque sublayers
    // under an opacity of 0.5 show the upper one at half strength, with the lower one not shining
    // through.
    const bool group = l.opacity() < 1;
    if (group) cairo_push_group(cr);
    cairo_save(cr);
    drawOwnLayer(cr, l);
    drawLayerContent(cr, l);
    drawSublayers(cr, l);
    drawBorder(cr, l);
    cairo_restore(cr);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, l.opacity());
    }
}

// Does for a view what drawStandalone does for a layer, adding the view's own content and its
// subviews. The view's alpha fades the whole subtree as one picture. Nothing may return between
// push and pop, or the group would stay open.
void drawView(cairo_t* cr, const View& v) {
    if (v.isHidden() || !(v.alpha() > 0)) return;
    const bool group = v.alpha() < 1;
    if (group) cairo_push_group(cr);
    cairo_save(cr);
    const Layer& l = v.layer();
    drawOwnLayer(cr, l);
    drawLayerContent(cr, l);
    drawContentOf(cr, v);
    // Sublayers are drawn before the subviews, so zPosition orders the members of either set but
    // does not lift a sublayer above a subview.
    drawSublayers(cr, l);
    std::vector<const View*> subs;
    for (const auto& s : v.subviews()) subs.push_back(s.get());
    std::stable_sort(subs.begin(), subs.end(),
                     [](const View* a, const View* b) { return a->layer().zPosition() < b->layer().zPosition(); });
    for (const View* sub : subs) {
        if (!isDrawable(sub->layer())) continue;
        cairo_save(cr);
        enterLayer(cr, sub->layer());
        drawView(cr, *sub);
        cairo_restore(cr);
    }
    drawBorder(cr, l);
    cairo_restore(cr);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, v.alpha());
    }
}

// cairo hands the PNG over in pieces; `closure` is the byte vector they are added to.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Asks every shown view whose picture comes from elsewhere to bring it up to date, and runs the main loop
// (its other work too) until all have answered or a few seconds have passed.
void updateContentsDrawnElsewhere(View& root) {
    // The main loop can be run from its own thread only; elsewhere the views are drawn with what
    // they have.
    if (!MainLoop::isMainThread()) return;
    // Shared with the callbacks, since an answer may come after the wait has timed out and this
    // function has returned.
    auto owed = std::make_shared<int>(0);
    const auto visit = [&owed](const auto& self, View& v) -> void {
        // Hidden and fully transparent views are left out with their subtrees, just as drawView
        // leaves them out, so nobody waits for a picture that is not drawn.
        if (v.isHidden() || !(v.alpha() > 0)) return;
        // A view may answer during the call itself: the count then goes to -1 first and back to 0
        // here, so the sum comes out right in either order.
        if (v.updateContentsForSnapshot([owed] { --*owed; })) ++*owed;
        for (const auto& sub : v.subviews()) self(self, *sub);
    };
    visit(visit, root);
    if (*owed > 0) MainLoop::shared().runUntil([&owed] { return *owed <= 0; }, 5.0);
}

}  // namespace

// A scale in the options wins, and an unusable one counts as 1. Otherwise a view outside a window
// gets 1, and one inside, or a window itself, gets the screen's scale.
double Snapshot::scaleFor(const View& view, const Options& options) {
    if (options.scale) return *options.scale > 0 && std::isfinite(*options.scale) ? *options.scale : 1;
    if (!view.window() && !dynamic_cast<const Window*>(&view)) return 1;
    const double screen = Screen::main().scale;
    return screen > 0 && std::isfinite(screen) ? screen : 1;
}

std::vector<std::uint8_t> Snapshot::png(const View& view, const Options& options) {
    const double scale = scaleFor(view, options);
    const Rect b = view.bounds();
    // A part of a pixel takes a whole one, but rounding noise must not: 100 * 1.1 comes out just
    // above 110 and would give 111 without the small subtraction.
    const double pw = std::ceil(b.width() * scale - 1e-9), ph = std::ceil(b.height() * scale - 1e-9);
    // Written as a negated condition so that NaN is refused along with empty and oversized
    // pictures; an empty result means that there is no picture.
    if (!(pw >= 1 && ph >= 1 && pw <= 16384 && ph <= 16384)) return {};
    // Bringing a page's picture up to date changes only what the view draws, not the view.
    updateContentsDrawnElsewhere(const_cast<View&>(view));
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph));
    std::vector<std::uint8_t> bytes;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(surface);
        // Painted before the scale and before any clip, so it covers the whole surface. Without a
        // background the picture stays transparent where nothing is drawn.
        if (options.background) {
            setColor(cr, *options.background);
            cairo_paint(cr);
        }
        cairo_scale(cr, scale, scale);
        // Brings the corner of the view's bounds to pixel (0, 0). The root's own position and
        // transform are not applied, because drawView enters the coordinates of children and not
        // of the view it is given.
        cairo_translate(cr, -b.minX(), -b.minY());
        drawView(cr, view);
        // A context in an error state stopped drawing part way: no picture rather than a partial one.
        const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        if (drawn && cairo_surface_write_to_png_stream(surface, appendBytes, &bytes) != CAIRO_STATUS_SUCCESS) {
            // A failure midway has already left some bytes behind; they are dropped so that the
            // caller sees an empty result.
            bytes.clear();
        }
    }
    cairo_surface_destroy(surface);
    return bytes;
}

std::shared_ptr<const Image> Snapshot::image(const View& view, const Options& options) {
    const auto bytes = png(view, options);
    if (bytes.empty()) return nullptr;
    // Decoded with the scale it was drawn at: a view 100 wide at scale 2 gives 200 pixels that
    // again measure 100.
    return Image::decodePng(bytes, scaleFor(view, options));
}

bool Snapshot::writePng(const View& view, const std::string& path, const Options& options) {
    const auto bytes = png(view, options);
    // Checked before the file is opened, so a failed snapshot does not truncate a file already
    // there.
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool Snapshot::canDrawText(const std::string& utf8, const Font& font) {
    // Nothing is drawn: the single pixel serves to give Pango a context to lay the text out for.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    bool covered = false;
    {
        TextFonts& fonts = TextFonts::shared();
        std::lock_guard lock(fonts.mutex);
        PangoLayout* layout = segmentLayout(fonts, cr, utf8, font);
        // Fallback fonts count as well, so this asks whether some installed font covers the text.
        // Empty text has no unknown glyphs and gives true.
        covered = pango_layout_get_unknown_glyphs_count(layout) == 0;
        g_object_unref(layout);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return covered;
}

bool Snapshot::hasSymbol(const std::string& name) {
    // A name outside the table is answered without loading any font; a name in it still needs the
    // icon font to be installed.
    if (!symbolCodePoint(name)) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    bool found = false;
    {
        TextFonts& fonts = TextFonts::shared();
        std::lock_guard lock(fonts.mutex);
        std::string why;
        if (PangoLayout* layout = symbolLayout(fonts, cr, name, 17, why)) {
            found = true;
            g_object_unref(layout);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return found;
}

namespace {
std::atomic<bool> fontCachesShared{false};
}  // namespace

// Makes releaseFontCachesAtExit stop after giving up the font map, leaving the cairo and
// fontconfig caches for the toolkit that shares them. Nothing here sets the flag back.
void Snapshot::shareFontCachesWithToolkit() { fontCachesShared.store(true); }

void Snapshot::releaseFontCachesAtExit() {
    // Pango's font map holds cairo fonts and fontconfig patterns, and Pango's own fontconfig thread may keep
    // it alive a little longer: both caches go only once it is finalized.
    auto* finalized = new std::promise<void>();
    // Taken first, since the promise may be gone as soon as it is fulfilled.
    std::future<void> done = finalized->get_future();
    {
        TextFonts& fonts = TextFonts::shared();
        std::lock_guard lock(fonts.mutex);
        if (!fonts.map) {
            finalized->set_value();
            delete finalized;
        } else {
            static GQuark key = g_quark_from_static_string("qor-snapshot-finalized");
            // GLib calls the destroy function when the map is finalized, on whichever thread drops
            // the last reference.
            g_object_set_qdata_full(G_OBJECT(fonts.map), key, finalized, [](gpointer data) {
                auto* promise = static_cast<std::promise<void>*>(data);
                promise->set_value();
                delete promise;
            });
            // Gives up the reference held here and clears the pointer, so that a later fontMap()
            // does not return a freed map.
            g_object_unref(fonts.map);
            fonts.map = nullptr;
        }
    }
    // Waits with the mutex released. If the map is still alive after 5 seconds, the caches stay,
    // because fonts in use would lose their data.
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready || fontCachesShared.load()) return;
    // cairo goes first, as its cached fonts hold fontconfig patterns that must be released before
    // FcFini.
    cairo_debug_reset_static_data();
    FcFini();
}

}  // namespace qor::platform::ui
