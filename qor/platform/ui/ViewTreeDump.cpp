/*
 * Turns a view tree into text by recursion: each call appends one line for its view to a shared
 * string, then visits the subviews in order, one level deeper. Numbers are shortened and debug
 * text is escaped on the way, so a line break in the text can't split a view's line.
 */
#include "qor/platform/ui/ViewTreeDump.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "qor/platform/ui/View.h"

namespace qor::platform::ui {

namespace {
std::string number(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char buf[64];
    // Prints 12.500, which the trimming below cuts to 12.5; the decimal point stops it, so 100.000
    // ends as 100 and not as 1.
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative such as -0.0001 prints as -0.000 and is trimmed to -0.
    if (s == "-0") s = "0";
    return s;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

void dump(const View& v, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += v.typeName();
    if (!v.accessibilityIdentifier().empty()) out += " id=" + v.accessibilityIdentifier();
    // A null target asks for window coordinates, so nested views can be compared directly.
    const Rect f = v.convertRectTo(v.bounds(), nullptr);
    out += " frame=(" + number(f.minX()) + ", " + number(f.minY()) + "; " + number(f.width()) + " x " +
           number(f.height()) + ")";
    if (v.isHidden()) out += " hidden";
    if (v.alpha() != 1) out += " alpha=" + number(v.alpha());
    if (auto text = v.debugText()) out += " text=\"" + escaped(*text) + "\"";
    out += '\n';
    for (const auto& sub : v.subviews()) dump(*sub, depth + 1, out);
}
}  // namespace

std::string dumpViewTree(const View& root) {
    std::string out;
    dump(root, 0, out);
    return out;
}

}  // namespace qor::platform::ui
