// Builds page documents from arbitrary creatives. A document exists exactly when the creative is accepted, and
// it is the creative with the head block put in one of three ways: right after a head start tag the creative
// holds, in a new head right after its html start tag, or around the whole creative in a new document. The block
// used here holds NUL characters, which no accepted creative does, so its place in the document is certain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/display/QORCreativeDocument.h"
#include "qor/display/QORCreativeSafety.h"

using qor::fuzz::check;

namespace {

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The ">" ending the tag that opens at `at`, quoted attribute values skipped.
std::size_t firstTagEnd(std::string_view text, std::size_t at) {
    char quote = 0;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (quote != 0) {
            if (text[i] == quote) quote = 0;
        } else if (text[i] == '"' || text[i] == '\'') {
            quote = text[i];
        } else if (text[i] == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view creative(reinterpret_cast<const char*>(data), size);
    static const std::string block("\0QOR-BLOCK\0", 11);
    const auto document = qor::buildMraidCreativeDocument(creative, block);
    check(document.has_value() == qor::isSafeCreativeHTML(creative));
    if (!document) return 0;
    check(qor::buildMraidCreativeDocument(creative).has_value());

    const std::size_t at = document->find(block);
    check(at != std::string::npos && document->find(block, at + 1) == std::string::npos);
    const std::string_view before = std::string_view(*document).substr(0, at);
    const std::string_view after = std::string_view(*document).substr(at + block.size());

    constexpr std::string_view kWrapOpen = "<!doctype html><html><head>";
    // A creative may itself begin like the wrapper, so each reading is tried in turn.
    if (before == kWrapOpen && after == "</head><body>" + std::string(creative) + "</body></html>") return 0;
    if (before.ends_with("<head>") && after.starts_with("</head>") &&
        std::string(before.substr(0, before.size() - 6)) + std::string(after.substr(7)) == creative) {
        // A new head after the creative's own html start tag.
        const std::string opened = asciiLower(before.substr(0, before.size() - 6));
        check(opened.ends_with(">") && opened.rfind("<html") != std::string::npos);
        return 0;
    }
    // Into the creative's own head start tag: the block follows the ">" that ends a "<head" tag.
    check(std::string(before) + std::string(after) == creative);
    const std::string opened = asciiLower(before);
    bool endsAHeadTag = false;
    for (std::size_t tag = opened.find("<head"); tag != std::string::npos && !endsAHeadTag;
         tag = opened.find("<head", tag + 1)) {
        const char next = tag + 5 < opened.size() ? opened[tag + 5] : '\0';
        if (next != ' ' && next != '\t' && next != '\n' && next != '\r' && next != '\f' && next != '>' && next != '/') {
            continue;
        }
        endsAHeadTag = firstTagEnd(opened, tag) == opened.size() - 1;
    }
    check(endsAHeadTag);
    return 0;
}
