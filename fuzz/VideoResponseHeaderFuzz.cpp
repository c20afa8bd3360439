// Reads arbitrary bytes as the status and header lines of a video download's answer and runs the readers the
// cache's commit relies on. Checks that an advertised digest is always 64 lower-case hex digits, that a length
// taken from Content-Length is positive, and that the readers agree with themselves on a second read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/http/HttpResponse.h"
#include "qor/video/QORVideoDiskStore.h"

using qor::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    qor::platform::HttpResponse response;
    // The first byte picks the status: 206 is the one with its own rule.
    response.statusCode = (data[0] & 1) ? 206 : 200;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        response.headers.set(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }

    const auto digest = qor::video_cache::advertisedSHA256(response);
    if (digest) {
        check(digest->size() == 64);
        for (char c : *digest) check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
    const auto length = qor::video_cache::expectedContentLength(response);
    if (length && *length && response.statusCode != 206) check(**length > 0);
    check(qor::video_cache::advertisedSHA256(response) == digest);
    check(qor::video_cache::expectedContentLength(response) == length);
    return 0;
}
