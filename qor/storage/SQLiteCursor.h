// Internal: a fixed list of rows from a table store query.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qor/storage/SQLiteRow.h"

namespace qor {

// A fixed list of rows returned by a projection or a statement query.
class SQLiteCursor {
public:
    explicit SQLiteCursor(std::vector<SQLiteRow> rows = {}) : rows_(std::move(rows)) {}

    std::int64_t getCount() const { return static_cast<std::int64_t>(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    const std::vector<SQLiteRow>& allRows() const { return rows_; }
    std::optional<SQLiteRow> firstRow() const {
        if (rows_.empty()) return std::nullopt;
        return rows_.front();
    }

private:
    std::vector<SQLiteRow> rows_;
};

}  // namespace qor
