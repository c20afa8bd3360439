#include "qor/base/ServerBodyExcerpt.h"

#include "qor/platform/text/Text.h"

namespace qor::ServerBodyExcerpt {

std::string of(std::string_view body) {
    if (body.size() <= kMaxBytes) return std::string(body);
    std::size_t cut = kMaxBytes;
    // Back over at most three continuation bytes: a well-formed sequence is never longer than four.
    for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80; ++step) --cut;
    std::string excerpt(body.substr(0, cut));
    excerpt += "\u2026 (truncated, " + std::to_string(body.size()) + " bytes)";
    return excerpt;
}

std::string ofStatusError(const platform::Bytes& body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    return platform::text::isValidUtf8(text) ? of(text) : std::string("http status error");
}

}  // namespace qor::ServerBodyExcerpt
