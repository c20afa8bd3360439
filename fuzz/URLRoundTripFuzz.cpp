// Parses arbitrary bytes as a URL, writes what parsed and parses that again. Whatever the text, parsing never
// crashes; a URL that parsed is written in printable ASCII without blanks (raw non-ASCII text is escaped, an
// international host written in its ASCII form), and its written form parses again to the same URL, part by part,
// and is written back unchanged. The outline read without making the URL says what the parse says.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/url/URL.h"

using qor::fuzz::check;

namespace {

bool samePartsAs(const qor::platform::URL& a, const qor::platform::URL& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() && a.user() == b.user() &&
           a.password() == b.password() && a.percentEncodedPath() == b.percentEncodedPath() && a.query() == b.query() &&
           a.fragment() == b.fragment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qor::platform::URL;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto first = URL::parse(text);
    const auto outline = URL::outline(text);
    check(outline.has_value() == first.has_value());
    if (!first) return 0;
    check(outline->scheme.has_value() == first->scheme().has_value());
    if (outline->scheme) check(*outline->scheme == *first->scheme());
    check(outline->hasHost == (first->host() && !first->host()->empty()));

    const std::string& written = first->absoluteString();
    for (const char c : written) check(c > 0x20 && c < 0x7f);
    // Only raw non-ASCII text is rewritten; anything else is kept exactly as given.
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) check(written == text);

    const auto second = URL::parse(written);
    check(second.has_value());
    check(*second == *first);
    check(second->absoluteString() == written);
    check(samePartsAs(*second, *first));
    return 0;
}
