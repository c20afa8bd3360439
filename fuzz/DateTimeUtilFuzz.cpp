// Drives the date-time utility with arbitrary input: the first byte picks the current time zone (fixed offsets
// and zones with daylight saving), the rest is a "yyyy-MM-dd HH:mm:ss" text to read and, when long enough, also
// three 64-bit calendar fields and a number of seconds. Checks that a read text names a whole second whose
// formatted form reads back (to the same instant in a fixed zone, where a well-formed Gregorian text must agree
// with the C library's timegm, both on acceptance and on the instant), that the start of a day is stable and
// agrees with timegm's rolling over of months and days, and that a duration text reads back as its seconds.
#include <array>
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
#include "qor/platform/date/TimeZone.h"
#include "qor/util/DateTimeUtil.h"

using qor::fuzz::check;

namespace {

using qor::DateTimeUtil;
using qor::platform::TimeZone;

struct Zone {
    TimeZone zone;
    std::optional<int> fixedOffset;  // seconds east, for zones without daylight saving
};

const std::array<Zone, 6>& zones() {
    static const std::array<Zone, 6> all = {
        Zone{TimeZone::utc(), 0},
        Zone{TimeZone::fixed(20700), 20700},    // +05:45
        Zone{TimeZone::fixed(-34200), -34200},  // -09:30
        Zone{TimeZone::named("America/New_York").value(), std::nullopt},
        Zone{TimeZone::named("America/Sao_Paulo").value(), std::nullopt},
        Zone{TimeZone::named("Australia/Lord_Howe").value(), std::nullopt},  // half-hour daylight saving
    };
    return all;
}

// Seconds since 1970 of a civil time read as UTC, through the C library (which rolls fields over), with the
// fields it normalised to.
std::int64_t timegmOf(std::int64_t year, std::int64_t month, std::int64_t day, int hour, int minute, int second,
                      std::tm* normalised) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t seconds = ::timegm(&tm);
    if (normalised) *normalised = tm;
    return static_cast<std::int64_t>(seconds);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The six numbers of a text in exactly the "dddd-dd-dd dd:dd:dd" layout.
std::optional<std::array<int, 6>> layoutFields(std::string_view text) {
    static constexpr std::string_view layout = "dddd-dd-dd dd:dd:dd";
    if (text.size() != layout.size()) return std::nullopt;
    std::array<int, 6> fields{};
    std::size_t index = 0;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        if (layout[i] != 'd') {
            if (text[i] != layout[i]) return std::nullopt;
            ++index;
            continue;
        }
        if (!isDigit(text[i])) return std::nullopt;
        fields[index] = fields[index] * 10 + (text[i] - '0');
    }
    return fields;
}

void checkText(std::string_view text, const Zone& zone) {
    const auto parsed = DateTimeUtil::parseDatetime(text);
    if (parsed) {
        const double seconds = parsed->secondsSince1970;
        check(std::isfinite(seconds) && std::floor(seconds) == seconds);
        const std::string formatted = DateTimeUtil::formatDatetime(*parsed);
        const auto reread = DateTimeUtil::parseDatetime(formatted);
        check(reread.has_value());
        check(DateTimeUtil::formatDatetime(*reread) == formatted);
        if (zone.fixedOffset) check(*reread == *parsed);
    } else {
        check(parsed.error().code == qor::QORErrorCode::fieldAssembleFailed);
    }

    // Gregorian years only: before 1583 the calendar in use is the Julian one.
    const auto fields = layoutFields(text);
    if (!zone.fixedOffset || !fields || (*fields)[0] < 1583) return;
    std::tm normalised{};
    const std::int64_t utc =
        timegmOf((*fields)[0], (*fields)[1], (*fields)[2], (*fields)[3], (*fields)[4], (*fields)[5], &normalised);
    const bool valid = normalised.tm_year == (*fields)[0] - 1900 && normalised.tm_mon == (*fields)[1] - 1 &&
                       normalised.tm_mday == (*fields)[2] && normalised.tm_hour == (*fields)[3] &&
                       normalised.tm_min == (*fields)[4] && normalised.tm_sec == (*fields)[5];
    check(parsed.has_value() == valid);
    if (!valid) return;
    check(parsed->secondsSince1970 == static_cast<double>(utc - *zone.fixedOffset));
    check(DateTimeUtil::formatDatetime(*parsed) == text);
}

void checkStartOfDay(std::int64_t year, std::int64_t month, std::int64_t day, const Zone& zone) {
    const std::int64_t millis = DateTimeUtil::getSpecificTimeMillis(year, month, day);
    if (millis == 0) return;
    // Past 2^53 ms (about 285,000 years) the instant is a double with steps coarser than a millisecond.
    if (millis > (std::int64_t{1} << 53) || millis < -(std::int64_t{1} << 53)) return;
    check(millis % 1000 == 0);
    const std::int64_t y = DateTimeUtil::getYear(millis);
    if (y >= 1583 && y <= 9999) {
        const std::int64_t month = DateTimeUtil::getMonth(millis) + 1;
        check(DateTimeUtil::getSpecificTimeMillis(y, month, DateTimeUtil::getDay(millis)) == millis);
    }
    // Months and days out of range roll over as timegm rolls them; kept small so the day stays Gregorian.
    if (!zone.fixedOffset || year < 1700 || year > 9000 || month < -1000 || month > 1000 || day < -10000 ||
        day > 10000) {
        return;
    }
    std::tm normalised{};
    const std::int64_t utc = timegmOf(year, month, day, 0, 0, 0, &normalised);
    check(millis == (utc - *zone.fixedOffset) * 1000);
    check(DateTimeUtil::getYear(millis) == normalised.tm_year + 1900);
    check(DateTimeUtil::getMonth(millis) == normalised.tm_mon);
    check(DateTimeUtil::getDay(millis) == normalised.tm_mday);
}

void checkDuration(std::int64_t seconds) {
    const std::string text = DateTimeUtil::formatSeconds(seconds);
    const auto first = text.find(':');
    const auto second = text.rfind(':');
    check(first != std::string::npos && second == text.size() - 3 && first + 3 == second && first >= 2);
    const std::int64_t hours = std::stoll(text.substr(0, first));
    const std::int64_t minutes = std::stoll(text.substr(first + 1, 2));
    const std::int64_t rest = std::stoll(text.substr(second + 1));
    check(minutes < 60 && rest < 60);
    check(hours * 3600 + minutes * 60 + rest == (seconds > 0 ? seconds : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Zone& zone = zones()[data[0] % zones().size()];
    const qor::platform::ScopedTimeZone scoped(zone.zone);
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    checkText(text, zone);

    if (size >= 1 + 4 * sizeof(std::int64_t)) {
        std::int64_t numbers[4];
        std::memcpy(numbers, data + 1, sizeof numbers);
        checkStartOfDay(numbers[0], numbers[1], numbers[2], zone);
        // The same fields brought near the present, where most real calls are.
        checkStartOfDay(1583 + (numbers[0] & 0x1FFF), numbers[1] % 40, numbers[2] % 400, zone);
        checkDuration(numbers[3]);
    }
    return 0;
}
