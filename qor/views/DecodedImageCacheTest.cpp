#include "qor/views/DecodedImageCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qor/platform/ui/Image.h"

namespace qor {
namespace {

using platform::ui::Color;
using platform::ui::Image;

// 10 by 10 pixels: 400 bytes of cost.
std::shared_ptr<const Image> picture() { return Image::filled({10, 10}, Color::rgb(0, 0.5, 0)); }

TEST(DecodedImageCacheTest, WhatIsMadeFromAPictureIsKeptBesideItOncePerVariant) {
    DecodedImageCache cache(0, 0);
    const auto small = picture();
    const auto large = picture();
    cache.setImage("u#px=320", small);
    cache.setImage("u#px=640", large);
    EXPECT_EQ(cache.derived("u#px=320", *small, "blur"), nullptr);

    const auto blur = picture();
    EXPECT_EQ(cache.keepDerived("u#px=320", *small, "blur", blur), blur);
    EXPECT_EQ(cache.derived("u#px=320", *small, "blur"), blur);
    EXPECT_EQ(cache.totalCost(), 3 * 400u) << "both pictures and the blur";
    // One made later for the same picture and variant is not kept: the first is answered.
    EXPECT_EQ(cache.keepDerived("u#px=320", *small, "blur", picture()), blur);
    EXPECT_EQ(cache.totalCost(), 3 * 400u);

    // The same picture at another size, and another variant, are other entries.
    EXPECT_EQ(cache.derived("u#px=640", *large, "blur"), nullptr);
    EXPECT_EQ(cache.derived("u#px=320", *small, "blur.reduced"), nullptr);
    const auto largeBlur = picture();
    cache.keepDerived("u#px=640", *large, "blur", largeBlur);
    EXPECT_EQ(cache.derived("u#px=640", *large, "blur"), largeBlur);
    EXPECT_EQ(cache.derived("u#px=320", *small, "blur"), blur);
    EXPECT_EQ(cache.count(), 2u);

    // Only for the very picture cached under the key: not for one decoded again, nor once it was replaced.
    const auto again = picture();
    EXPECT_EQ(cache.derived("u#px=320", *again, "blur"), nullptr);
    const auto stray = picture();
    EXPECT_EQ(cache.keepDerived("u#px=320", *again, "blur", stray), stray);
    cache.setImage("u#px=320", again);
    EXPECT_EQ(cache.derived("u#px=320", *small, "blur"), nullptr);
    EXPECT_EQ(cache.derived("u#px=320", *again, "blur"), nullptr);
    EXPECT_EQ(cache.keepDerived("missing", *small, "blur", stray), stray);
    EXPECT_EQ(cache.totalCost(), 3 * 400u) << "the new picture, the large one and its blur";
}

TEST(DecodedImageCacheTest, WhatIsKeptBesideAPictureCountsAgainstTheLimitAndLeavesWithIt) {
    DecodedImageCache cache(0, 1200);
    const auto first = picture();
    const auto second = picture();
    cache.setImage("first", first);
    cache.setImage("second", second);
    std::weak_ptr<const Image> firstBlur;
    {
        auto blur = picture();
        firstBlur = blur;
        cache.keepDerived("first", *first, "blur", std::move(blur));
    }
    EXPECT_FALSE(firstBlur.expired());
    // second's blur passes the limit; first, used less recently, leaves with its blur.
    cache.keepDerived("second", *second, "blur", picture());
    EXPECT_EQ(cache.image("first"), nullptr);
    EXPECT_TRUE(firstBlur.expired());
    EXPECT_EQ(cache.image("second"), second);
    EXPECT_NE(cache.derived("second", *second, "blur"), nullptr);
    EXPECT_EQ(cache.totalCost(), 800u);

    // Memory pressure takes everything.
    std::weak_ptr<const Image> secondBlur = cache.derived("second", *second, "blur");
    cache.removeAll();
    EXPECT_TRUE(secondBlur.expired());
    EXPECT_EQ(cache.totalCost(), 0u);
}

}  // namespace
}  // namespace qor
