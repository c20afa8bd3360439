// Reads arbitrary text as an inline VAST document. Checks that an accepted document keeps every promise of the
// result (a supported version, no wrapper, at most ten ads sorted by sequence and forming a pod 1...N when there
// are several, durations of at least a second, skip offsets within them, at most twenty companions of an image
// type and size, every URL a trimmed safe https URL) and agrees with a separate walk over pugixml's tree of the
// same text: as many ads and companions as the document has Ad and Companion elements, and each companion's image
// URL the text (character data and CDATA alike) its StaticResource element ends with.
#include <pugixml.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qor/network/SafeHTTPSURL.h"
#include "qor/platform/text/Text.h"
#include "qor/video/QORVASTInlineParser.h"

using qor::fuzz::check;

namespace {

std::string localName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return qor::platform::text::lowercased(name);
}

bool isTrimmedSafeURL(const std::string& url) {
    return qor::isSafeHTTPSURL(url) && qor::platform::text::trimmed(url) == url;
}

// What the tree says about the document.
struct TreeReading {
    std::string version;
    std::size_t ads = 0;
    std::size_t companions = 0;
    bool wrapper = false;
    std::vector<std::string> imageURLs;  // one per companion
};

// The text of an element after its last child element: what a reader that starts over at every tag collects.
std::string closingText(const pugi::xml_node& element) {
    std::string text;
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_element) {
            text.clear();
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        }
    }
    return qor::platform::text::trimmed(text);
}

// Elements in the order their end tags close (children before their parent). Accepted documents nest at most
// 256 deep, so the recursion stays shallow.
void walk(const pugi::xml_node& element, TreeReading& reading, std::string* companionImage) {
    const std::string name = localName(element);
    // The version is read when the element opens.
    if (name == "vast") reading.version = qor::platform::text::trimmed(element.attribute("version").value());
    std::string image;
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_element) walk(child, reading, name == "companion" ? &image : companionImage);
    }
    if (name == "wrapper") reading.wrapper = true;
    if (name == "ad") ++reading.ads;
    if (name == "staticresource" && companionImage != nullptr) *companionImage = closingText(element);
    if (name == "companion") {
        ++reading.companions;
        reading.imageURLs.push_back(image);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = qor::QORVASTInlineParser::parse(text);
    if (!parsed) return 0;

    check(!text.empty() && text.size() <= 1'048'576);
    const std::string lower = qor::platform::text::lowercased(text);
    check(lower.find("<!doctype") == std::string::npos && lower.find("<!entity") == std::string::npos);

    const auto& ads = parsed->ads;
    check(ads.size() <= 10);
    std::vector<std::string> imageURLs;
    std::vector<std::int64_t> sequences;
    for (std::size_t i = 0; i < ads.size(); ++i) {
        const qor::QORVASTInlineAd& ad = ads[i];
        if (i > 0) check(ads[i - 1].sequence.value_or(1) <= ad.sequence.value_or(1));
        check(!ad.sequence || *ad.sequence >= 1);
        if (ad.sequence) sequences.push_back(*ad.sequence);
        check(ad.adId == qor::platform::text::trimmed(ad.adId) && qor::platform::text::graphemeCount(ad.adId) <= 256);
        check(ad.durationSeconds >= 1);
        check(!ad.skipAfterSeconds || (*ad.skipAfterSeconds >= 0 && *ad.skipAfterSeconds <= ad.durationSeconds));
        check(ad.companions.size() <= 20);
        for (const qor::QORVASTCompanionAd& companion : ad.companions) {
            check(companion.width >= 1 && companion.width <= 8192 && companion.height >= 1 && companion.height <= 8192);
            const std::string& type = companion.mimeType;
            check(type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp");
            check(isTrimmedSafeURL(companion.imageURL));
            check(!companion.clickThroughURL || isTrimmedSafeURL(*companion.clickThroughURL));
            check(companion.creativeViewTrackingURLs.size() <= 50 && companion.clickTrackingURLs.size() <= 50);
            for (const auto& url : companion.creativeViewTrackingURLs) check(isTrimmedSafeURL(url));
            for (const auto& url : companion.clickTrackingURLs) check(isTrimmedSafeURL(url));
            imageURLs.push_back(companion.imageURL);
        }
    }
    check(imageURLs.size() <= 20);
    if (ads.size() >= 2) {
        check(parsed->isAdPod() && sequences.size() == ads.size());
        for (std::size_t i = 0; i < sequences.size(); ++i) check(sequences[i] == static_cast<std::int64_t>(i + 1));
    }

    pugi::xml_document document;
    check(document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                               pugi::encoding_utf8));
    TreeReading reading;
    for (const pugi::xml_node& child : document.children()) {
        if (child.type() == pugi::node_element) walk(child, reading, nullptr);
    }
    check(!reading.wrapper);
    const std::string_view version = reading.version;
    const std::string_view minor = version.substr(std::min<std::size_t>(2, version.size()));
    check(version.starts_with("4.") && !minor.empty() &&
          minor.find_first_not_of("0123456789") == std::string_view::npos &&
          minor.find_first_not_of('0') >= minor.size() - 1 && minor.back() <= '3');
    check(reading.ads == ads.size());
    check(reading.companions == imageURLs.size());
    std::sort(imageURLs.begin(), imageURLs.end());
    std::sort(reading.imageURLs.begin(), reading.imageURLs.end());
    check(imageURLs == reading.imageURLs);
    return 0;
}
