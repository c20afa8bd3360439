/*
 * Turns the text of an inline ad document into a list of ads with whole-second durations, skip
 * times and companion images. parse() rejects unsuitable input, lets pugixml build the tree, and
 * has one Reader walk it, gathering raw values into currentAd and currentCompanion and moving each
 * into its parent when its element closes. Rules that need the whole document, such as version, ad
 * order and times, are checked after the walk. The first failure ends the work with a single
 * error, so a caller gets a complete document or none.
 */
#include "qor/video/QORVASTInlineParser.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "qor/network/SafeHTTPSURL.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"

namespace qor::QORVASTInlineParser {

namespace {

using Error = QORVASTInlineParseError;

// Counted in bytes, and text of exactly this size still passes.
constexpr std::size_t kMaxBytes = 1'048'576;
// Tested before a run is added, not after, so the stored text can pass this by less than one run:
// 8191 bytes plus a run of 1024 gives 9215.
constexpr std::size_t kMaxTextBytes = 8192;
// Text reaches the reader in runs of at most this many bytes, so an overlong element text is caught while growing.
constexpr std::size_t kTextRun = 1024;
constexpr std::size_t kMaxDepth = 256;

// The companion being read. Values are stored as found and judged together in closeCompanion(),
// because the resource, click and tracking children arrive after the opening tag.
struct MutableCompanion {
    std::string id;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string imageURL;
    std::string mimeType;
    std::optional<std::string> clickThroughURL;
    std::vector<std::string> trackingURLs;
    std::vector<std::string> clickTrackingURLs;
    // Set by an HTML or iframe resource; it fails the companion even when a usable image is
    // present too.
    bool hasUnsupportedResource = false;
};

// The ad being read. Times stay as text because a percentage skip offset sits on the linear
// element's opening tag, before the duration it depends on has been read.
struct MutableAd {
    std::string id;
    // Empty when the attribute is missing or blank. That is accepted for a lone ad but not for one
    // of several.
    std::optional<std::int64_t> sequence;
    std::string durationText;
    std::optional<std::string> skipOffsetText;
    bool hasInline = false;
    bool hasLinear = false;
    std::vector<QORVASTCompanionAd> companions;
};

// Drops a namespace prefix and the letter case, so "vast:Ad" and "AD" both give "ad". Every
// element name comparison in Reader relies on this and uses lower-case literals.
std::string localName(const char* name) {
    std::string_view text(name);
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos) text.remove_prefix(colon + 1);
    return platform::text::lowercased(text);
}

std::string trimmedText(std::string_view text) { return platform::text::trimmed(text); }

// An id attribute, trimmed, when it is 1 to 256 characters long.
std::string boundedId(const pugi::xml_node& element) {
    const pugi::xml_attribute attribute = element.attribute("id");
    if (!attribute) return {};
    std::string id = trimmedText(attribute.value());
    // A missing or overlong id is not an error; the ad or companion just carries an empty one.
    if (id.empty() || platform::text::graphemeCount(id) > 256) return {};
    return id;
}

// The caller must pass the name already in lower case, since only the document's side is
// converted. The first matching attribute wins.
std::optional<std::string> attributeIgnoringCase(const pugi::xml_node& element, std::string_view lowerName) {
    for (const pugi::xml_attribute& attribute : element.attributes()) {
        if (platform::text::lowercased(attribute.name()) == lowerName) return std::string(attribute.value());
    }
    return std::nullopt;
}

// A missing or unreadable number becomes 0, which the size check in closeCompanion() then refuses,
// so no separate error is needed here.
std::int64_t integerAttribute(const pugi::xml_node& element, const char* name) {
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) return 0;
    return platform::text::parseInt64(attribute.value()).value_or(0);
}

