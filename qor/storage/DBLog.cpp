/*
 * Turns database messages, errors and SQL statements into text and posts them to the shared logger
 * at debug level. A process-wide switch, on at start, is checked before any text is built, so
 * calls cost little while it is off. The rendering helpers ignore the switch and can be used
 * alone: debugSql() relies on renderArguments(), which passes each non-null value to debugText().
 */
#include "qor/storage/DBLog.h"

#include <atomic>
#include <cstdio>

#include "qor/diagnostics/QORError.h"
#include "qor/diagnostics/QORLogger.h"
#include "qor/storage/SQLiteRow.h"

namespace qor {

namespace {

std::atomic<bool>& debugSwitch() {
    static std::atomic<bool> enabled{true};
    return enabled;
}

void post(std::string message) {
    QORLogger::shared().log(QORLogLevel::debug, std::move(message), QORErrorModule::sdk, std::string("db"));
}

}  // namespace

// Relaxed order is enough because the flag guards no other data; another thread may just see a
// change slightly late.
bool DBLog::isDebug() { return debugSwitch().load(std::memory_order_relaxed); }

void DBLog::debugEnable(bool enabled) { debugSwitch().store(enabled, std::memory_order_relaxed); }

void DBLog::debug(const platform::JsonValue& message) {
    if (!isDebug()) return;
    post(sqliteValueText(message));
}

void DBLog::debug(std::string_view message, const QORError& error) {
    if (!isDebug()) return;
    std::string text(message);
    text += ' ';
    text += error.userDescription;
    post(std::move(text));
}

void DBLog::debug(std::string_view message, const std::exception& error) {
    if (!isDebug()) return;
    std::string text(message);
    text += ' ';
    text += error.what();
    post(std::move(text));
}

// With the arguments "a" and null, the text ends in ,PARAMS:[Optional("a"), nil]}.
void DBLog::debugSql(std::string_view sql, const std::optional<std::vector<platform::JsonValue>>& args) {
    if (!isDebug()) return;
    std::string text = "{SQL:";
    text += sql;
    text += ",PARAMS:";
    text += renderArguments(args);
    text += '}';
    post(std::move(text));
}

// An absent list and an empty one both give "[]".
std::string DBLog::renderArguments(const std::optional<std::vector<platform::JsonValue>>& args) {
    std::string out = "[";
    if (args) {
        bool first = true;
        for (const platform::JsonValue& arg : *args) {
            if (!first) out += ", ";
            first = false;
            if (arg.isNull()) {
                out += "nil";
            } else {
                out += "Optional(";
                out += debugText(arg);
                out += ')';
            }
        }
    }
    out += ']';
    return out;
}

// Strings are quoted and escaped, so the text "nil" cannot be mistaken for a null argument; other
// values go through sqliteValueText() unquoted.
std::string DBLog::debugText(const platform::JsonValue& value) {
    const std::string* text = value.ifString();
    if (text == nullptr) return sqliteValueText(value);
    std::string out = "\"";
    for (char c : *text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                // Without the cast, bytes of 0x80 and above would be negative where char is signed
                // and would count as control characters; with it, UTF-8 text passes unchanged.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%X}",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace qor
