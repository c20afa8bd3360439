// Internal: the advertisers, words and pictures of the test creatives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"

namespace qor::testkit {

// One advertiser of the creatives: its product (drawn as colour emoji), its words (Chinese, the language of the
// SDK's own labels, so an ad reads in one) and its colours.
struct CreativeBrand {
    const char* key;
    const char* name;
    const char* headline;
    const char* subline;
    const char* action;
    const char* product;
    const char* prop;  // a second, smaller thing beside the product
    std::uint32_t from, to, accent;
};

std::span<const CreativeBrand> creativeBrands();

// What an ad of one advertiser says: its name as the title, headline and subline as the description, the
// company behind it and its call to action.
struct CreativeWords {
    std::string title;
    std::string description;
    std::string advertiser;
    std::string action;
};

// The advertisers' pictures, app icons and clips of testing/creatives (made by make-creatives.sh there), which
// the demo and qor-ad-service show in place of the test patterns tests compare pixels with. A path picks its
// advertiser by a brand's key in its file's name, or else by its folder, so an ad's icon, pictures and clip agree;
// and its shape by what it names: an icon, a square, a splash (portrait), a poster, a companion (6:5), or else a
// 16:9 picture; clips are portrait for splashes, rewarded videos and names with the word "tall".
class Creatives {
public:
    explicit Creatives(std::filesystem::path folder = sourceFolder());

    // testing/creatives of the source tree.
    static std::filesystem::path sourceFolder();

    const std::filesystem::path& folder() const { return folder_; }
    // The JPEG for a picture path ("native/icon.jpg"); none when the folder lacks it.
    std::optional<platform::Bytes> picture(std::string_view path) const;
    // An ad answer's JSON with the fixtures' placeholder words ("Interstitial video", "A banner from the embedded
    // service", "Example App", "Open", ...) replaced by the words of the advertiser whose pictures the answer shows (its
    // first picture's or video's), and an app icon of that advertiser where the answer has none.
    static std::string words(std::string json);
    // The words of the advertiser whose pictures or clip a path of the picture or media route shows ("v/pod.mp4").
    static CreativeWords wordsFor(std::string_view path);
    // The MP4 clip for a media path ("v/pod.mp4"); different paths spread over the clips; none when missing.
    std::optional<platform::Bytes> clip(std::string_view path) const;

private:
    std::filesystem::path folder_;
};

}  // namespace qor::testkit
