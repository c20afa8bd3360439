// Internal: the table store's debug log.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qor/platform/json/JsonValue.h"

namespace qor {

struct QORError;

// The table store's debug log: lines go to the SDK logger at level debug, module sdk, operation "db", and are
// written only when the logger's own debug switch and level let them through. With the switch here off, nothing
// is built or queued at all.
class DBLog {
public:
    DBLog() = delete;

    static bool isDebug();
    // On at start; meant to be set once, before use.
    static void debugEnable(bool enabled);

    // A text as it is, another value by its description, null as the empty text.
    static void debug(const platform::JsonValue& message);
    // message + " " + the error's user-facing text.
    static void debug(std::string_view message, const QORError& error);
    static void debug(std::string_view message, const std::exception& error);
    // "{SQL:" + sql + ",PARAMS:" + renderArguments(args) + "}"
    static void debugSql(std::string_view sql, const std::optional<std::vector<platform::JsonValue>>& args);

    // [Optional("a"), Optional(5), nil]: each present value as its debug text, null as nil; absent as [].
    static std::string renderArguments(const std::optional<std::vector<platform::JsonValue>>& args);
    // A text in double quotes with \" \\ \n \r \t (other controls as \u{X}); other values as their description.
    static std::string debugText(const platform::JsonValue& value);
};

}  // namespace qor
