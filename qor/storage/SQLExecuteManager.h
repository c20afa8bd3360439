// Internal: the statement face of a table store, which logs and runs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "qor/storage/BindSQL.h"
#include "qor/storage/SQLiteCursor.h"

namespace qor {

class SQLiteDB;

// The statement face of a table store: every statement is written to the debug log (DBLog) and nothing is run.
// Only dropTable changes the store. Holds its store weakly; once the store is gone, dropTable and
// successTransaction do nothing while the logging operations still log.
class SQLExecuteManager {
public:
    explicit SQLExecuteManager(std::weak_ptr<SQLiteDB> db) : db_(std::move(db)) {}

    void beginTransaction() {}
    void successTransaction();
    void endTransaction() {}

    // Logs the statement text alone.
    void execSQL(std::string_view sql);
    // Logs the statement with its arguments; always -1.
    std::int64_t insert(const BindSQL& statement);
    void remove(const BindSQL& statement);
    void update(const BindSQL& statement);
    void updateOrDelete(std::string_view sql, const BindSQL::Arguments& args);
    // Removes the table and its automatic key counter from the store.
    void dropTable(std::string_view tableName);
    // Logs the statement with its arguments; an empty cursor.
    std::shared_ptr<SQLiteCursor> query(std::string_view sql, const BindSQL::Arguments& args);

private:
    std::weak_ptr<SQLiteDB> db_;
};

}  // namespace qor
