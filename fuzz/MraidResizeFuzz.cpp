// Feeds arbitrary JSON to the MRAID banner's reading of a page's resize properties, as a creative's script would
// post them, with an ad frame and a window size taken from the first bytes. Whatever the page sends, an accepted
// frame has a positive, finite size no larger than the window, lies wholly inside the window, and keeps the
// requested size.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/views/QORMRAIDBannerWebView.h"

using qor::fuzz::check;

namespace {

double dimension(std::uint8_t byte, double scale) { return static_cast<double>(byte) * scale; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    using qor::platform::ui::Rect;
    using qor::platform::ui::Size;
    // Window sizes up to about a tablet's; the ad anywhere, even partly outside the window.
    const Size window{dimension(data[0], 4.0) + 1.0, dimension(data[1], 4.0) + 1.0};
    const Rect adFrame{dimension(data[2], 5.0) - 200.0, dimension(data[3], 5.0) - 200.0, 320.0, 50.0};
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
    const auto parsed = qor::platform::JsonValue::parse(text);
    if (!parsed) return 0;

    const auto frame = qor::QORMRAIDBannerWebView::resizeFrame(&*parsed, adFrame, window);
    if (!frame) return 0;
    const double x = frame->origin.x;
    const double y = frame->origin.y;
    const double w = frame->size.width;
    const double h = frame->size.height;
    check(std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h));
    check(w > 0 && h > 0 && w <= window.width && h <= window.height);
    check(x >= 0 && y >= 0 && x + w <= window.width + 1e-9 && y + h <= window.height + 1e-9);
    const auto width = qor::QORMRAIDBannerWebView::resizeNumber((*parsed)["width"]);
    const auto height = qor::QORMRAIDBannerWebView::resizeNumber((*parsed)["height"]);
    check(width && height && *width == w && *height == h);
    return 0;
}
