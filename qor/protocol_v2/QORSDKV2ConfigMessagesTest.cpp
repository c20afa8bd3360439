/*
 * Checks how config answers are decoded, when they are accepted and how malformed ones fail. Some
 * answers are encoded from schema text by an outside encoder, others are written byte by byte to
 * reach values and wire types that text cannot easily express. The fixture stops the clock at a
 * fixed instant, so that expiry times can be compared exactly.
 */
#include "qor/protocol_v2/QORSDKV2ConfigMessages.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "qor/platform/runtime/Clock.h"
#include "qor/protocol_v2/testdata/SDKV2TestSupport.h"

namespace qor {
namespace {

using platform::Bytes;
using sdkv2test::bytes;

// `clock` has to be declared before `scopedClock`, which is initialised from it. `kNow` is the
// clock's 1,700,000,000 s in milliseconds, and the two must be changed together.
class QORSDKV2ConfigMessagesTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(platform::Date::fromSecondsSince1970(1'700'000'000.0));
    platform::ScopedClock scopedClock{clock};
    static constexpr std::int64_t kNow = 1'700'000'000'000;
};

// Fills the first placement with a value for each field of the summary, then adds one with the
// same id and one that is empty.
TEST_F(QORSDKV2ConfigMessagesTest, DecodesAFullAnswerBuiltByProtoc) {
    QOR_REQUIRE_PROTOC();
    const Bytes answer = sdkv2test::encodeAs("ConfigResponse", R"(
        meta { request_id: "r1" trace_id: "t1" message: "fine" }
        version: "cfg-7"
        cache_ttl_seconds: 600
        placements {
          placement_id: "p1" ad_format: 2 template_styles: [18, 1, 18, -4] render_modes: [3, 1]
          request_timeout_ms: 1500 cache_ttl_seconds: 30 cache_allowed: true preload_allowed: true
          one_time_display: true close_delay_seconds: 3 skip_after_seconds: 5
          enabled_dsp_codes: ["dsp-b", "dsp-a", "dsp-b"] width_pixels: 640 height_pixels: 100 orientation: 2
          mime_types: ["image/PNG", "text/html"] auto_refresh_seconds: 30 frequency_interval_seconds: 60
          qps_limit: 10 bid_floor_micros: -250000 auction_mode: "first_price" dsp_timeout_ms: 400
          video_min_duration_ms: 5000 video_max_duration_ms: 30000 interaction_types: [4, 0, 3, 4]
          deep_link_allowed: true fallback_policy: "local" test_ads_allowed: true hot_start_allowed: true
          interaction_sensitivity: 2 refresh_visible_only: true display_style: "DOUBLE_IMAGE"
        }
        placements { placement_id: "p1" ad_format: 3 }
        placements { }
    )");
    auto decoded = decodeConfigResponse(answer);
    ASSERT_TRUE(decoded) << decoded.error().description();
    EXPECT_EQ(decoded->meta,
              (QORSDKV2ResponseMeta{
                  .requestId = "r1", .traceId = "t1", .errorCode = 0, .message = "fine", .retryable = false}));
    EXPECT_FALSE(decoded->refused);
    const QORSDKV2ConfigSnapshot& snapshot = decoded->snapshot;
    EXPECT_EQ(snapshot.version, "cfg-7");
    EXPECT_EQ(snapshot.cacheTTLSeconds, 600);
    // 600 s × 1000, counted from the stopped clock.
    EXPECT_EQ(snapshot.expiresAtMilliseconds, kNow + 600'000);
    ASSERT_EQ(snapshot.placements.size(), 3u);

    QORSDKV2PlacementSummary expected;
    expected.placementId = "p1";
    expected.adFormat = 2;
    // The text gave 18, 1, 18, -4: number lists are sorted and each value is kept once. Negative
    // values stay, unlike the capabilities of the init answer.
    expected.templateStyles = {-4, 1, 18};
    expected.renderModes = {1, 3};
    expected.requestTimeoutMilliseconds = 1500;
    expected.cacheTTLSeconds = 30;
    expected.cacheAllowed = true;
    expected.preloadAllowed = true;
    expected.oneTimeDisplay = true;
    expected.closeDelaySeconds = 3;
    expected.skipAfterSeconds = 5;
    // String lists are left as sent, with their order and the repeated "dsp-b".
    expected.enabledDSPCodes = {"dsp-b", "dsp-a", "dsp-b"};
    expected.widthPixels = 640;
    expected.heightPixels = 100;
    expected.orientation = 2;
    expected.mimeTypes = {"image/PNG", "text/html"};
    expected.autoRefreshSeconds = 30;
    expected.frequencyIntervalSeconds = 60;
    expected.qpsLimit = 10;
    expected.bidFloorMicros = -250000;
    expected.auctionMode = "first_price";
    expected.dspTimeoutMilliseconds = 400;
    expected.videoMinimumDurationMilliseconds = 5000;
    expected.videoMaximumDurationMilliseconds = 30000;
    // Zero counts as a value here, so 4, 0, 3, 4 becomes 0, 3, 4.
    expected.interactionTypes = {0, 3, 4};
    expected.deepLinkAllowed = true;
    expected.fallbackPolicy = "local";
    expected.testAdsAllowed = true;
    expected.hotStartAllowed = true;
    expected.interactionSensitivity = 2;
    expected.refreshVisibleOnly = true;
    expected.displayStyle = "DOUBLE_IMAGE";
    EXPECT_EQ(snapshot.placements[0], expected);
    // An empty placement message still makes an entry with default values. It is not dropped, so
    // positions in the list match the answer.
    EXPECT_EQ(snapshot.placements[2], QORSDKV2PlacementSummary{});

    // The lookup is exact and takes the first of two summaries with one id.
    const QORSDKV2PlacementSummary* found = placementSummary("p1", snapshot.placements);
    ASSERT_NE(found, nullptr);
    // The second "p1" has format 3, so a 2 shows that the first one was found.
    EXPECT_EQ(found->adFormat, 2);
    EXPECT_EQ(placementSummary("P1", snapshot.placements), nullptr);
    EXPECT_EQ(placementSummary("p1 ", snapshot.placements), nullptr);
}

// Each case supplies the raw bytes of the lifetime field, whose tag is 0x20 (field 4, varint), or
// nothing at all.
TEST_F(QORSDKV2ConfigMessagesTest, LifetimeIsAtLeastOneSecondAndNeverOverflows) {
    struct Case {
        Bytes ttlField;
        std::int64_t ttl;
        std::int64_t expiry;
    };
    // Absent, 0 and -1 all become 1 s. The largest value fits as a lifetime, but not once it is
    // multiplied by 1000. The last case is 2^60 s: the lifetime is kept exactly, while the product
    // overflows and the expiry saturates.
    const std::vector<Case> cases = {
        {{}, 1, kNow + 1000},
        {bytes({0x20, 0x00}), 1, kNow + 1000},
        {bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), 1, kNow + 1000},  // -1
        {bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max()},
        {bytes({0x20, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x10}), std::int64_t{1} << 60,
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        // Field 2 with the one-character version "v", placed before the field under test.
        Bytes answer = bytes({0x12, 0x01, 'v'});
        answer.insert(answer.end(), c.ttlField.begin(), c.ttlField.end());
        auto decoded = decodeConfigResponse(answer);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->snapshot.cacheTTLSeconds, c.ttl);
        EXPECT_EQ(decoded->snapshot.expiresAtMilliseconds, c.expiry);
    }
}

// Decoding succeeds in each of these cases, and only the acceptance rule tells them apart. The
// expected text is the service's message or, when that is empty, the general one.
TEST_F(QORSDKV2ConfigMessagesTest, AcceptanceRule) {
    struct Case {
        const char* name;
        Bytes answer;
        bool accepted;
        std::string debug;
    };
    // The same tag means different things at each level. Inside the meta (0x0A) 0x20 is the error
    // code, 0x2A the message and 0x30 the retryable flag; outside it 0x20 is the lifetime and 0x30
    // the refusal. The "no version" case therefore holds just a lifetime of 5 s.
    const std::vector<Case> cases = {
        {"version, no error", bytes({0x12, 0x01, 'v'}), true, ""},
        {"refused with a message", bytes({0x0A, 0x04, 0x2A, 0x02, 'n', 'o', 0x12, 0x01, 'v', 0x30, 0x01}), false, "no"},
        {"refused with any nonzero flag", bytes({0x12, 0x01, 'v', 0x30, 0x05}), false, "SDK V2 protocol failed"},
        {"no version", bytes({0x20, 0x05}), false, "SDK V2 protocol failed"},
        {"service error", bytes({0x0A, 0x07, 0x20, 0x09, 0x2A, 0x03, 'b', 'a', 'd', 0x12, 0x01, 'v'}), false, "bad"},
        // The meta's retryable flag is not consulted.
        {"retryable error", bytes({0x0A, 0x04, 0x20, 0x09, 0x30, 0x01, 0x12, 0x01, 'v'}), false,
         "SDK V2 protocol failed"},
    };
    for (const auto& c : cases) {
        auto decoded = decodeConfigResponse(c.answer);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(isAccepted(*decoded), c.accepted) << c.name;
        auto error = acceptanceError(*decoded, "sdkV2ConfigRefresh");
        // Ties the two functions together: an error exists exactly when the answer is not
        // accepted.
        EXPECT_EQ(error.has_value(), !c.accepted) << c.name;
        if (error) {
            EXPECT_EQ(error->debugDescription, c.debug) << c.name;
            EXPECT_EQ(error->context.operation, "sdkV2ConfigRefresh");
            EXPECT_EQ(error->code, QORErrorCode::invalidResponseFormat);
        }
    }
}

// The bytes that are not UTF-8 do no harm here, because a skipped field is passed over by its
// length and not read as text.
TEST_F(QORSDKV2ConfigMessagesTest, SummarySkipsUnusedFieldsWhateverTheirWireType) {
    // Fields 25, 26 and 27 with wire types 0, 1, 2 and 5, around a placement id.
    const Bytes summary = bytes({0xC8, 0x01, 0x07,                             // 25 varint
                                 0xD1, 0x01, 1,    2,    3,    4, 5, 6, 7, 8,  // 26 fixed64
                                 0x0A, 0x02, 'p',  '9',                        // 1
                                 0xDA, 0x01, 0x02, 0xFF, 0xFF,                 // 27 length-delimited, not UTF-8
                                 0xCD, 0x01, 1,    2,    3,    4});            // 25 fixed32
    auto decoded = QORSDKV2PlacementSummary::decode(summary);
    ASSERT_TRUE(decoded) << decoded.error().description();
    QORSDKV2PlacementSummary expected;
    expected.placementId = "p9";
    // Comparing the whole summary shows that nothing from the skipped fields reached another
    // member, and that the id between them was still read.
    EXPECT_EQ(*decoded, expected);
}

// The placement (0x2A) is 3 bytes long and holds an id of the single byte 0xC0, which cannot occur
// in UTF-8. The valid version before it does not save the answer.
TEST_F(QORSDKV2ConfigMessagesTest, MalformedSummaryFailsTheWholeAnswer) {
    // A summary whose string is not UTF-8; the error is the first problem, unchanged.
    auto decoded = decodeConfigResponse(bytes({0x12, 0x01, 'v', 0x2A, 0x03, 0x0A, 0x01, 0xC0}));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), QORProtoWireError::invalidUTF8());
}

// Protobuf messages encoded apart can be joined end to end, which is what makes this test
// possible: a cut between two fields is a shorter valid answer, and a cut anywhere else must fail.
TEST_F(QORSDKV2ConfigMessagesTest, EveryTruncationOfAnAnswerIsAWireError) {
    QOR_REQUIRE_PROTOC();
    // Top-level fields encoded one by one, so where each ends is known without our own reader.
    std::vector<Bytes> fields = {
        sdkv2test::encodeAs("ConfigResponse", R"(meta { request_id: "r" error_code: 0 message: "m" })"),
        sdkv2test::encodeAs("ConfigResponse", R"(version: "v1")"),
        sdkv2test::encodeAs("ConfigResponse", R"(cache_ttl_seconds: 300)"),
        sdkv2test::encodeAs("ConfigResponse",
                            R"(placements { placement_id: "p" template_styles: [1, 2] mime_types: "image/jpeg" })"),
    };
    Bytes answer;
    // Starts with 0 because empty input decodes too, to an answer with no fields.
    std::set<std::size_t> boundaries = {0};
    for (const auto& field : fields) {
        answer.insert(answer.end(), field.begin(), field.end());
        boundaries.insert(answer.size());
    }
    // The last cut equals the full size, so the complete answer is tested as well.
    for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
        auto decoded = decodeConfigResponse(std::span<const std::uint8_t>(answer.data(), cut));
        if (boundaries.contains(cut)) {
            EXPECT_TRUE(decoded) << cut;
        } else {
            ASSERT_FALSE(decoded) << cut;
            // A cut inside a nested message gives the same error, because the length announced by
            // the outer field already runs past the end.
            EXPECT_EQ(decoded.error(), QORProtoWireError::truncated()) << cut;
        }
    }
}

}  // namespace
}  // namespace qor
