// The ad object card: building, binding, laying out and drawing it into a PNG the first time, and again after its
// title changed, against cairo and Pango drawing the same rectangles and texts at fixed places into a PNG. And a
// 1080 × 1920 creative picture taken through the image request pool (cached bytes) and decoded into the image
// view's 640-pixel bucket, against bare libjpeg-turbo with DCT scaling and a plain area downsample.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareJpeg.h"
#include "bench/BenchRatio.h"
#include "qor/display/QORAdEventBridge.h"
#include "qor/display/QORDisplayModelMapper.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/text/Uuid.h"
#include "qor/platform/ui/Image.h"
#include "qor/platform/ui/Label.h"
#include "qor/platform/ui/Snapshot.h"
#include "qor/platform/url/URL.h"
#include "qor/views/ImageRequestPool.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdObjectCardView.h"
#include "testing/ImageFixtures.h"
#include "testing/LoopbackServer.h"
#include "testing/RecordingAdReporter.h"

namespace {

using namespace qor;
using platform::ui::Rect;
using platform::ui::Snapshot;
namespace fx = testkit::ImageFixtures;

// Both sides must draw the same area. The bare card writes 343 and 240 as plain numbers in
// drawBareCard, so a change here has to be repeated there.
constexpr Rect kCard{0, 0, 343, 240};
const char* const kTitles[] = {"Fresh coffee, roasted this morning", "Cold brew for the afternoon"};

// Binds kTitles[0]. The text-change benchmark relies on that when it picks its first new title.
QORAdDisplayModel cardModel() {
    Bid bid{.id = "b1", .title = kTitles[0], .desc = "Delivered in twenty minutes", .actionText = "Order"};
    return QORDisplayModelMapper::map(bid, std::nullopt);
}

std::shared_ptr<QORAdEventBridge> bridge() {
    // Built on the first call and then shared by the cards of both card benchmarks, so the cost of
    // a bridge is not counted again for each card.
    static const auto bridge = std::make_shared<QORAdEventBridge>(
        std::make_shared<testkit::RecordingAdReporter>(), QORRequestContext::make(QORErrorModule::sdk, "bench"));
    return bridge;
}

// Returns a card that is bound and laid out, ready for a snapshot. Binding comes first so that the
// layout pass works on the real texts.
std::shared_ptr<QORAdObjectCardView> boundCard() {
    auto card = std::make_shared<QORAdObjectCardView>(kCard);
    card->bind(cardModel(), QORAdType::native, bridge(), {}, std::nullopt, QORAdObjectCardView::initialExposureConfig);
    card->layoutIfNeeded();
    return card;
}

void BM_SdkCardFirstSnapshot(benchmark::State& state) {
    for (auto _ : state) {
        // The card is made inside the loop, so building, binding and layout are timed with the
        // drawing, and so is destroying the card at the end of the round.
        auto card = boundCard();
        auto png = Snapshot::png(*card);
        if (png.empty()) state.SkipWithError("no snapshot");
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_SdkCardFirstSnapshot)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SdkCardTextChangeSnapshot(benchmark::State& state) {
    // Built once outside the loop, so a round pays for the new title, the layout it causes and the
    // drawing, but not for a new card.
    auto card = boundCard();
    std::size_t i = 0;
    for (auto _ : state) {
        // The increment comes before the modulo: the first round takes index 1, the next index 0,
        // and so on. Each round therefore sets a title that differs from the one shown, beginning
        // with the bound kTitles[0]. With i++ the first round would set the same text again.
        card->titleLabel().setText(kTitles[++i % 2]);
        card->layoutIfNeeded();
        auto png = Snapshot::png(*card);
        if (png.empty()) state.SkipWithError("no snapshot");
        benchmark::DoNotOptimize(png);
    }
}
BENCHMARK(BM_SdkCardTextChangeSnapshot)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Builds the outline from four quarter arcs, clockwise from the top right corner. Cairo joins each
// arc to the last with a straight line, and closing the path adds the left edge. The path is left
// on the context for the caller to fill or stroke. A radius of half the height gives round ends,
// as with the button: height 30, radius 15.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Without a new sub-path, cairo_arc would first draw a line from the point where the previous
    // drawing ended.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Draws one text in the source colour the caller has set. The y value is the top of the text box,
// not the baseline, and text wider than the width ends in an ellipsis.
void text(cairo_t* cr, const char* utf8, const char* font, double x, double y, double width) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    // Pango measures in units of 1/PANGO_SCALE: with a scale of 1024, a width of 229 becomes
    // 234496. Ellipsizing needs this width to be set.
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_text(layout, utf8, -1);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    // The layout keeps its own copy of the description, so both objects are released here.
    pango_font_description_free(description);
    g_object_unref(layout);
}

// The card's parts where its constraints put them, drawn straight and written as PNG.
std::vector<std::uint8_t> drawBareCard(const char* title) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 343, 240);
    cairo_t* cr = cairo_create(surface);
    roundedRect(cr, 0, 0, 343, 240, 16);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The preserving fill keeps the path, so the stroke below follows the same outline. A plain
    // fill would clear it and leave nothing to stroke.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.08);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The panel stands 8 from the left, right and bottom edges: 8 + 327 = 335 = 343 - 8, and 168 +
    // 64 = 232 = 240 - 8.
    roundedRect(cr, 8, 168, 327, 64, 10);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.84);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    // The texts start at 18 and may be 229 wide, so they end at 247, where the button begins.
    text(cr, title, "Sans Semi-Bold 14px", 18, 176, 229);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    text(cr, "Delivered in twenty minutes", "Sans 11px", 18, 195, 229);
    // Centred in the panel's height: 185 + 15 = 200 = 168 + 32. The right edge, 247 + 78 = 325,
    // stays 10 inside the panel. The stroke below still uses the line width of 1 set for the
    // card's border.
    roundedRect(cr, 247, 185, 78, 30, 15);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    text(cr, "Order", "Sans Semi-Bold 12px", 268, 192, 58);
    cairo_arc(cr, 321, 22, 16, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    text(cr, "×", "Sans 16px", 315, 12, 20);
    // The badge shares the panel's bottom right corner, 303 + 32 = 335 and 214 + 18 = 232. It is
    // drawn after the panel so that it lies on top.
    roundedRect(cr, 303, 214, 32, 18, 3);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    text(cr, "广告", "Sans 10px", 309, 216, 30);
    cairo_surface_flush(surface);

    std::vector<std::uint8_t> png;
    // Cairo hands over the PNG in pieces, so the callback appends each one. The lambda captures
    // nothing, because it has to convert to a C function pointer; the vector reaches it through
    // the closure argument.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return png;
}

