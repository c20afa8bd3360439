// Decodes arbitrary bytes as the video cache's sidecar of one key. Checks that what decodes names only its own
// key's data file (a plain name in the cache folder: no path separator, no "..", the key and a sanitized
// extension) and that it encodes to bytes that decode to the same entry.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "qor/video/QORVideoDiskStore.h"

using qor::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string kKey(64, 'a');
    const auto entry = qor::QORVideoDiskStore::Entry::decode(qor::platform::Bytes(data, data + size), kKey);
    if (!entry) return 0;

    const std::string& name = entry->fileName;
    check(name.starts_with(kKey + "."));
    check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
    check(name.find("..") == std::string::npos && name.find('\0') == std::string::npos);
    check(name.size() <= kKey.size() + 13);
    check(qor::video_cache::isOwnDataFileName(kKey, name));
    check(!qor::video_cache::isOwnDataFileName(std::string(64, 'b'), name));

    const auto written = entry->encode();
    check(!written.empty());
    const auto again = qor::QORVideoDiskStore::Entry::decode(written, kKey);
    check(again.has_value());
    // Dates pass through the 2001 epoch and back, which may move the last bit.
    auto near = [](qor::platform::Date a, qor::platform::Date b) {
        const double x = a.secondsSince1970, y = b.secondsSince1970;
        return std::fabs(x - y) <= 1e-6 * std::max({1.0, std::fabs(x), std::fabs(y)});
    };
    check(near(again->createdAt, entry->createdAt) && near(again->lastAccessAt, entry->lastAccessAt) &&
          near(again->expiresAt, entry->expiresAt));
    auto sameApartFromDates = *again;
    sameApartFromDates.createdAt = entry->createdAt;
    sameApartFromDates.lastAccessAt = entry->lastAccessAt;
    sameApartFromDates.expiresAt = entry->expiresAt;
    check(sameApartFromDates == *entry);
    return 0;
}
