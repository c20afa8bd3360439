// Feeds arbitrary text to the utility decoders that take outside input: the CBC payload of the string store, the
// JSON coder and the loose integer reading. Checks that a payload only ever decrypts to UTF-8 text, that text
// encrypted under the same keys always comes back, and that integer reading agrees with a plain reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qor/base/JsonCoder.h"
#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/util/AESUtils.h"
#include "qor/util/SDKUtils.h"

using qor::fuzz::check;

namespace {

constexpr std::string_view kMaster = "ZUL_HARBOURING_QUILTS_VEX_1874_FLAMINGOS_DRIFTWOODS";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const auto plain = qor::AESUtils::decryptCBCPKCS7WithPrependedIV(input, "rotund_lamp", kMaster);
    if (plain) check(qor::platform::text::isValidUtf8(*plain));

    if (qor::platform::text::isValidUtf8(input)) {
        const auto payload = qor::AESUtils::encryptCBCPKCS7WithRandomIV(input, "rotund_lamp", kMaster);
        check(payload.has_value());
        check(qor::AESUtils::decryptCBCPKCS7WithPrependedIV(*payload, "rotund_lamp", kMaster) == input);
    }

    const auto decoded = qor::JsonCoder::decode<std::map<std::string, std::vector<std::optional<double>>>>(
        qor::platform::Bytes(input.begin(), input.end()));
    if (decoded) {
        const auto again = qor::JsonCoder::encode(*decoded);
        check(again.has_value());
        check(qor::JsonCoder::decode<std::map<std::string, std::vector<std::optional<double>>>>(*again) == *decoded);
    }

    const std::int64_t read = qor::SDKUtils::checkInt(qor::platform::JsonValue(input));
    const auto plainRead = qor::platform::text::parseInt64(qor::platform::text::trimmedView(input));
    check(read == plainRead.value_or(0));
    return 0;
}