// ASCII digits, then optionally a point and more digits ("5", "05.250"); no sign, exponent or white space, so
// "-00" cannot pass for zero.
std::optional<double> unsignedDecimal(std::string_view text) {
    const auto digits = [](std::string_view run) {
        return !run.empty() && std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // Without a point, substr(0, npos) takes the whole text. Digits are required on both sides of
    // a point, so "5.", ".5" and "1.2.3" all fail.
    const auto point = text.find('.');
    if (!digits(text.substr(0, point))) return std::nullopt;
    if (point != std::string_view::npos && !digits(text.substr(point + 1))) return std::nullopt;
    return platform::text::parseDouble(text);
}

// "h:mm:ss(.fff)" as seconds: hours 0-23, minutes 0-59, seconds finite and below 60, each without a sign.
std::optional<double> timeValue(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto colon = text.find(':', start);
        // A trailing or doubled colon yields an empty part, which unsignedDecimal() refuses later.
        parts.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    auto wholeNumber = [](std::string_view part, double max) -> std::optional<double> {
        // unsignedDecimal() would accept a fraction, but only the seconds part may have one.
        if (part.find('.') != std::string_view::npos) return std::nullopt;
        auto value = unsignedDecimal(part);
        if (!value || *value > max) return std::nullopt;
        return value;
    };
    const auto hours = wholeNumber(parts[0], 23);
    const auto minutes = wholeNumber(parts[1], 59);
    if (!hours || !minutes) return std::nullopt;
    const auto seconds = unsignedDecimal(parts[2]);
    if (!seconds || !std::isfinite(*seconds) || *seconds >= 60) return std::nullopt;
    return *hours * 3600 + *minutes * 60 + *seconds;
}

// Any started second counts as a full one: 15.2 becomes 16, while 15.0 stays 15.
std::int64_t roundedUp(double seconds) { return platform::text::saturatingInt64(std::ceil(seconds)); }

// Event-style reader over the pugixml tree: visit() calls start(), characters() and end() in
// document order, and these fill the shared state. The other fields are meaningful to parse() only
// while error is empty.
class Reader {
public:
    std::optional<Error> error;
    std::string version;
    std::optional<MutableAd> currentAd;
    std::optional<MutableCompanion> currentCompanion;
    std::vector<MutableAd> parsedAds;
    // Character data since the last opening or closing tag. Both start() and end() clear it, so an
    // element with children keeps only the text after its last child.
    std::string text;
    // Event name of the latest tracking element, held from its opening tag until its closing tag,
    // when the URL text is known.
    std::string companionTrackingEvent;
    bool wrapperFound = false;
    // Runs across all ads of the document, unlike the companion list of a single ad.
    std::size_t totalCompanionCount = 0;

    // Keeps the first error, so a later one cannot hide the original cause.
    void raise(Error e) {
        if (!error) error = e;
    }

    // Visits the element and its content in document order, without recursion; stops at the first error. Like
    // the platform XML reader, it refuses documents nested deeper than 256 elements.
    void visit(const pugi::xml_node& root) {
        struct Frame {
            pugi::xml_node element;
            pugi::xml_node next;
        };
        std::vector<Frame> stack;
        start(root);
        // Pushed even if start() has just raised an error; the loop condition then stops the walk
        // before any child is seen.
        stack.push_back({root, root.first_child()});
        while (!stack.empty() && !error) {
            Frame& frame = stack.back();
            if (!frame.next) {
                // Copied out before pop_back(), which destroys the frame that the reference points
                // to.
                const pugi::xml_node element = frame.element;
                stack.pop_back();
                end(element);
                continue;
            }
            const pugi::xml_node child = frame.next;
            // Must advance before the push below: push_back() may move the stack's storage and
            // leave the frame reference dangling.
            frame.next = child.next_sibling();
            if (child.type() == pugi::node_element) {
                // The stack size is the number of open elements, so a child at level 256 is
                // accepted and one at level 257 is not.
                if (stack.size() >= kMaxDepth) return raise(Error::malformedXML);
                start(child);
                stack.push_back({child, child.first_child()});
            } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                // A CDATA section is character data like any other text; most tags put their URLs in one.
                characters(child.value());
            }
        }
    }

private:
    void start(const pugi::xml_node& element) {
        text.clear();
        const std::string name = localName(element.name());
        if (name == "vast") {
            const pugi::xml_attribute attribute = element.attribute("version");
            version = attribute ? trimmedText(attribute.value()) : std::string();
        } else if (name == "wrapper") {
            wrapperFound = true;
        } else if (name == "ad") {
            // currentAd is still set while an ad is open, so this refuses an ad nested in another
            // as well as an eleventh ad.
            if (currentAd || parsedAds.size() >= 10) return raise(Error::invalidAdPod);
            MutableAd ad;
            ad.id = boundedId(element);
            if (const pugi::xml_attribute attribute = element.attribute("sequence")) {
                const std::string sequence = trimmedText(attribute.value());
                if (!sequence.empty()) {
                    auto value = platform::text::parseInt64(sequence);
                    if (!value || *value < 1) return raise(Error::invalidAdPod);
                    ad.sequence = *value;
                }
            }
            currentAd = std::move(ad);
        } else if (name == "inline") {
            if (currentAd) currentAd->hasInline = true;
        } else if (name == "linear") {
            // A linear element must lie inside an ad, and an ad may have just one; a second would
            // otherwise overwrite its duration and skip offset.
            if (!currentAd || currentAd->hasLinear) return raise(Error::invalidAdPod);
            currentAd->hasLinear = true;
            if (auto offset = attributeIgnoringCase(element, "skipoffset")) {
                std::string trimmed = trimmedText(*offset);
                const std::size_t length = platform::text::graphemeCount(trimmed);
                // A blank or overlong offset is dropped and the ad counts as having none. One that
                // fits but cannot be read fails the whole document later, in skipOffset().
                if (length >= 1 && length <= 32) currentAd->skipOffsetText = std::move(trimmed);
            }
        } else if (name == "companion") {
            // Companions cannot nest, because there is one slot for the open companion.
            if (currentCompanion) return raise(Error::unsafeCompanion);
            companionTrackingEvent.clear();
            MutableCompanion companion;
            companion.id = boundedId(element);
            companion.width = integerAttribute(element, "width");
            companion.height = integerAttribute(element, "height");
            currentCompanion = std::move(companion);
        } else if (name == "staticresource") {
            if (currentCompanion) {
                auto type = attributeIgnoringCase(element, "creativetype");
                // Lower-cased here so that closeCompanion() can compare exact strings. A missing
                // type becomes empty and fails there.
                currentCompanion->mimeType = type ? platform::text::lowercased(trimmedText(*type)) : std::string();
            }
        } else if (name == "htmlresource" || name == "iframeresource") {
            if (currentCompanion) currentCompanion->hasUnsupportedResource = true;
        } else if (name == "tracking") {
            const pugi::xml_attribute attribute = element.attribute("event");
            companionTrackingEvent = attribute ? platform::text::lowercased(attribute.value()) : std::string();
        }
    }

    // Appends rather than replaces, because one element's text can arrive as several nodes, for
    // instance white space, a CDATA section and white space again; end() trims the joined result.
    void characters(std::string_view run) {
        while (!run.empty()) {
            if (text.size() >= kMaxTextBytes) return raise(Error::malformedXML);
            const std::size_t take = std::min(run.size(), kTextRun);
            text.append(run.substr(0, take));
            run.remove_prefix(take);
        }
    }

    void end(const pugi::xml_node& element) {
        const std::string name = localName(element.name());
        // Taken before the clear below, so each branch can move from it.
        std::string value = trimmedText(text);
        text.clear();
        if (name == "duration") {
            // Only a duration within an ad whose linear element has been opened counts, and one
            // inside a companion is ignored. The text is validated in parse().
            if (!currentCompanion && currentAd && currentAd->hasLinear) currentAd->durationText = std::move(value);
        } else if (name == "staticresource") {
            if (currentCompanion) currentCompanion->imageURL = std::move(value);
        } else if (name == "companionclickthrough") {
            if (currentCompanion) {
                currentCompanion->clickThroughURL =
                    value.empty() ? std::nullopt : std::optional<std::string>(std::move(value));
            }
        } else if (name == "tracking") {
            // Tracking elements of the linear creative also come through here; having no open
            // companion, they are skipped, as are companion events other than creativeview.
            if (currentCompanion && companionTrackingEvent == "creativeview") {
                if (!value.empty()) currentCompanion->trackingURLs.push_back(std::move(value));
                companionTrackingEvent.clear();
            }
        } else if (name == "companionclicktracking") {
            if (currentCompanion && !value.empty()) currentCompanion->clickTrackingURLs.push_back(std::move(value));
        } else if (name == "companion") {
            closeCompanion();
        } else if (name == "ad") {
            if (!currentAd) return raise(Error::malformedXML);
            parsedAds.push_back(std::move(*currentAd));
            currentAd.reset();
        }
    }

    // Validates the finished companion and appends it to the open ad. One bad companion fails the
    // whole document rather than being left out.
    void closeCompanion() {
        if (!currentCompanion) return raise(Error::unsafeCompanion);
        const MutableCompanion& c = *currentCompanion;
        const bool sized = c.width >= 1 && c.width <= 8192 && c.height >= 1 && c.height <= 8192;
        if (!sized || c.hasUnsupportedResource) return raise(Error::unsafeCompanion);
        if (c.mimeType != "image/jpeg" && c.mimeType != "image/png" && c.mimeType != "image/gif" &&
            c.mimeType != "image/webp") {
            return raise(Error::unsafeCompanion);
        }
        if (!isSafeHTTPSURL(c.imageURL)) return raise(Error::unsafeCompanion);
        if (c.trackingURLs.size() > 50 || c.clickTrackingURLs.size() > 50) return raise(Error::unsafeCompanion);
        for (const auto& url : c.trackingURLs) {
            if (!isSafeHTTPSURL(url)) return raise(Error::unsafeCompanion);
        }
        for (const auto& url : c.clickTrackingURLs) {
            if (!isSafeHTTPSURL(url)) return raise(Error::unsafeCompanion);
        }
        if (c.clickThroughURL && !isSafeHTTPSURL(*c.clickThroughURL)) return raise(Error::unsafeCompanion);
        // Twenty companions are allowed in total. With 20 already stored, both counts compare
        // against 19 and the next one is refused, whether they sit in one ad or are spread over
        // several.
        if (!currentAd || currentAd->companions.size() > 19 || totalCompanionCount > 19) {
            return raise(Error::unsafeCompanion);
        }
        currentAd->companions.push_back(QORVASTCompanionAd{.id = c.id,
                                                           .width = c.width,
                                                           .height = c.height,
                                                           .imageURL = c.imageURL,
                                                           .mimeType = c.mimeType,
                                                           .clickThroughURL = c.clickThroughURL,
                                                           .creativeViewTrackingURLs = c.trackingURLs,
                                                           .clickTrackingURLs = c.clickTrackingURLs});
        totalCompanionCount += 1;
        // Frees the slot; otherwise the next companion would be refused as nested and later
        // durations would be ignored. The reference c must not be used after this.
        currentCompanion.reset();
    }
};

