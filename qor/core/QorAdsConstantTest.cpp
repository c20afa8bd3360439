/*
 * Pins down constants that share a value and the order in which the bidding key and the service
 * addresses are resolved. The settings are driven through environment variables, so ScopedEnv
 * objects are stacked within a test and unwind in reverse, each putting back what it found. The
 * environment belongs to the whole process, so these tests must not run on parallel threads.
 */
#include "qor/core/QorAdsConstant.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "qor/base/QORConfiguration.h"
#include "qor/base/QORSettings.h"

namespace qor {
namespace {

// Sets or clears an environment variable for one test and restores it.
class ScopedEnv {
public:
    // The name is copied because getenv needs a terminated string and the destructor needs the
    // name again. A null value clears the variable.
    ScopedEnv(std::string_view name, const char* value) : name_(name) {
        // Copied before the change, since setenv may invalidate the pointer getenv gave.
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        if (value) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ~ScopedEnv() {
        // No previous value means the variable was unset, which is not the same as empty, so it is
        // removed again.
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> previous_;
};

TEST(QorAdsConstant, SharedValuesCannotBeToldApart) {
    EXPECT_EQ(QorAdsConstant::SDK_TAG_JZT, QorAdsConstant::SDK_TAG_JD);
    EXPECT_EQ(QorAdsConstant::REPORT_EVENT_PLAY_TIMEOUT, QorAdsConstant::REPORT_EVENT_TIMEOUT);
    EXPECT_EQ(QorAdsConstant::REPORT_EVENT_PLAY_TIMEOUT, 17);
    // Eight letters, a space and the number sign make 10.
    EXPECT_EQ(QorAdsConstant::CACHE_KEY_STRATEGY.size(), 10u);
    EXPECT_EQ(QorAdsConstant::CACHE_KEY_STRATEGY, "strategy #");
}

TEST(QorAdsConstant, BiddingKeyIsASettingWithABuiltInDefault) {
    // Cleared first, so a key set on the machine running the tests cannot pass for the built-in
    // one.
    ScopedEnv unset(QORSettings::kBiddingEncryptionKeyVariable, nullptr);
    const std::string builtIn = QorAdsConstant::BIDDING_ENCRYPTION_KEY();
    ASSERT_EQ(builtIn.size(), 16u);
    for (char c : builtIn) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << builtIn;

    {
        // A value of spaces only counts as not set. Leaving the block clears the variable again.
        ScopedEnv blank(QORSettings::kBiddingEncryptionKeyVariable, "   ");
        EXPECT_EQ(QorAdsConstant::BIDDING_ENCRYPTION_KEY(), builtIn);
    }
    ScopedEnv fromEnvironment(QORSettings::kBiddingEncryptionKeyVariable, "EnvironmentKey16");
    EXPECT_EQ(QorAdsConstant::BIDDING_ENCRYPTION_KEY(), "EnvironmentKey16");

    // A configuration's own key comes first; an empty one defers to the environment.
    QORConfiguration configuration;
    EXPECT_EQ(QorAdsConstant::BIDDING_ENCRYPTION_KEY(configuration), "EnvironmentKey16");
    configuration = QORConfiguration::Builder().biddingEncryptionKey("ConfiguredKey016").build();
    EXPECT_EQ(QorAdsConstant::BIDDING_ENCRYPTION_KEY(configuration), "ConfiguredKey016");
    // A configuration built from members must resolve its key just as one from the builder does.
    QORConfiguration::Members members;
    members.biddingEncryptionKey = "MemberwiseKey016";
    EXPECT_EQ(QORConfiguration(members).resolvedBiddingEncryptionKey(), "MemberwiseKey016");
}

TEST(QORSettings, ServiceAddressesComeFromTheEnvironmentWhenSet) {
    ScopedEnv api(QORSettings::kApiBaseURLVariable, nullptr);
    ScopedEnv report(QORSettings::kReportURLVariable, nullptr);
    const QOREnvironment builtIn = QOREnvironment::makeDefault();
    EXPECT_TRUE(builtIn.apiHost.starts_with("https://"));
    EXPECT_TRUE(builtIn.reportHost.ends_with("/stats/report"));

    // The spaces around the address are there to be trimmed; the expected value has none.
    ScopedEnv apiSet(QORSettings::kApiBaseURLVariable, " http://127.0.0.1:8080 ");
    ScopedEnv reportSet(QORSettings::kReportURLVariable, "http://127.0.0.1:8080/stats/report");
    EXPECT_EQ(QOREnvironment::makeDefault(),
              (QOREnvironment{"http://127.0.0.1:8080", "http://127.0.0.1:8080/stats/report"}));
    // The builder picks up the environment's address when none is given to it.
    EXPECT_EQ(QORConfiguration::Builder().build().environment.apiHost, "http://127.0.0.1:8080");
}

}  // namespace
}  // namespace qor
