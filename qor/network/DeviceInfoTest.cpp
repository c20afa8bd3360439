/*
 * Pins the JSON form of the device block: which keys are written, which the decoder demands, and
 * that streamed text equals the tree's text. The key list is spelled out here instead of being
 * taken from the coding table, so a key dropped or renamed there fails a test. The decoding tests
 * start from an empty block's JSON and alter a few keys at a time. The last test depends on the
 * order of its writes, because writeJson shares kept text between calls.
 */
#include "qor/network/DeviceInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qor/platform/json/JsonTextWriter.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {
namespace {

using platform::JsonValue;

// Tests sort this list or search it, so its order carries no meaning. The exact spellings do, such
// as "androidId_md5" beside "mac_md5".
const std::vector<std::string> kRequiredKeys = {"mac",
                                                "mac_md5",
                                                "android_id",
                                                "androidId_md5",
                                                "oaid",
                                                "oaid_md5",
                                                "imsi",
                                                "idfa",
                                                "idfa_md5",
                                                "openudid",
                                                "idfv",
                                                "imei",
                                                "imei_md5",
                                                "caid",
                                                "caidVersion",
                                                "aaid",
                                                "screenOrientation",
                                                "screenDensity",
                                                "screenHeight",
                                                "screenWidth",
                                                "appstoreVersion",
                                                "ost",
                                                "osv",
                                                "device_type",
                                                "user_agent",
                                                "ppi",
                                                "make",
                                                "model",
                                                "brand",
                                                "startup_time",
                                                "mb_time",
                                                "mem_total",
                                                "disk_total",
                                                "country_code",
                                                "local_tz_name",
                                                "language",
                                                "phone_name",
                                                "cpuNum",
                                                "paid"};

// The pointer from ifObject is used untested, so the value must be an object, as toJson's results
// are.
std::vector<std::string> keysOf(const JsonValue& json) { return json.ifObject()->keys(); }

TEST(DeviceInfoTest, AnEmptyRecordWritesExactlyTheThirtyNineRequiredKeys) {
    const JsonValue json = DeviceInfo{}.toJson();
    auto keys = keysOf(json);
    auto expected = kRequiredKeys;
    // Sorting both sides fixes the set of keys and leaves their written order free; an extra key
    // fails as surely as a missing one.
    std::sort(keys.begin(), keys.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    // Zeros must be written as numbers, not dropped as empty. The density is a double, so it is
    // tested just for being a number.
    EXPECT_TRUE(json["screenDensity"].isNumber());
    EXPECT_TRUE(json["mem_total"].isInteger());
}

// One row of the parameterised test: `fill` changes an empty block, and `extraKeys` lists what
// must then appear beyond the required keys.
struct HashCase {
    const char* name;
    // A plain function pointer, so the lambdas in the rows cannot capture anything.
    void (*fill)(DeviceInfo&);
    std::vector<std::string> extraKeys;
    // No value means the algorithm's text is not compared. That differs from "", which demands
    // that an empty algorithm is really written.
    std::optional<std::string> algorithm;
};

class DeviceInfoHashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(DeviceInfoHashTest, HashKeysAndTheAlgorithmTravelTogether) {
    DeviceInfo info;
    GetParam().fill(info);
    const JsonValue json = info.toJson();
    std::vector<std::string> extra;
    for (const auto& key : keysOf(json)) {
        // Leaves what the filled members added: for onlyCaidHash, 41 keys less the 39 required
        // ones give "caid_hash" and "hash_algorithm".
        if (std::find(kRequiredKeys.begin(), kRequiredKeys.end(), key) == kRequiredKeys.end()) extra.push_back(key);
    }
    // The laterTextsAndSignals row names "wifi_identifier" before "runtime_signals", so both sides
    // are sorted before they are compared.
    std::sort(extra.begin(), extra.end());
    auto expected = GetParam().extraKeys;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(extra, expected);
    if (GetParam().algorithm) {
        EXPECT_EQ(json["hash_algorithm"], JsonValue(*GetParam().algorithm));
    }
}

// The closing lambda turns each row's name into the test's suffix. GoogleTest needs these to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceInfoHashTest,
    ::testing::Values(
        HashCase{"algorithmWithoutHashes", [](DeviceInfo& d) { d.hashAlgorithm = "MD5"; }, {}, std::nullopt},
        HashCase{"onlyCaidHash",
                 [](DeviceInfo& d) {
                     // The caid hash is the last one anyHash looks at, so this row also shows that
                     // the search reaches the end of its list.
                     d.caidHash = "c";
                     d.hashAlgorithm = "SHA256";
                 },
                 {"caid_hash", "hash_algorithm"},
                 "SHA256"},
        HashCase{
            "hashWithEmptyAlgorithm", [](DeviceInfo& d) { d.idfaHash = "h"; }, {"idfa_hash", "hash_algorithm"}, ""},
        HashCase{"laterTextsAndSignals",
                 [](DeviceInfo& d) {
                     d.iccid = "i";
                     d.wifiIdentifier = "w";
                     d.runtimeSignals = {{"a", "1"}};
                 },
                 {"iccid", "wifi_identifier", "runtime_signals"},
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceInfoTest, DecodingRequiresTheFirstThirtyNineKeysWithTheirTypes) {
    const JsonValue base = DeviceInfo{}.toJson();
    for (const auto& key : kRequiredKeys) {
        // Each round alters its own copies of the base, so one key at a time is wrong. Absence and
        // null are tried apart because the optional keys accept both.
        JsonValue missing = base;
        missing.ifObject()->erase(key);
        EXPECT_FALSE(DeviceInfo::fromJson(missing).has_value()) << key;
        JsonValue null = base;
        null.set(key, nullptr);
        EXPECT_FALSE(DeviceInfo::fromJson(null).has_value()) << key;
    }
    JsonValue cpuAsNumber = base;
    // The count is a text member, so the number 8 is refused; the density below is the reverse
    // case. Neither is converted.
    cpuAsNumber.set("cpuNum", 8);
    EXPECT_FALSE(DeviceInfo::fromJson(cpuAsNumber).has_value());
    JsonValue densityAsText = base;
    densityAsText.set("screenDensity", "2.0");
    EXPECT_FALSE(DeviceInfo::fromJson(densityAsText).has_value());

    // A snake-case spelling of the Android id MD5 key is not that key.
    JsonValue snake = base;
    snake.ifObject()->erase("androidId_md5");
    snake.set("android_id_md5", "x");
    const auto decoded = DeviceInfo::fromJson(snake);
    // Must stop the test here, since calling error() on an expected that holds a value is
    // undefined behaviour.
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), (JsonDecodingError{"androidId_md5", "missing"}));
}

TEST(DeviceInfoTest, TheLaterKeysAreOptionalButTyped) {
    JsonValue json = DeviceInfo{}.toJson();
    const auto empty = DeviceInfo::fromJson(json);
    ASSERT_TRUE(empty.has_value());
    // The empty block's JSON has none of the later keys, so this shows that their absence gives
    // the default members.
    EXPECT_EQ(*empty, DeviceInfo{});

    // Null, the empty text and a filled map must all be accepted for later keys within one object.
    json.set("iccid", nullptr);
    json.set("meid", "");
    json.set("sensor_signals", platform::JsonObject{{"g", "1"}});
    const auto decoded = DeviceInfo::fromJson(json);
    // The streamed message is evaluated only when the assertion fails, so error() is not reached
    // on a decoded block.
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description();
    EXPECT_EQ(decoded->sensorSignals, (std::map<std::string, std::string>{{"g", "1"}}));

    // The type rule reaches into the map: its entry 1 is a number where a text is required.
    json.set("runtime_signals", platform::JsonObject{{"n", 1}});
    EXPECT_FALSE(DeviceInfo::fromJson(json).has_value());
    // Made acceptable again first; otherwise the bad map would still fail the decoding and the
    // hash's own type would go untested.
    json.set("runtime_signals", nullptr);
    json.set("imei_hash", 5);
    EXPECT_FALSE(DeviceInfo::fromJson(json).has_value());
}

TEST(DeviceInfoTest, ARecordRoundTripsExceptAnAlgorithmWithoutHashes) {
    DeviceInfo info;
    info.idfa = "IDFA";
    info.screenDensity = 3.0;
    // Above 4,294,967,295, so a step that narrowed the value to 32 bits would show as a
    // difference.
    info.memTotal = 6'000'000'000;
    // Some hash is needed here, or "MD5" would not be written and the comparison with the original
    // would fail.
    info.oaidHash = "o";
    info.hashAlgorithm = "MD5";
    info.sensorSignals = {{"x", "y"}};
    // An expected equals a plain value only when it holds one that is equal, so a decoding error
    // fails this line too.
    EXPECT_EQ(DeviceInfo::fromJson(info.toJson()), info);

    DeviceInfo noHashes;
    noHashes.hashAlgorithm = "MD5";
    const auto decoded = DeviceInfo::fromJson(noHashes.toJson());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->hashAlgorithm, "");
}