// Alternates the two titles as the text-change benchmark does. One bare drawing serves as the
// measure for both card benchmarks.
void BM_BareCardDraw(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(drawBareCard(kTitles[++i % 2]));
}
BENCHMARK(BM_BareCardDraw)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- Picture through the pool ----------------------------------------------------------------------------------

const std::shared_ptr<const platform::Bytes>& jpegBytes() {
    // Encoded once and shared, so both decoders work on identical bytes.
    static const auto bytes =
        std::make_shared<const platform::Bytes>(fx::jpeg(fx::photoLike(1080, 1920), {.quality = 90}));
    return bytes;
}

void BM_SdkPoolDecodeThumbnail640(benchmark::State& state) {
    testkit::LoopbackServer server;
    server.start();
    const std::string body(jpegBytes()->begin(), jpegBytes()->end());
    server.route("GET", "/ad.jpg", [body](const testkit::LoopbackServer::Request&) {
        return testkit::LoopbackServer::Response{.body = body, .contentType = "image/jpeg"};
    });
    const std::string urlText = server.baseUrl() + "/ad.jpg";
    const auto url = *platform::URL::parse(urlText);
    auto& pool = ImageRequestPool::shared();
    for (auto _ : state) {
        ImageRequestPool::Bytes bytes;
        // The callback writes the bytes first and sets the flag second, and the loop below reads
        // them in the opposite order, so the bytes are complete once the flag is seen. The
        // callback refers to locals of this round, so the round must not end before it has run.
        std::atomic<bool> done = false;
        pool.request(url, urlText, platform::Uuid::random(), 10, [&](ImageRequestPool::Bytes answer) {
            bytes = std::move(answer);
            done = true;
        });
        while (!done) std::this_thread::yield();  // only the first round waits for the download
        auto picture = QORAdImageView::decode(bytes, 640, true);
        if (!picture) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(picture);
    }
    // The shared pool outlives this call, and the benchmark library may call this function several
    // times, each time with a new server. Dropping the cached bytes keeps them from carrying over
    // into a later call.
    pool.removeCachedData();
    server.stop();
}
BENCHMARK(BM_SdkPoolDecodeThumbnail640)->UseRealTime()->Unit(benchmark::kMillisecond);

