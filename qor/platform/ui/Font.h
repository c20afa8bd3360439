// Public: a font of the system families.
#pragma once

#include <optional>
#include <ostream>

namespace qor::platform::ui {

// A font of the system families, described by what text measurement needs: size, weight, design and whether
// digits share one advance. Glyph widths come from TextMetrics, not from any installed font, so every machine
// measures the same.
struct Font {
    enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
    enum class Design { standard, serif, rounded, monospaced };

    double pointSize = 17;
    Weight weight = Weight::regular;
    Design design = Design::standard;
    bool monospacedDigits = false;

    bool operator==(const Font&) const = default;

    static Font system(double size, Weight w = Weight::regular) {
        return {.pointSize = size, .weight = w, .design = Design::standard, .monospacedDigits = false};
    }
    static Font boldSystem(double size) { return system(size, Weight::bold); }
    static Font monospaced(double size, Weight w = Weight::regular) {
        return {.pointSize = size, .weight = w, .design = Design::monospaced, .monospacedDigits = false};
    }
    static Font monospacedDigitSystem(double size, Weight w = Weight::regular) {
        return {.pointSize = size, .weight = w, .design = Design::standard, .monospacedDigits = true};
    }
    static Font defaultLabel() { return system(17); }

    // The same font in another design of the system family; every design is available here.
    std::optional<Font> withDesign(Design d) const {
        Font f = *this;
        f.design = d;
        return f;
    }
    Font withSize(double size) const {
        Font f = *this;
        f.pointSize = size;
        return f;
    }

    // Vertical metrics of the model in TextMetrics.h.
    double ascender() const { return pointSize * 0.95; }
    double descender() const { return pointSize * 0.25; }
    double lineHeight() const { return pointSize * 1.2; }
};

const char* toString(Font::Weight w);
std::ostream& operator<<(std::ostream& os, const Font& f);

}  // namespace qor::platform::ui
