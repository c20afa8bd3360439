// Reads arbitrary text as an internet date-time. Checks that exactly the texts of the form
// "yyyy-MM-ddTHH:mm:ss" plus "Z" or a numeric offset that name a real calendar instant are accepted, that the
// instant is the one the C library's timegm gives, and that the formatted form reads back as the same instant.
// The first eight bytes are also formatted as a date, which must give the one layout clamped to years 1 to 9999.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/platform/date/Iso8601.h"

using qor::fuzz::check;

namespace {

using qor::platform::Date;

constexpr double kFirstSecond = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr double kLastSecond = 253402300799.0;   // 9999-12-31T23:59:59Z

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits at the positions of `layout` marked 'd' read as one number each run; other characters must match.
bool matchLayout(std::string_view text, std::string_view layout, int* numbers) {
    if (text.size() != layout.size()) return false;
    int index = -1;
    bool inRun = false;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i] == 'd') {
            if (!isDigit(text[i])) return false;
            if (!inRun) numbers[++index] = 0;
            inRun = true;
            numbers[index] = numbers[index] * 10 + (text[i] - '0');
        } else {
            if (text[i] != layout[i]) return false;
            inRun = false;
        }
    }
    return true;
}

// Seconds since 1970 for a valid text, through the C library; nothing for anything else.
std::optional<std::int64_t> referenceSeconds(std::string_view text) {
    int fields[6];
    if (text.size() < 20 || !matchLayout(text.substr(0, 19), "dddd-dd-ddTdd:dd:dd", fields)) return std::nullopt;
    const std::string_view zone = text.substr(19);
    int offset = 0;
    if (zone != "Z") {
        int parts[2];
        if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
        const std::string_view rest = zone.substr(1);
        if (!matchLayout(rest, "dd:dd", parts) && !matchLayout(rest, "dddd", parts)) return std::nullopt;
        if (rest.size() == 4) {
            parts[1] = parts[0] % 100;
            parts[0] /= 100;
        }
        if (parts[0] > 23 || parts[1] > 59) return std::nullopt;
        offset = (parts[0] * 3600 + parts[1] * 60) * (zone[0] == '-' ? -1 : 1);
    }
    std::tm tm{};
    tm.tm_year = fields[0] - 1900;
    tm.tm_mon = fields[1] - 1;
    tm.tm_mday = fields[2];
    tm.tm_hour = fields[3];
    tm.tm_min = fields[4];
    tm.tm_sec = fields[5];
    const std::time_t seconds = ::timegm(&tm);
    // timegm normalises out-of-range fields: a real instant keeps them as written.
    if (tm.tm_year != fields[0] - 1900 || tm.tm_mon != fields[1] - 1 || tm.tm_mday != fields[2] ||
        tm.tm_hour != fields[3] || tm.tm_min != fields[4] || tm.tm_sec != fields[5]) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds) - offset;
}

void checkFormatted(double seconds) {
    const std::string text = qor::platform::formatIso8601(Date::fromSecondsSince1970(seconds));
    const auto reread = qor::platform::parseIso8601(text);
    check(text.size() == 20 && reread.has_value());
    double expected = std::floor(seconds);
    if (std::isnan(expected)) expected = 0;
    expected = std::fmin(std::fmax(expected, kFirstSecond), kLastSecond);
    check(reread->secondsSince1970 == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = qor::platform::parseIso8601(text);
    const auto reference = referenceSeconds(text);
    check(parsed.has_value() == reference.has_value());
    if (parsed) {
        check(parsed->secondsSince1970 == static_cast<double>(*reference));
        const std::string formatted = qor::platform::formatIso8601(*parsed);
        if (parsed->secondsSince1970 >= kFirstSecond && parsed->secondsSince1970 <= kLastSecond) {
            check(qor::platform::parseIso8601(formatted) == parsed);
            if (text.ends_with('Z') && !text.starts_with("0000")) check(formatted == text);
        }
    }
    if (size >= sizeof(double)) {
        double seconds = 0;
        std::memcpy(&seconds, data, sizeof seconds);
        checkFormatted(seconds);
    }
    return 0;
}