// Accepts major version 4 with a minor from 0 to 3, so "4.2" passes while "4", "4.4", "3.0" and
// "4.1.2" do not. An absent version arrives as an empty string and is refused for lack of a point.
bool isSupportedVersion(std::string_view version) {
    const auto dot = version.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view major = version.substr(0, dot);
    const std::string_view minor = version.substr(dot + 1);
    if (major != "4" || minor.empty() || minor.find('.') != std::string_view::npos) return false;
    for (char c : minor) {
        if (c < '0' || c > '9') return false;
    }
    auto value = platform::text::parseInt64(minor);
    return value && *value >= 0 && *value <= 3;
}

// Three outcomes: no text gives an empty optional, valid text gives whole seconds, and bad text
// gives an error. The duration passed in is the exact one, not yet rounded up.
std::expected<std::optional<std::int64_t>, Error> skipOffset(const std::optional<std::string>& text, double duration) {
    if (!text) return std::optional<std::int64_t>();
    if (text->ends_with('%')) {
        // Trimmed again, since white space may stand between the number and the sign, as in "50
        // %".
        const std::string number = trimmedText(std::string_view(*text).substr(0, text->size() - 1));
        auto percent = unsignedDecimal(number);
        if (!percent || !std::isfinite(*percent) || *percent > 100) {
            return std::unexpected(Error::invalidSkipOffset);
        }
        // Example: "25%" of 30 seconds is 7.5, which becomes 8.
        return std::optional<std::int64_t>(roundedUp(duration * *percent / 100));
    }
    auto offset = timeValue(*text);
    // An offset equal to the duration is allowed. Comparing before rounding keeps the rounded
    // offset from exceeding the rounded duration.
    if (!offset || *offset > duration) return std::unexpected(Error::invalidSkipOffset);
    return std::optional<std::int64_t>(roundedUp(*offset));
}

}  // namespace

