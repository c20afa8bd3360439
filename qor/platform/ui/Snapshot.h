// Public: draws a view tree with cairo.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/Font.h"

namespace qor::platform::ui {

class Image;
class View;

// Draws a view tree with cairo, for looking at a layout (the demo shows each ad this way), not for comparing
// pixels: backgrounds, corner radii (with their masked corners), borders, a simple offset shadow, gradient and
// shape layers (a view's own as well as sublayers), images by content mode, label, button and text-view text,
// visual effects as a translucent wash, and system symbols as glyphs of the installed icon font. Hidden views
// and views at alpha 0 are skipped; alpha and clipping apply to subtrees; siblings draw by z position, then
// order. The view draws at its bounds, without its own transform. Views whose picture comes from elsewhere (web
// pages) are brought up to date first, when drawing on the main thread.
//
// Text goes through Pango with fontconfig's fallback, so Chinese texts show their glyphs when a CJK font is
// installed and emoji draw in colour from the colour emoji font. Lines, runs and their positions come from the
// text model (TextMetrics), as in layout; each run is drawn with its baseline where the model puts it and
// squeezed to the model's width when the installed font is wider.
class Snapshot {
public:
    struct Options {
        // Pixels per point. None: the main screen's scale for a window or a view in one, as the screen shows
        // it; 1 for a view outside any window.
        std::optional<double> scale;
        // Painted under everything; none leaves the canvas transparent.
        std::optional<Color> background;
    };

    static std::shared_ptr<const Image> image(const View& view, const Options& options);
    static std::shared_ptr<const Image> image(const View& view) { return image(view, Options{}); }
    // PNG bytes; empty when the view has no area or drawing failed.
    static std::vector<std::uint8_t> png(const View& view, const Options& options);
    static std::vector<std::uint8_t> png(const View& view) { return png(view, Options{}); }
    static bool writePng(const View& view, const std::string& path, const Options& options);
    static bool writePng(const View& view, const std::string& path) { return writePng(view, path, Options{}); }

    // Pixels per point that `options` give for `view`.
    static double scaleFor(const View& view, const Options& options);

    // Whether the installed fonts have a glyph for every character of `utf8` (with fontconfig's fallback).
    static bool canDrawText(const std::string& utf8, const Font& font);
    // Whether a system symbol of this name draws as an icon (not as the outlined square of unknown names).
    static bool hasSymbol(const std::string& name);

    // Frees the font caches text drawing built up (Pango's, cairo's and fontconfig's; the last two once Pango's
    // font thread let go of its fonts, waiting a few seconds at most), so leak checkers see a clean
    // exit. Only at the very end of a process, after the last snapshot: nothing may draw text afterwards.
    static void releaseFontCachesAtExit();
    // Another toolkit in the process (the web engine's GTK) holds cairo's and fontconfig's caches until exit:
    // releaseFontCachesAtExit then frees only what snapshots built.
    static void shareFontCachesWithToolkit();
};

}  // namespace qor::platform::ui
