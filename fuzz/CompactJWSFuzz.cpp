// Runs the AdAttributionKit token shape check on arbitrary text, on a clock standing where the seeds' timestamps
// are fresh: a token that passes has three non-empty base64url pieces within the size limits and a 64-byte
// signature, the record and its JSON form agree with the check, and no description ever shows the token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "qor/display/QORAdAttributionKitImpression.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/text/Base64.h"
#include "testing/ManualClockAt.h"

using qor::fuzz::check;

namespace {

bool isTokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qor::testkit::ManualClockAt clock;
    using qor::QORAdAttributionKitImpression;
    const std::string token(reinterpret_cast<const char*>(data), size);

    const bool shaped = QORAdAttributionKitImpression::hasCompactJWSShape(token);
    const auto made = QORAdAttributionKitImpression::make(token);
    check(made.has_value() == shaped);
    const auto decoded = QORAdAttributionKitImpression::fromJson(qor::platform::JsonObject{{"compactJWS", token}});
    check(decoded.has_value() == shaped);
    if (!shaped) {
        check(made.error() == qor::QORPrivacyAttributionError::invalidSignedPayload);
        return 0;
    }

    check(token.size() >= 64 && token.size() <= 16'384);
    for (char c : token) check(isTokenCharacter(c));
    const std::size_t first = token.find('.');
    const std::size_t second = token.find('.', first + 1);
    check(first != std::string::npos && second != std::string::npos &&
          token.find('.', second + 1) == std::string::npos);
    check(first > 0 && second > first + 1 && second + 1 < token.size());
    const auto signature = qor::platform::base64UrlDecode(std::string_view(token).substr(second + 1));
    check(signature && signature->size() == 64);

    check(*decoded == *made && made->compactJWS() == token);
    const auto again = QORAdAttributionKitImpression::fromJson(made->toJson());
    check(again && *again == *made);
    check(made->description().find(token) == std::string::npos);
    check(made->debugDescription().find(token.substr(second + 1)) == std::string::npos);
    return 0;
}
