/*
 * Builds identifiers by joining caller texts, numbers and sometimes the clock, then mostly hashing
 * the joined text with MD5. Ids made from arguments alone repeat for the same input, while the
 * request, bidding session and upstream ids also take in the current milliseconds. The sequence
 * number and device id are shared state guarded by mutex_. No id method here reads the device id;
 * it appears in the status text.
 */
#include "qor/util/GlobalUniqueIdGenerator.h"

#include <iterator>

#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Text.h"
#include "qor/util/StringHashUtils.h"
#include "qor/util/TimeUtils.h"

namespace qor {
namespace {

// a_b_c_n_tail in one buffer, absent texts as "null".
std::string idGeneratorJoined(std::optional<std::string_view> a, std::optional<std::string_view> b,
                              std::optional<std::string_view> c, std::int64_t n, std::string_view tail) {
    // Kept in a named variable because parts holds a view of it, which must stay valid until the
    // loop ends.
    const std::string number = std::to_string(n);
    const std::string_view parts[] = {a.value_or("null"), b.value_or("null"), c.value_or("null"), number, tail};
    std::string text;
    // The extra 4 is for the underscores between the five parts, so the appends below need no
    // reallocation.
    text.reserve(parts[0].size() + parts[1].size() + parts[2].size() + number.size() + tail.size() + 4);
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        if (i > 0) text += '_';
        text += parts[i];
    }
    return text;
}

std::string orEmpty(std::optional<std::string_view> text) { return std::string(text.value_or("")); }

}  // namespace

GlobalUniqueIdGenerator::GlobalUniqueIdGenerator() : appStartTime_(TimeUtils::millisecondsTimestamp()) {}

GlobalUniqueIdGenerator& GlobalUniqueIdGenerator::shared() {
    // Initialized once even when threads race for the first call, and never deleted, so it stays
    // usable while other static objects are destroyed at exit.
    static auto* instance = new GlobalUniqueIdGenerator();
    return *instance;
}

// Without a context the device id is "no_context_device"; with one that is not a string, or is
// blank, it is "fallback_device". Calling again replaces the earlier value and leaves the sequence
// alone.
void GlobalUniqueIdGenerator::initialize(const std::optional<platform::JsonValue>& context) {
    std::string deviceId = "no_context_device";
    if (context) {
        const std::string* text = context->ifString();
        deviceId = text != nullptr && !platform::text::isBlank(*text) ? *text : "fallback_device";
    }
    // The new value is worked out before locking, so the lock covers just the move.
    std::lock_guard lock(mutex_);
    deviceId_ = std::move(deviceId);
}

std::string GlobalUniqueIdGenerator::generateRequestId() const {
    return std::to_string(TimeUtils::millisecondsTimestamp());
}

std::string GlobalUniqueIdGenerator::generateStableEventId(std::optional<std::string_view> a,
                                                           std::optional<std::string_view> b,
                                                           std::optional<std::string_view> c, std::int64_t n,
                                                           std::optional<std::string_view> d) const {
    // The clock plays no part, so equal arguments give equal ids across calls and runs. An absent
    // text counts as "null": with all four absent and n = 7 the hashed text is
    // "null_null_null_7_null".
    return StringHashUtils::md5(idGeneratorJoined(a, b, c, n, d.value_or("null")));
}

std::string GlobalUniqueIdGenerator::generateBiddingSessionId(std::optional<std::string_view> adSpot) {
    const std::string time = std::to_string(TimeUtils::millisecondsTimestamp());
    std::int64_t sequence = 0;
    {
        std::lock_guard lock(mutex_);
        // Stops at INT64_MAX, since going further would be signed overflow, which is undefined.
        if (sequenceNumber_ < INT64_MAX) ++sequenceNumber_;
        // Copied while the lock is held, so each call works with the number it took itself and can
        // hash after unlocking.
        sequence = sequenceNumber_;
    }
    const std::string spot = orEmpty(adSpot);
    // Time and sequence both enter the hash, so two sessions for one spot within the same
    // millisecond still hash different text. Eight characters of it are kept.
    const std::string digits = StringHashUtils::md5(spot + time + std::to_string(sequence)).substr(0, 8);
    // An absent spot leaves its place empty, so two underscores meet: "bid_1700000000000__" and
    // then the digits.
    return "bid_" + time + "_" + spot + "_" + digits;
}

std::string GlobalUniqueIdGenerator::generateReportEventId(std::int64_t n, std::optional<std::string_view> a,
                                                           std::optional<std::string_view> b,
                                                           std::optional<std::string_view> c) const {
    // Absent texts are treated differently here: the first becomes "unknown", the others empty.
    // With n = 5 and no texts the hashed text is "rpt_t5_unknown__".
    return StringHashUtils::md5("rpt_t" + std::to_string(n) + "_" + std::string(a.value_or("unknown")) + "_" +
                                orEmpty(b) + "_" + orEmpty(c));
}

