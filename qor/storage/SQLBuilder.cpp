/*
 * Joins table names, clauses and column definitions into statement texts, and pairs some of them
 * with bind arguments. The query templates of the class supply an entity's table name and end up
 * in selectAll, arguments, totalSQL or pageSQL here. Clauses go into the text as they are, while
 * argument values stay in a separate list, in the order of the question marks.
 */
#include "qor/storage/SQLBuilder.h"

namespace qor {

std::string SQLBuilder::getCreateTableSQL(std::string_view tableName, std::string_view primaryKey,
                                          const std::vector<std::pair<std::string, std::string>>& columns) {
    std::string sql = "CREATE TABLE IF NOT EXISTS ";
    sql += tableName;
    sql += '(';
    sql += primaryKey;
    sql += " INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const auto& [name, type] : columns) {
        sql += ',';
        sql += name;
        sql += ' ';
        sql += type;
    }
    sql += ')';
    return sql;
}

std::string SQLBuilder::getCheckTableExistSQL(std::string_view tableName) {
    return "SELECT COUNT(*) TOTALCOUNT FROM SQLITE_MASTER WHERE UPPER(TYPE) ='TABLE' AND NAME = '" +
           std::string(tableName) + "'";
}

// LIMIT 0 asks for the column headings without a row.
std::string SQLBuilder::getTableAllColumnSQL(std::string_view tableName) {
    return "SELECT * FROM " + std::string(tableName) + " LIMIT 0";
}

std::string SQLBuilder::getAlterTableSQL(std::string_view tableName, std::string_view columnName,
                                         std::string_view columnType, const std::optional<std::string>& defaultValue) {
    std::string sql = "ALTER TABLE " + std::string(tableName) + " ADD COLUMN " + std::string(columnName) + " " +
                      std::string(columnType);
    // The default goes in unquoted, so a text default has to bring its own quotes.
    if (defaultValue && !defaultValue->empty()) sql += " DEFAULT " + *defaultValue;
    return sql;
}

std::string SQLBuilder::selectAll(std::string_view table) { return "SELECT * FROM " + std::string(table); }

BindSQL::Arguments SQLBuilder::arguments(const SQLWhereArgs& args) {
    if (!args) return std::nullopt;
    std::vector<platform::JsonValue> out;
    out.reserve(args->size());
    for (const std::string& arg : *args) out.emplace_back(arg);
    return out;
}

std::shared_ptr<BindSQL> SQLBuilder::totalSQL(std::string_view table, const std::optional<std::string>& whereClause,
                                              const SQLWhereArgs& whereArgs) {
    std::string sql = "SELECT COUNT(*) TOTALCOUNT FROM " + std::string(table);
    // Only a clause of zero length is dropped; a single blank still gives WHERE. The arguments are
    // passed on either way.
    if (whereClause && !whereClause->empty()) sql += " WHERE " + *whereClause;
    return std::make_shared<BindSQL>(std::move(sql), arguments(whereArgs));
}

std::shared_ptr<BindSQL> SQLBuilder::pageSQL(std::string_view table, const std::optional<std::string>& whereClause,
                                             const SQLWhereArgs& whereArgs, std::int64_t page, std::int64_t pageSize) {
    std::string sql = selectAll(table);
    if (whereClause && !whereClause->empty()) sql += " WHERE " + *whereClause;
    // The page values follow the clause's arguments because placeholders are filled from left to
    // right. Page 3 of 20 rows binds 20, 2, 20: at most 20 rows from offset 2 * 20 = 40.
    sql += " LIMIT ? OFFSET ? * ? ";
    std::vector<platform::JsonValue> args;
    if (whereArgs) {
        for (const std::string& arg : *whereArgs) args.emplace_back(arg);
    }
    const std::string size = std::to_string(pageSize);
    args.emplace_back(size);
    // Subtracting only above 1 turns page 0 and negative pages into the first page, and keeps the
    // smallest 64-bit value from overflowing.
    args.emplace_back(std::to_string(page > 1 ? page - 1 : 0));
    args.emplace_back(size);
    return std::make_shared<BindSQL>(std::move(sql), std::move(args));
}

}  // namespace qor
