/*
 * Writes statements to the debug log and answers with fixed results, -1 for insert and an empty
 * cursor for query. dropTable goes on to the store, and successTransaction logs only while the
 * store is alive.
 */
#include "qor/storage/SQLExecuteManager.h"

#include "qor/storage/DBLog.h"
#include "qor/storage/SQLiteDB.h"

namespace qor {

void SQLExecuteManager::successTransaction() {
    if (db_.lock()) DBLog::debug("transaction success");
}

void SQLExecuteManager::execSQL(std::string_view sql) {
    // Tested first so that no JSON value is built while debug logging is off.
    if (DBLog::isDebug()) DBLog::debug(platform::JsonValue(sql));
}

std::int64_t SQLExecuteManager::insert(const BindSQL& statement) {
    DBLog::debugSql(statement.getSql(), statement.getBindArgs());
    return -1;
}

void SQLExecuteManager::remove(const BindSQL& statement) {
    DBLog::debugSql(statement.getSql(), statement.getBindArgs());
}

void SQLExecuteManager::update(const BindSQL& statement) {
    DBLog::debugSql(statement.getSql(), statement.getBindArgs());
}

void SQLExecuteManager::updateOrDelete(std::string_view sql, const BindSQL::Arguments& args) {
    DBLog::debugSql(sql, args);
}

void SQLExecuteManager::dropTable(std::string_view tableName) {
    // The locked pointer keeps the store alive until its dropTable returns.
    if (auto db = db_.lock()) db->dropTable(tableName);
}

std::shared_ptr<SQLiteCursor> SQLExecuteManager::query(std::string_view sql, const BindSQL::Arguments& args) {
    DBLog::debugSql(sql, args);
    return std::make_shared<SQLiteCursor>();
}

}  // namespace qor