std::string GlobalUniqueIdGenerator::generateUpstreamRequestEventId(std::optional<std::string_view> a,
                                                                    std::optional<std::string_view> b) const {
    // The milliseconds are part of the hashed text, so a later call with the same arguments gives
    // another id. Callers that need the same id again have to keep it.
    return StringHashUtils::md5("up_req_" + orEmpty(a) + "_" + orEmpty(b) + "_" +
                                std::to_string(TimeUtils::millisecondsTimestamp()));
}

std::string GlobalUniqueIdGenerator::generateGenericEventId(std::optional<std::string_view> a,
                                                            std::optional<std::string_view> b, std::int64_t n) const {
    // Returned as readable text, not hashed: "x", no second text and 7 give "x__7".
    return orEmpty(a) + "_" + orEmpty(b) + "_" + std::to_string(n);
}

// Shared by the event methods below, which differ just in eventCode. The hashed text ends in the
// code and "SDK", such as "a_b_c_2_SDK", so the same three texts give a separate, repeatable id
// for each kind of event. Changing a code changes every id of that kind.
std::string GlobalUniqueIdGenerator::typedEventId(std::optional<std::string_view> a, std::optional<std::string_view> b,
                                                  std::optional<std::string_view> c, int eventCode) const {
    return StringHashUtils::md5(idGeneratorJoined(a, b, c, eventCode, "SDK"));
}

std::string GlobalUniqueIdGenerator::generateRequestUpEventId(std::optional<std::string_view> a,
                                                              std::optional<std::string_view> b,
                                                              std::optional<std::string_view> c) const {
    return typedEventId(a, b, c, 2);
}

std::string GlobalUniqueIdGenerator::generateFillEventId(std::optional<std::string_view> a,
                                                         std::optional<std::string_view> b,
                                                         std::optional<std::string_view> c) const {
    return typedEventId(a, b, c, 3);
}

std::string GlobalUniqueIdGenerator::generateExposureEventId(std::optional<std::string_view> a,
                                                             std::optional<std::string_view> b,
                                                             std::optional<std::string_view> c) const {
    return typedEventId(a, b, c, 4);
}

std::string GlobalUniqueIdGenerator::generateCloseEventId(std::optional<std::string_view> a,
                                                          std::optional<std::string_view> b,
                                                          std::optional<std::string_view> c) const {
    return typedEventId(a, b, c, 5);
}

std::string GlobalUniqueIdGenerator::generateClickEventId(std::optional<std::string_view> a,
                                                          std::optional<std::string_view> b,
                                                          std::optional<std::string_view> c) const {
    return typedEventId(a, b, c, 6);
}

std::string GlobalUniqueIdGenerator::generateDownloadStartEventId(std::optional<std::string_view> a,
                                                                  std::optional<std::string_view> b,
                                                                  std::optional<std::string_view> c) const {
    // The codes are not consecutive, 8 follows 6 here, so they must not be renumbered to close the
    // gaps.
    return typedEventId(a, b, c, 8);
}

std::string GlobalUniqueIdGenerator::generateDownloadCompleteEventId(std::optional<std::string_view> a,
                                                                     std::optional<std::string_view> b,
                                                                     std::optional<std::string_view> c) const {
    return typedEventId(a, b, c, 10);
}

std::string GlobalUniqueIdGenerator::generateVideoPlayStartEventId(std::optional<std::string_view> a,
                                                                   std::optional<std::string_view> b,
                                                                   std::optional<std::string_view> c) const {
    return typedEventId(a, b, c, 12);
}

std::string GlobalUniqueIdGenerator::generateVideoCompleteEventId(std::optional<std::string_view> a,
                                                                  std::optional<std::string_view> b,
                                                                  std::optional<std::string_view> c) const {
    // 15 is the highest code in use here; a new kind of event needs a code none of these methods
    // passes.
    return typedEventId(a, b, c, 15);
}

std::string GlobalUniqueIdGenerator::getGeneratorStatus() const {
    std::int64_t sequence = 0;
    std::string deviceId;
    {
        // Both values are copied under one lock, so the status shows a pair that was current at
        // the same moment; the text is built after unlocking.
        std::lock_guard lock(mutex_);
        sequence = sequenceNumber_;
        deviceId = deviceId_;
    }
    // At most eight user-visible characters of the device id are shown, cut between graphemes so
    // none is split: "no_context_device" appears as "no_conte...". The dots are added even when
    // nothing was cut.
    return "DeviceId: " + std::string(platform::text::graphemePrefix(deviceId, 8)) +
           "..., AppStartTime: " + std::to_string(appStartTime_) + ", CurrentSequence: " + std::to_string(sequence);
}

void GlobalUniqueIdGenerator::clearAllSessions() {
    std::lock_guard lock(mutex_);
    // The next bidding session takes number 1 again. The device id and start time stay, and ids
    // already handed out are not affected.
    sequenceNumber_ = 0;
}

}  // namespace qor