std::expected<QORVASTInlineDocument, QORVASTInlineParseError> parse(std::string_view text) {
    if (text.empty() || text.size() > kMaxBytes) return std::unexpected(Error::payloadTooLarge);
    const std::string lower = platform::text::lowercased(text);
    // Searches the raw text, so either marker causes refusal wherever it occurs, even within a
    // comment or CDATA section. Lower-casing first catches every ASCII spelling of the case.
    if (lower.find("<!doctype") != std::string::npos || lower.find("<!entity") != std::string::npos) {
        return std::unexpected(Error::unsafeXML);
    }

    pugi::xml_document document;
    const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
    // Naming the encoding turns off pugixml's detection, so the parser reads the same bytes as
    // UTF-8 that the marker search above looked at.
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!result) return std::unexpected(Error::malformedXML);

    Reader reader;
    // The same reader serves each top-level element, so its ad and companion limits cover the
    // whole text.
    for (const pugi::xml_node& child : document.children()) {
        if (reader.error) break;
        if (child.type() == pugi::node_element) reader.visit(child);
    }
    if (reader.error) return std::unexpected(*reader.error);

    // Tested ahead of the version, so a wrapper is reported as such whatever version the document
    // states.
    if (reader.wrapperFound) return std::unexpected(Error::wrapperNotResolved);
    if (!isSupportedVersion(reader.version)) return std::unexpected(Error::unsupportedVersion);
    // With several ads, the sequences must be exactly 1 to n in any order: 2, 1 passes, while 1, 3
    // and 1, 1 fail. A lone ad may have any positive sequence or none.
    if (reader.parsedAds.size() >= 2) {
        std::vector<std::int64_t> sequences;
        for (const auto& ad : reader.parsedAds) {
            if (!ad.sequence) return std::unexpected(Error::invalidAdPod);
            sequences.push_back(*ad.sequence);
        }
        std::sort(sequences.begin(), sequences.end());
        for (std::size_t i = 0; i < sequences.size(); ++i) {
            if (sequences[i] != static_cast<std::int64_t>(i + 1)) return std::unexpected(Error::invalidAdPod);
        }
    }

    // A supported document without ads passes through here and yields an empty list, not an error.
    QORVASTInlineDocument parsed;
    for (auto& ad : reader.parsedAds) {
        if (!ad.hasInline || !ad.hasLinear) return std::unexpected(Error::malformedXML);
        auto duration = timeValue(ad.durationText);
        // A missing duration is empty text, which timeValue() refuses; zero is refused here.
        if (!duration || *duration <= 0) return std::unexpected(Error::malformedXML);
        auto skip = skipOffset(ad.skipOffsetText, *duration);
        if (!skip) return std::unexpected(skip.error());
        parsed.ads.push_back(QORVASTInlineAd{.adId = std::move(ad.id),
                                             .sequence = ad.sequence,
                                             .durationSeconds = roundedUp(*duration),
                                             .skipAfterSeconds = *skip,
                                             .companions = std::move(ad.companions)});
    }
    // Puts the ads in sequence order rather than document order. The fallback of 1 matters little,
    // since only a lone ad can lack a sequence by now.
    std::stable_sort(parsed.ads.begin(), parsed.ads.end(), [](const QORVASTInlineAd& a, const QORVASTInlineAd& b) {
        return a.sequence.value_or(1) < b.sequence.value_or(1);
    });
    return parsed;
}

}  // namespace qor::QORVASTInlineParser
