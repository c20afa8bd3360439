// Internal: a statement text with its placeholder values.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qor/platform/json/JsonValue.h"

namespace qor {

// A statement text with the values for its "?" placeholders, in order (a null value stands for an absent one);
// no arguments when the statement has no placeholder.
class BindSQL {
public:
    using Arguments = std::optional<std::vector<platform::JsonValue>>;

    BindSQL() = default;
    explicit BindSQL(std::string sql, Arguments bindArgs = std::nullopt)
        : sql_(std::move(sql)), bindArgs_(std::move(bindArgs)) {}

    const std::string& getSql() const { return sql_; }
    void setSql(std::string sql) { sql_ = std::move(sql); }
    const Arguments& getBindArgs() const { return bindArgs_; }
    void setBindArgs(Arguments bindArgs) { bindArgs_ = std::move(bindArgs); }

private:
    std::string sql_;
    Arguments bindArgs_;
};

}  // namespace qor
