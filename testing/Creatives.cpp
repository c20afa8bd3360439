#include "testing/Creatives.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>

namespace qor::testkit {

namespace {

constexpr CreativeBrand kBrands[] = {
    {"coffee", "晨光咖啡", "鲜煮咖啡送到家", "本周首箱免费", "立即下单", "☕", "🥐", 0x6F3B1F, 0xE0954A, 0xFFD39A},
    {"running", "山径运动", "跑得更远更轻盈", "越野跑鞋二代全新上市", "立即选购", "👟", "⛰️", 0x0F4C75, 0x22B3A6,
     0xB8F2E6},
    {"game", "城堡传奇", "建造你的王国", "免费畅玩，新赛季今日开启", "开始游戏", "🏰", "⚔️", 0x3A1C71, 0xD76D77,
     0xFFE29A},
    {"grocery", "鲜集超市", "生鲜三十分钟到家", "首单免配送费", "下载应用", "🥑", "🍓", 0x1D6B3A, 0x8BC34A, 0xF1F8C8},
    {"fashion", "夏日特卖", "全场五折", "仅限本周，线上线下同享", "查看优惠", "🕶️", "👗", 0xC2185B, 0xFF8A65, 0xFFF0E0},
    {"music", "随心听", "海量歌曲无广告", "前三个月免费", "免费试用", "🎧", "🎵", 0x141E30, 0x4B6CB7, 0xC9D6FF},
};
constexpr std::array kClips = {"ad-coffee-8s.mp4", "ad-running-8s.mp4", "ad-game-8s.mp4", "ad-grocery-8s.mp4"};
constexpr std::array kTallClips = {"ad-coffee-tall-8s.mp4", "ad-running-tall-8s.mp4", "ad-game-tall-8s.mp4"};

// The folders the embedded service's answers use, given the advertiser whose words those answers carry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kBrandByFolder = {{
    {"v2", "music"},
    {"rewarded", "game"},
    {"native", "coffee"},
    {"poster", "fashion"},
    {"splash", "game"},
    {"banner", "running"},
    {"interstitial", "grocery"},
    {"api", "music"},
}};

// FNV-1a: the same spread on every machine and standard library.
std::uint64_t stableHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// The words of a file's name, split at '-', '.' and '_' ("running-tall.mp4": running, tall, mp4).
bool nameHasWord(std::string_view path, std::string_view word) {
    std::string_view file = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    while (!file.empty()) {
        const auto end = file.find_first_of("-._");
        if (file.substr(0, end) == word) return true;
        if (end == std::string_view::npos) break;
        file.remove_prefix(end + 1);
    }
    return false;
}

// A brand's key in the file's name ("video/running-tall.mp4"), else the path's folder, else the first word of the
// file's name ("v/rewarded.mp4", "rewarded-poster.jpg").
std::string_view brandFor(std::string_view path) {
    for (const auto& brand : kBrands) {
        if (nameHasWord(path, brand.key)) return brand.key;
    }
    const auto slash = path.find('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    for (const auto& [name, brand] : kBrandByFolder) {
        if (folder == name) return brand;
    }
    for (const auto& [name, brand] : kBrandByFolder) {
        if (nameHasWord(path, name) && path.substr(path.rfind('/') + 1).starts_with(name)) return brand;
    }
    return kBrands[stableHash(folder.empty() ? path : folder) % std::size(kBrands)].key;
}

const CreativeBrand& brandByKey(std::string_view key) {
    for (const auto& brand : kBrands) {
        if (key == brand.key) return brand;
    }
    return kBrands[0];
}

std::string_view shapeFor(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (file.find("icon") != std::string_view::npos) return "icon";
    if (nameHasWord(path, "square")) return "square";
    if (path.starts_with("splash/")) return "portrait";
    if (path.starts_with("banner/")) return nameHasWord(path, "tall") ? "banner-tall" : "banner";
    if (path.starts_with("companion/")) return "companion";
    if (path.find("poster") != std::string_view::npos) return "poster";
    return "landscape";
}

// The file a media path plays: the advertiser's own clip where it has one (a tall one for full-screen shows);
// other paths spread over the landscape clips.
std::string_view clipFor(std::string_view path) {
    const bool tall = path.starts_with("splash/") || nameHasWord(path, "rewarded") || nameHasWord(path, "tall");
    const std::string brandClip = "ad-" + std::string(brandFor(path)) + (tall ? "-tall-8s.mp4" : "-8s.mp4");
    for (const std::string_view name : kClips) {
        if (brandClip == name) return name;
    }
    for (const std::string_view name : kTallClips) {
        if (brandClip == name) return name;
    }
    return kClips[stableHash(path) % kClips.size()];
}

CreativeWords wordsOf(const CreativeBrand& brand) {
    return {.title = brand.name,
            .description = std::string(brand.headline) + "，" + brand.subline,
            .advertiser = std::string(brand.name) + "有限公司",
            .action = brand.action};
}

