// Decodes arbitrary bytes as the resume data of an interrupted download. Checks that what decodes keeps the rules
// the resumed request relies on (a plain partial file name, validators that cannot split a header, a non-negative
// offset, finite time limits, one field per header name) and that it encodes to bytes that decode to the same
// data, and encode again to the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/http/HttpResumeData.h"

using qor::fuzz::check;

namespace {

using qor::platform::HttpResumeData;

bool splitsHeader(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = HttpResumeData::decode(qor::platform::Bytes(data, data + size));
    if (!decoded) return 0;

    const std::string& name = decoded->partialFileName;
    check(!name.empty() && name.size() <= 255 && name != "." && name != "..");
    check(name.find_first_of(std::string("/\\\0", 3)) == std::string::npos);
    check(!splitsHeader(decoded->entityTag) && !splitsHeader(decoded->lastModified));
    check(!decoded->url.empty());
    check(decoded->offset >= 0);
    check(std::isfinite(decoded->timeoutSeconds));
    check(!decoded->resourceTimeoutSeconds || std::isfinite(*decoded->resourceTimeoutSeconds));
    std::set<std::string> names;
    for (const auto& field : decoded->headers.fields()) check(names.insert(lowered(std::string(field.first))).second);

    const auto encoded = decoded->encode();
    const auto again = HttpResumeData::decode(encoded);
    check(again.has_value() && *again == *decoded);
    check(again->encode() == encoded);
    return 0;
}
