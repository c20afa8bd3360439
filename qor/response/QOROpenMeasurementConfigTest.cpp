/*
 * Tests the limits of the measurement config and its resources, the JSON round trip, and the URL
 * check that resources depend on. Most limits are tested in pairs, the last accepted size beside
 * the first rejected one. The URL check runs from a table in which each row becomes its own test.
 */
#include "qor/response/QOROpenMeasurementConfig.h"

#include <gtest/gtest.h>

#include "qor/network/SafeHTTPSURL.h"
#include "qor/platform/json/JsonValue.h"

namespace qor {
namespace {

const char* kScript = "https://verify.example.com/omid.js";

// Dereferences the result without checking it, so kScript has to remain a URL that isSafeHTTPSURL
// accepts; otherwise the tests that use this helper have undefined behavior.
QOROpenMeasurementVerificationResource resource(bool browserOptional = false) {
    return *QOROpenMeasurementVerificationResource::make(std::nullopt, kScript, std::nullopt, browserOptional);
}

TEST(QOROpenMeasurementConfigTest, ConfigurationLimits) {
    EXPECT_TRUE(QOROpenMeasurementConfig::make(std::string(32, '1'), {resource()}).has_value());
    EXPECT_FALSE(QOROpenMeasurementConfig::make(std::string(33, '1'), {resource()}).has_value());
    // Trims to an empty version, so it fails although it has two characters.
    EXPECT_FALSE(QOROpenMeasurementConfig::make("  ", {resource()}).has_value());
    EXPECT_FALSE(QOROpenMeasurementConfig::make("1.4", {}).has_value());
    // The count-and-value constructor repeats one resource 16 times; the copies are accepted, so
    // the limit is on the number of entries, not on distinct ones.
    EXPECT_TRUE(QOROpenMeasurementConfig::make("1.4", std::vector(16, resource())).has_value());
    EXPECT_FALSE(QOROpenMeasurementConfig::make("1.4", std::vector(17, resource())).has_value());
    EXPECT_FALSE(QOROpenMeasurementConfig::make("1.4", {resource(true)})->requiresMeasurement());
}

TEST(QOROpenMeasurementConfigTest, ResourceLimits) {
    // A blank vendor key is no error: it becomes nullopt, while " p " is stored as "p".
    const auto blankVendor = QOROpenMeasurementVerificationResource::make("  ", kScript, " p ", true);
    ASSERT_TRUE(blankVendor.has_value());
    EXPECT_EQ(blankVendor->vendorKey, std::nullopt);
    EXPECT_EQ(blankVendor->verificationParameters, "p");
    // From here each call breaks one rule and keeps the rest valid: one character too many in the
    // key, one byte too many in the parameters, then plain http, user info before the host, and an
    // empty fragment.
    EXPECT_FALSE(QOROpenMeasurementVerificationResource::make(std::string(129, 'v'), kScript, {}, false));
    EXPECT_FALSE(QOROpenMeasurementVerificationResource::make({}, kScript, std::string(8193, 'p'), false));
    EXPECT_FALSE(QOROpenMeasurementVerificationResource::make({}, "http://verify.example.com/a.js", {}, false));
    EXPECT_FALSE(QOROpenMeasurementVerificationResource::make({}, "https://u@verify.example.com/a.js", {}, false));
    EXPECT_FALSE(QOROpenMeasurementVerificationResource::make({}, "https://verify.example.com/a.js#", {}, false));
}

TEST(QOROpenMeasurementConfigTest, JsonRoundTripAndMissingBrowserOptional) {
    // Leaves out vendorKey, verificationParameters and browserOptional, so it also shows that a
    // resource needs only its script URL.
    const auto value = platform::JsonValue::parse(
        R"({"omidApiVersion":"1.4","resources":[{"javascriptResourceUrl":"https://verify.example.com/omid.js"}]})");
    const auto config = QOROpenMeasurementConfig::fromJson(*value);
    // ASSERT ends the test here on failure, before the lines below dereference an empty result.
    ASSERT_TRUE(config.has_value()) << config.error().description();
    EXPECT_FALSE(config->resources[0].browserOptional);
    // Comparing an expected with a plain value is true only if it holds a value and that value is
    // equal, so a failed second read fails the test as well.
    EXPECT_EQ(QOROpenMeasurementConfig::fromJson(config->toJson()), *config);
}

struct HostCase {
    const char* url;
    bool safe;
};

class SafeHTTPSURLTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(SafeHTTPSURLTest, ClassifiesHosts) {
    // The URL is streamed into the message so that a failure names its row.
    EXPECT_EQ(isSafeHTTPSURL(GetParam().url), GetParam().safe) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SafeHTTPSURLTest,
    ::testing::Values(HostCase{"https://10.1.2.3/a", false}, HostCase{"https://172.20.0.1/a", false},
                      HostCase{"https://192.168.1.1/a", false}, HostCase{"https://100.100.0.1/a", false},
                      HostCase{"https://169.254.1.1/a", false}, HostCase{"https://198.18.5.5/a", false},
                      HostCase{"https://192.0.2.7/a", false}, HostCase{"https://203.0.113.9/a", false},
                      HostCase{"https://224.0.0.1/a", false}, HostCase{"https://0.1.2.3/a", false},
                      HostCase{"https://localhost/a", false}, HostCase{"https://printer.local/a", false},
                      HostCase{"https://x.localhost/a", false}, HostCase{"https://[::1]/a", false},
                      HostCase{"https://999.1.1.1/a", false}, HostCase{"https://1.2.3/a", false},
                      HostCase{"https://1.2.3.4/a", true}, HostCase{"https://172.32.0.1/a", true},
                      HostCase{"https://100.128.0.1/a", true}, HostCase{"https://192.0.1.1/a", true},
                      HostCase{"https://1.2.3.x/a", true}, HostCase{"HTTPS://cdn.example.com/a", true},
                      HostCase{"HTTP://cdn.example.com/a", false}, HostCase{"", false},
                      HostCase{"https://cdn.example.com/a#", false},
                      // Numbers the transport reads in other forms, and fully qualified names.
                      HostCase{"https://0x7f.0.0.1/a", false}, HostCase{"https://0177.0.0.1/a", false},
                      HostCase{"https://0x7f000001/a", false}, HostCase{"https://0xa.1/a", false},
                      HostCase{"https://010.0.0.1/a", false},
                      // A public address too is accepted only as canonical dotted decimal.
                      HostCase{"https://0x08.0x08.0x08.0x08/a", false}, HostCase{"https://08.8.8.8/a", false},
                      HostCase{"https://134744072/a", false}, HostCase{"https://8.8.2056/a", false},
                      HostCase{"https://+8.8.8.8/a", false}, HostCase{"https://8.8.8.8./a", true},
                      HostCase{"https://localhost./a", false}, HostCase{"https://printer.local./a", false},
                      HostCase{"https://metadata.internal/a", false}, HostCase{"https://metadata.internal../a", false},
                      HostCase{"https://cdn.example.com./a", true}));

TEST(SafeHTTPSURLTest, LengthLimitCountsTrimmedBytes) {
    // The prefix is 24 bytes, so 4072 letters fill the URL to exactly 4096. The three spaces
    // around it bring the raw string to 4099 and it still passes; one more letter without spaces
    // fails.
    const std::string prefix = "https://cdn.example.com/";
    EXPECT_TRUE(isSafeHTTPSURL("  " + prefix + std::string(4096 - prefix.size(), 'a') + " "));
    EXPECT_FALSE(isSafeHTTPSURL(prefix + std::string(4097 - prefix.size(), 'a')));
}

}  // namespace
}  // namespace qor