// The scale argument counts eighths: 1080 × 3/8 = 405 and 1920 × 3/8 = 720. Two eighths would give
// 270 × 480, too small for the target.
void BM_BareDecodeThumbnail640(benchmark::State& state) {
    const platform::Bytes& bytes = *jpegBytes();
    for (auto _ : state) {
        // 405 × 720: the smallest DCT scale not below 360 × 640.
        const auto decoded = bench::bareDecodeJpeg(bytes, 3);
        const int sw = decoded.width, sh = decoded.height;
        // Area average down to 360 × 640.
        const int dw = 360, dh = 640;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(dw) * dh * 4);
        for (int y = 0; y < dh; ++y) {
            // Source rows y0 up to but not including y1 feed output row y. With 720 rows going to
            // 640, row 0 takes source row 0, while row 7 takes rows 7 and 8 (5040 / 640 = 7, 5760
            // / 640 = 9). One band ends where the next begins, so no row is skipped. The max keeps
            // at least one row in the band, so the divisor below cannot be zero.
            const int y0 = y * sh / dh, y1 = std::max(y0 + 1, (y + 1) * sh / dh);
            for (int x = 0; x < dw; ++x) {
                const int x0 = x * sw / dw, x1 = std::max(x0 + 1, (x + 1) * sw / dw);
                unsigned sum[4] = {0, 0, 0, 0};
                for (int yy = y0; yy < y1; ++yy) {
                    for (int xx = x0; xx < x1; ++xx) {
                        const std::uint8_t* p = &decoded.pixels[(static_cast<std::size_t>(yy) * sw + xx) * 4];
                        for (int c = 0; c < 4; ++c) sum[c] += p[c];
                    }
                }
                // At these sizes a pixel averages 1, 2 or 4 source pixels: output (7, 7) covers
                // two columns and two rows, so n is 4. The division drops the fraction.
                const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
                for (int c = 0; c < 4; ++c)
                    out[(static_cast<std::size_t>(y) * dw + x) * 4 + c] = static_cast<std::uint8_t>(sum[c] / n);
            }
        }
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BareDecodeThumbnail640)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Views are main-thread objects: this thread is the main thread.
    platform::MainLoop::shared().adoptCurrentThread();
    // Encodes the picture before any benchmark starts, so the slow first call falls outside them
    // all.
    jpegBytes();
    // UseRealTime adds "/real_time" to a benchmark's name, so the pairs must carry that suffix to
    // match. The status is kept so that the main loop can be drained before returning.
    const int status =
        qor::bench::runWithRatios(argc, argv,
                                  {{"BM_SdkCardFirstSnapshot/real_time", "BM_BareCardDraw/real_time"},
                                   {"BM_SdkCardTextChangeSnapshot/real_time", "BM_BareCardDraw/real_time"},
                                   {"BM_SdkPoolDecodeThumbnail640/real_time", "BM_BareDecodeThumbnail640/real_time"}});
    platform::MainLoop::shared().drain();
    return status;
}
