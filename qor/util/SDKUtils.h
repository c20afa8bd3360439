// Internal: bundle facts, deep-link helpers and fixed Android answers for hosts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/Bytes.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

// Facts about the host app's bundle, deep-link helpers, loose integer reading and a few Android questions
// answered with fixed values, for hosts written against the Android-style API.
class SDKUtils {
public:
    SDKUtils() = delete;

    // The information-dictionary entry "APPKey": a text as it is, a number as its decimal text; otherwise empty.
    static std::string getAppKey(IgnoredContext context);
    static std::optional<std::string> getPackageName(IgnoredContext context);
    // The "CFBundleShortVersionString" text.
    static std::optional<std::string> getVersionCode(IgnoredContext context);

    // True only for a non-blank name equal, exactly and untrimmed, to the app's own bundle identifier.
    static bool checkApkExist(IgnoredContext context, const std::optional<std::string>& packageName);
    static bool isInstallApp(IgnoredContext context, const std::optional<std::string>& packageName) {
        return checkApkExist(context, packageName);
    }
    // The entries of a comma-separated list (each trimmed) that are the app's bundle identifier, joined by ",".
    static std::string packageProcessor(IgnoredContext context, const std::optional<std::string>& packages);

    static std::optional<std::string> getApkPackageName(IgnoredContext, const std::optional<std::string>&) {
        return std::nullopt;
    }
    static std::string getRunningActivityName(IgnoredContext) { return {}; }
    static bool isCurProcess(IgnoredContext) { return true; }
    template <class Error>
    static std::int64_t getLineNumber(const Error&) {
        return -1;
    }
    template <class Error>
    static std::string fun(const Error&) {
        return {};
    }

    // Whether some app can open the URL, asked on the main thread; false when the text is absent or not a URL.
    static bool isCanOpenDeeplink(IgnoredContext context, const std::optional<std::string>& url);
    // Hands the open to the main thread and returns true without waiting for its outcome; false when the text is
    // absent, not a URL, or a link the SDK never opens (isOpenableDeepLink). The parameters are not used.
    static bool openDeepLink(IgnoredContext context, const std::optional<std::string>& url);
    static bool openDeepLink(IgnoredContext context, const std::optional<std::string>& url,
                             const std::optional<platform::JsonObject>& params);

    // Dotted-decimal text of a 32-bit address whose first octet is the least significant byte (only the low 32
    // bits of the argument count).
    static std::string intIP2StringIP(std::int64_t ip);

    // The value read as a signed decimal integer ("+7", " 42 "), else 0. Null stands for an absent value; a
    // floating-point number reads as its description ("3.0"), so it is never an integer.
    static std::int64_t checkInt(const platform::JsonValue& value);
    static std::int64_t checkLong(const platform::JsonValue& value) { return checkInt(value); }
    // As checkInt, but 1 instead of 0 when the value is absent, blank or not an integer.
    static std::int64_t checkCoopId(const platform::JsonValue& value);

    static platform::Bytes getBytes(const std::optional<platform::Bytes>& data);

    // 32 lower-case hex digits of the MD5 of the text's UTF-8 bytes.
    static std::string getMD5(std::string_view text);
    static std::string getMD5Str(std::string_view text) { return getMD5(text); }
};

}  // namespace qor
