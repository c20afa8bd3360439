// Internal: statement texts for the table store's entity types.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qor/storage/BindSQL.h"
#include "qor/storage/QORSQLiteEntity.h"
#include "qor/storage/SQLiteRow.h"

namespace qor {

// Statement texts for the table store's entity types. The texts are only ever logged (see SQLExecuteManager and
// DBLog): nothing runs them. Inputs are inserted as given, without validation or quoting.
class SQLBuilder {
public:
    // Nothing to construct: the functions are static and keep no state between calls.
    SQLBuilder() = delete;

    // The name comes from the type alone, so no record is needed.
    template <QORSQLiteEntity T>
    static std::string getTableName() {
        return T::dbTableName();
    }

    // "CREATE TABLE IF NOT EXISTS t(key INTEGER PRIMARY KEY AUTOINCREMENT,name type,...)", columns in the given order.
    static std::string getCreateTableSQL(std::string_view tableName, std::string_view primaryKey,
                                         const std::vector<std::pair<std::string, std::string>>& columns);
    // Here the table name stands inside single quotes, as a value to compare with and not as an
    // identifier.
    static std::string getCheckTableExistSQL(std::string_view tableName);
    static std::string getTableAllColumnSQL(std::string_view tableName);
    // " DEFAULT value" only for a present, non-empty default.
    static std::string getAlterTableSQL(std::string_view tableName, std::string_view columnName,
                                        std::string_view columnType, const std::optional<std::string>& defaultValue);

    // Takes no arguments, so the result is a plain string and not a BindSQL.
    template <QORSQLiteEntity T>
    static std::string getQuerySQL() {
        return selectAll(T::dbTableName());
    }
    // ORDER BY is written even for an empty order. orderBy may carry a direction, as in "stars
    // desc".
    template <QORSQLiteEntity T>
    static std::string getQuerySQLByOrder(std::string_view orderBy) {
        return selectAll(T::dbTableName()) + " ORDER BY " + std::string(orderBy);
    }
    // The key is bound and does not enter the text: key 7 on table notes with key column nid gives
    // "SELECT * FROM notes WHERE nid = ?" and the argument "7".
    template <QORSQLiteEntity T>
    static std::shared_ptr<BindSQL> getQuerySQLById(std::string_view key) {
        return std::make_shared<BindSQL>(selectAll(T::dbTableName()) + " WHERE " + T::dbPrimaryKeyColumn() + " = ?",
                                         arguments(std::vector<std::string>{std::string(key)}));
    }
    // WHERE is written whatever the clause holds, while getTotalSQL and the paged form leave it
    // out for an empty clause. The number of whereArgs is not checked against the placeholders.
    template <QORSQLiteEntity T>
    static std::shared_ptr<BindSQL> getQuerySQL(std::string_view whereClause, const SQLWhereArgs& whereArgs) {
        return std::make_shared<BindSQL>(selectAll(T::dbTableName()) + " WHERE " + std::string(whereClause),
                                         arguments(whereArgs));
    }
    // orderBy goes into the text after the clause and takes no arguments, so whereArgs belong to
    // the clause alone.
    template <QORSQLiteEntity T>
    static std::shared_ptr<BindSQL> getQuerySQLByOrder(std::string_view whereClause, const SQLWhereArgs& whereArgs,
                                                       std::string_view orderBy) {
        return std::make_shared<BindSQL>(
            selectAll(T::dbTableName()) + " WHERE " + std::string(whereClause) + " ORDER BY " + std::string(orderBy),
            arguments(whereArgs));
    }
    // Names the count TOTALCOUNT. A missing or empty clause counts the whole table, and whereArgs
    // are kept in the BindSQL even then.
    template <QORSQLiteEntity T>
    static std::shared_ptr<BindSQL> getTotalSQL(const std::optional<std::string>& whereClause,
                                                const SQLWhereArgs& whereArgs) {
        return totalSQL(T::dbTableName(), whereClause, whereArgs);
    }
    // Page `page` (from 1) of `pageSize` rows: "... LIMIT ? OFFSET ? * ? " with pageSize, max(page - 1, 0), pageSize.
    template <QORSQLiteEntity T>
    static std::shared_ptr<BindSQL> getQueryPageSQL(std::int64_t page, std::int64_t pageSize) {
        // Without a clause the three page values are the whole argument list.
        return pageSQL(T::dbTableName(), std::nullopt, std::nullopt, page, pageSize);
    }
    // The clause's arguments come before the page values: "a = ?" with x, page 2 of 10, binds x,
    // 10, 1, 10.
    template <QORSQLiteEntity T>
    static std::shared_ptr<BindSQL> getQueryPageSQL(const std::optional<std::string>& whereClause,
                                                    const SQLWhereArgs& whereArgs, std::int64_t page,
                                                    std::int64_t pageSize) {
        return pageSQL(T::dbTableName(), whereClause, whereArgs, page, pageSize);
    }

private:
    // The private helpers take the table name as text, which keeps their bodies out of the
    // templates.
    static std::string selectAll(std::string_view table);
    // Turns each string into a JSON text; an absent list stays absent and does not become an empty
    // one.
    static BindSQL::Arguments arguments(const SQLWhereArgs& args);
    static std::shared_ptr<BindSQL> totalSQL(std::string_view table, const std::optional<std::string>& whereClause,
                                             const SQLWhereArgs& whereArgs);
    static std::shared_ptr<BindSQL> pageSQL(std::string_view table, const std::optional<std::string>& whereClause,
                                            const SQLWhereArgs& whereArgs, std::int64_t page, std::int64_t pageSize);
};

}  // namespace qor
