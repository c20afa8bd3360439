// Runs the feed layout arithmetic over arbitrary numbers: the style matcher with a configuration of any settings
// (integers at and near the 64-bit limits, ratios that are zero, negative, tiny, huge, infinite or NaN), the grid
// helpers, and the V2 cell height with any size rule, screen, density and aspect. UBSan stops on any conversion
// or overflow that is not defined; the checks hold the results to the bounds the rules promise.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "qor/formats/native/FeedAdConfig.h"
#include "qor/formats/native/FeedStyleMatcher.h"
#include "qor/formats/native/FeedV2AutoPlayManager.h"
#include "qor/formats/native/FeedV2Config.h"

using qor::fuzz::check;

namespace {

// Reads the input as a stream of values; past its end every value is 0.
class FeedFuzzInput {
public:
    FeedFuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <class T>
    T next() {
        T value{};
        std::uint8_t bytes[sizeof(T)] = {};
        for (std::size_t i = 0; i < sizeof(T) && at_ < size_; ++i) bytes[i] = data_[at_++];
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    bool flag() { return (next<std::uint8_t>() & 1) != 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void checkMatcher(FeedFuzzInput& in) {
    const auto style = static_cast<qor::FeedAdStyle>(in.next<std::uint8_t>() % 7);
    qor::FeedAdConfig::Builder builder;
    builder.setFeedAdStyle(style)
        .setContainerWidthRange(in.next<std::int64_t>(), in.next<std::int64_t>())
        .setMaxContainerHeight(in.next<std::int64_t>())
        .setAspectRatio(in.next<double>())
        .setPadding(in.next<std::int64_t>(), in.next<std::int64_t>(), in.next<std::int64_t>(), in.next<std::int64_t>())
        .setLandscapeWidthRatio(in.next<float>());
    const auto config = builder.build();
    const std::int64_t screenWidth = in.next<std::int64_t>();
    const std::int64_t screenHeight = in.next<std::int64_t>();
    const bool landscape = in.flag();
    const std::int64_t images = in.next<std::int64_t>();
    const auto result = qor::FeedStyleMatcher::matchOptimalStyle(screenWidth, screenHeight, landscape, images, *config);

    check(result.getStyle() != qor::FeedAdStyle::auto_);
    check(result.getImageCount() == images && result.isLandscape() == landscape);
    check(result.getContainerWidth() >= config->getMinContainerWidth());
    if (config->getMinContainerWidth() <= config->getMaxContainerWidth()) {
        check(result.getContainerWidth() <= config->getMaxContainerWidth());
    }
    check(result.getContainerHeight() <= config->getMaxContainerHeight());
    check(result.getContainerHeight() <= std::max<std::int64_t>(screenHeight, 1));
    if (result.getContainerWidth() < 200 || result.getContainerHeight() < 100) {
        check(result.getStyle() == qor::FeedAdStyle::singleImg);
    }
    const std::string text = result.description();
    check(text.find(std::string(qor::rawValue(result.getStyle()))) != std::string::npos);

    const auto [rows, columns] = qor::FeedStyleMatcher::calculateGridLayout(images);
    check(rows >= 1 && rows <= 2 && columns >= 1 && columns <= 2);
    const auto [itemWidth, itemHeight] = qor::FeedStyleMatcher::calculateGridItemSize(
        result.getContainerWidth(), result.getContainerHeight(), in.next<std::int64_t>(), in.next<std::int64_t>());
    check(std::abs(static_cast<double>(itemWidth)) <= std::abs(static_cast<double>(result.getContainerWidth())));
    check(std::abs(static_cast<double>(itemHeight)) <= std::abs(static_cast<double>(result.getContainerHeight())));
}

void checkCellHeight(FeedFuzzInput& in) {
    const float widthDp = in.flag() ? qor::FeedV2Config::SizeSpec::matchParent : in.next<float>();
    const qor::FeedV2Config::SizeSpec sizeRule(widthDp, in.next<float>());
    const std::int64_t screenWidth = in.next<std::int64_t>();
    const std::int64_t screenHeight = in.next<std::int64_t>();
    const float density = in.next<float>();
    const float aspectW = in.next<float>();
    const float aspectH = in.next<float>();
    const std::int64_t height = sizeRule.calcHeightPxForAspect(screenWidth, screenHeight, density, aspectW, aspectH);
    // Never below 120 dp in pixels, whatever the other limits say.
    const float scaled = density * 120.0f;
    const float minimum = scaled + 0.5f;
    if (std::isfinite(minimum) && minimum < 9.0e18f && minimum > -9.0e18f) {
        check(height >= static_cast<std::int64_t>(minimum));
    }
    // Read one by one: a call's arguments are evaluated in no fixed order.
    const float visibleRatio = in.next<float>();
    const bool isScrolling = in.flag();
    const bool autoPlayEnabled = in.flag();
    (void)qor::FeedV2AutoPlayManager::shouldPlay(visibleRatio, isScrolling, autoPlayEnabled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FeedFuzzInput in(data, size);
    checkMatcher(in);
    checkCellHeight(in);
    return 0;
}