// The block's text is kept from one write to the next. Each block here differs from the one written just before it
// in one member, or only in the writer's slash escaping, and must come out as its own tree writes it; a block that
// cannot be written fails the writer every time, however often it comes.
TEST(DeviceInfoTest, EachWriteGivesItsOwnBlocksText) {
    DeviceInfo base;
    // The slashes here and in the user agent make the two escaping modes give different texts.
    base.idfa = "IDFA/1";
    base.userAgent = "Mozilla/5.0 (\"quoted\")";
    // Positive zero, so that the change to -0.0 yields a block that == still calls equal to this
    // one.
    base.screenDensity = 0.0;
    base.memTotal = 6'000'000'000;
    base.runtimeSignals = {{"a", "1"}};
    struct Change {
        const char* name;
        void (*apply)(DeviceInfo&);
    };
    const Change changes[] = {
        {"nothing", [](DeviceInfo&) {}},
        {"a text", [](DeviceInfo& info) { info.idfa = "IDFA/2"; }},
        {"an emptied text", [](DeviceInfo& info) { info.idfa.clear(); }},
        {"an integer", [](DeviceInfo& info) { info.memTotal += 1; }},
        {"the density's sign only", [](DeviceInfo& info) { info.screenDensity = -0.0; }},
        {"a density", [](DeviceInfo& info) { info.screenDensity = 3.0; }},
        {"a hash, which brings the algorithm", [](DeviceInfo& info) { info.oaidHash = "h"; }},
        {"a signal's value", [](DeviceInfo& info) { info.runtimeSignals["a"] = "2"; }},
        {"another signal", [](DeviceInfo& info) { info.sensorSignals["g"] = "0"; }},
    };
    // A fresh writer each time leaves the kept text as the state carried between writes. The
    // leading 1 puts the block second in an array, so its comma is tested as well.
    const auto writeOnce = [](const DeviceInfo& info, bool escapeSlashes) {
        platform::JsonTextWriter out(escapeSlashes);
        out.beginArray();
        out.value(1);
        info.writeJson(out);
        out.endArray();
        return out.finish();
    };
    for (const Change& change : changes) {
        DeviceInfo changed = base;
        change.apply(changed);
        // Each step changes the block or the escaping, not both, and the walk ends where it began,
        // so stale text would show in either direction. With the "nothing" change the first two
        // writes are identical, as are the last write of one change and the first of the next.
        for (const auto& [info, escapeSlashes] :
             {std::pair{base, false}, std::pair{changed, false}, std::pair{changed, true}, std::pair{base, true},
              std::pair{base, false}}) {
            // The tree is encoded without the kept text, which makes it an independent reference.
            const auto tree = info.toJson().write({.escapeSlashes = escapeSlashes});
            ASSERT_TRUE(tree.has_value());
            EXPECT_EQ(writeOnce(info, escapeSlashes), "[1," + *tree + "]")
                << change.name << ", escapeSlashes " << escapeSlashes;
        }
    }
    DeviceInfo unwritable = base;
    // JSON has no form for NaN, so the writer must fail.
    unwritable.screenDensity = std::numeric_limits<double>::quiet_NaN();
    // The second round tries the failing block straight after a good write, and each good write
    // follows a failure, so neither outcome may leak into the other.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(writeOnce(unwritable, false).has_value());
        EXPECT_EQ(writeOnce(base, false), "[1," + *base.toJson().write() + "]");
    }
}

}  // namespace
}  // namespace qor
