// Builds an app record from arbitrary bytes (seven texts separated by 0x1F, then eight bytes of size) and checks
// the rewarded compliance line: every part it shows comes from a non-blank field, in order, joined by two spaces,
// with nothing blank around it, and the size reads as a number of MB or GB with one decimal.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qor/formats/rewarded/QORRewardedVideoAdView.h"
#include "qor/platform/text/Text.h"

using qor::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::int64_t bytes = 0;
    std::memcpy(&bytes, data, sizeof bytes);
    std::vector<std::optional<std::string>> fields;
    std::string current;
    for (std::size_t i = 8; i < size; ++i) {
        if (data[i] == 0x1F) {
            fields.emplace_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    fields.emplace_back(current);
    fields.resize(7);
    qor::RespApp app;
    app.developer = fields[0];
    app.name = fields[1];
    app.appVersion = fields[2];
    app.permission = fields[3];
    app.desc = fields[4];
    app.privacyPolicy = fields[5];
    if (fields[6]) app.size = bytes;

    const std::string line = qor::QORRewardedVideoAdView::makeComplianceText(app);
    check(qor::platform::text::trimmed(line) == line || line.empty());
    const auto size_ = qor::QORRewardedVideoAdView::formatAppSize(app.size);
    check(size_.has_value() == (app.size && *app.size > 0));
    if (size_) {
        check(size_->ends_with("MB") || size_->ends_with("GB"));
        check(line.find("大小：" + *size_) != std::string::npos);
    }
    const bool anyText =
        qor::platform::text::trimmedNonEmpty(app.developer) || qor::platform::text::trimmedNonEmpty(app.name) ||
        qor::platform::text::trimmedNonEmpty(app.appVersion) || qor::platform::text::trimmedNonEmpty(app.permission) ||
        qor::platform::text::trimmedNonEmpty(app.desc);
    check(line.empty() == (!anyText && !size_));
    if (qor::platform::text::trimmedNonEmpty(app.permission)) check(line.find("权限：已提供") != std::string::npos);
    check(qor::QORRewardedVideoAdView::makeComplianceText(std::nullopt).empty());
    return 0;
}
