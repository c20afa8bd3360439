/*
 * Checks how a document URL becomes an origin, using a table of URL texts and expected origins
 * that one loop parses and compares. The rows cover letter case, default and other ports, and the
 * inputs that give an opaque origin.
 */
#include "qor/platform/web/FrameInfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qor::platform::web {
namespace {

TEST(SecurityOriginTest, IsTheDocumentsSchemeHostAndPort) {
    struct Case {
        std::optional<std::string> url;
        SecurityOrigin origin;
    };
    const std::vector<Case> cases = {
        {"https://creative.qor.invalid/", {"https", "creative.qor.invalid", 0}},
        {"HTTPS://Creative.QOR.invalid:443/page?q=1", {"https", "creative.qor.invalid", 0}},
        {"https://a.example:8443/", {"https", "a.example", 8443}},
        {"http://a.example:80/", {"http", "a.example", 0}},
        {"http://a.example:443/", {"http", "a.example", 443}},
        // Without an http or https URL with a host, the origin is opaque and matches no creative's.
        {"about:blank", {}},
        {"data:text/html,x", {}},
        {"tbopen://a.example/x", {}},
        {"file:///tmp/ad.html", {}},
        {std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const std::optional<URL> url = c.url ? URL::parse(*c.url) : std::nullopt;
        // Without this check, a text that failed to parse would become nullopt and still match an
        // expected opaque origin. The message reads `*c.url` just on a mismatch, which a row
        // without text cannot produce.
        ASSERT_EQ(url.has_value(), c.url.has_value()) << *c.url;
        EXPECT_EQ(SecurityOrigin::of(url), c.origin) << c.url.value_or("(none)");
    }
    EXPECT_TRUE(SecurityOrigin::of(URL::parse("about:blank")).isOpaque());
}

}  // namespace
}  // namespace qor::platform::web