std::optional<platform::Bytes> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    platform::Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

}  // namespace

std::span<const CreativeBrand> creativeBrands() { return kBrands; }

Creatives::Creatives(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path Creatives::sourceFolder() {
    return std::filesystem::path(QOR_SOURCE_DIR) / "testing" / "creatives";
}

std::optional<platform::Bytes> Creatives::picture(std::string_view path) const {
    if (path.starts_with('/')) path.remove_prefix(1);
    return readFile(folder_ / (std::string(brandFor(path)) + "-" + std::string(shapeFor(path)) + ".jpg"));
}

std::string Creatives::words(std::string json) {
    // The picture route's own URLs ("<base>/cdn/<path>") or the fixtures' outside ones ("cdn.example.com/<path>").
    static const std::regex kFirstPicture(R"((?:/cdn/|/media/|cdn\.example\.com/(?!cdn/))([^"?]+\.(?:jpg|png|mp4)))");
    // An icon's path names no folder of its own in some answers ("cdn.example.com/icon.png"): the first other
    // picture decides.
    std::string_view key = "coffee";
    for (auto it = std::sregex_iterator(json.begin(), json.end(), kFirstPicture); it != std::sregex_iterator(); ++it) {
        const std::string path = (*it)[1].str();
        if (nameHasWord(path, "icon")) continue;
        key = brandFor(path);
        break;
    }
    const CreativeWords said = wordsOf(brandByKey(key));
    // The fixtures' placeholders: names, then descriptions, the companies behind them and the calls to action.
    const std::pair<std::regex, std::string> placeholders[] = {
        {std::regex(R"((Interstitial|Banner|Splash) [A-Za-z0-9]+|Sample ad \d+|Outside (picture|video) ad)"),
         said.title},
        {std::regex(R"x("(Example App|Video ad)")x"), "\"" + said.title + "\""},
        {std::regex("An? [a-z]+( ad)? from the embedded service|The app behind the ad|"
                    "A short description of the advertised product|Delivered by an outside supplier"),
         said.description},
        {std::regex("Example (Studio|Co)"), said.advertiser},
        {std::regex(R"x("actionText":"(Open|Learn more)")x"), "\"actionText\":\"" + said.action + "\""},
    };
    for (const auto& [pattern, replacement] : placeholders) json = std::regex_replace(json, pattern, replacement);
    // An icon of no folder ("cdn.example.com/icon.png") becomes the icon beside the ad's first other picture.
    static const std::regex kPictureUrl(R"x("(https?://[^"?]+/)([^"/?]+\.(?:jpg|png))")x");
    static const std::regex kLoneIcon(R"x("icon":"https?://[^"/]+/(?:cdn/)?icon\.(?:png|jpg)")x");
    std::string folder;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), kPictureUrl); it != std::sregex_iterator(); ++it) {
        if (nameHasWord((*it)[2].str(), "icon")) continue;
        folder = (*it)[1].str();
        break;
    }
    if (!folder.empty()) json = std::regex_replace(json, kLoneIcon, "\"icon\":\"" + folder + "icon.jpg\"");
    // Every advertiser has an app icon: an answer without one gets its first media file's folder's.
    static const std::regex kFirstMedia(R"x("(https?://[^"?]+/)[^"/?]+\.(?:jpg|png|mp4)[^"]*")x");
    static const std::regex kFirstTitle(R"x(("title":"[^"]*"))x");
    std::smatch media;
    if (json.find(R"("icon":)") == std::string::npos && std::regex_search(json, media, kFirstMedia)) {
        // A clip's folder on the media route is the same folder on the picture route.
        std::string folder = media[1].str();
        if (const auto at = folder.find("/media/"); at != std::string::npos) folder.replace(at, 7, "/cdn/");
        // Named after the advertiser: a file outside any folder ("/cdn/rewarded-poster.jpg") would leave the
        // icon's name to pick another one.
        json = std::regex_replace(json, kFirstTitle, "$1,\"icon\":\"" + folder + std::string(key) + "-icon.jpg\"",
                                  std::regex_constants::format_first_only);
    }
    return json;
}

CreativeWords Creatives::wordsFor(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    if (!path.ends_with(".mp4")) return wordsOf(brandByKey(brandFor(path)));
    // A clip of an advertiser without clips of its own is another's: the words follow what plays.
    const std::string_view clip = clipFor(path);
    for (const auto& brand : kBrands) {
        if (nameHasWord(clip, brand.key)) return wordsOf(brand);
    }
    return wordsOf(kBrands[0]);
}

std::optional<platform::Bytes> Creatives::clip(std::string_view path) const {
    if (path.starts_with('/')) path.remove_prefix(1);
    return readFile(folder_ / std::string(clipFor(path)));
}

}  // namespace qor::testkit
