// Internal: an in-memory table store with a small SQL database's interface.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qor/storage/QORSQLiteEntity.h"
#include "qor/storage/SQLiteCursor.h"
#include "qor/storage/SQLiteDBConfig.h"
#include "qor/storage/SQLiteRow.h"

namespace qor {

class SQLExecuteManager;

// An in-memory table store with the interface of a small SQL database. It is not a database: records live in
// named tables of rows keyed by text, nothing is read from or written to disk, and statements given as SQL text
// are only written to the debug log (DBLog), never run. Table names, keys and column names are compared after
// NFC normalisation.
//
// Where clauses: the store understands one form only, an equality of one column with the first argument,
// "name = ?" (blanks anywhere). An absent or blank clause selects every row; any other clause selects none.
// Order texts: "column", optionally followed by "DESC" (any case); values that both read as numbers compare
// numerically, others as texts. Pages count from 1. Without an order text, rows come in no promised order.
//
// ("delete" is a keyword in C++: the store's delete operations are named `remove`.)
class SQLiteDB : public std::enable_shared_from_this<SQLiteDB> {
    struct Token {
        explicit Token() = default;
    };

public:
    // A store that is not registered with the factory. Tells the configuration's listener, if any.
    static std::shared_ptr<SQLiteDB> create(std::shared_ptr<SQLiteDBConfig> config);

    SQLiteDB(Token, std::shared_ptr<SQLiteDBConfig> config);
    ~SQLiteDB();
    SQLiteDB(const SQLiteDB&) = delete;
    SQLiteDB& operator=(const SQLiteDB&) = delete;

    const std::shared_ptr<SQLiteDBConfig>& getConfig() const { return config_; }
    // Only the factory looks at the open state; a closed store reads and writes as before.
    bool isOpen() const;
    void close();
    void reOpen();

    // MARK: Writing records

    // Inserts or replaces the record under its trimmed key, or under the next automatic key when it has none.
    // Returns the key when it reads as an integer, else the table's next counter value. An automatic key skips
    // keys that `update` already used, so no record is overwritten by one; when no automatic key is left (the
    // counter is at the largest 64-bit value) nothing is stored and the result is -1.
    template <QORSQLiteEntity T>
    std::int64_t save(const T& entity) {
        return saveRow(T::dbTableName(), T::dbPrimaryKeyColumn(), entity.dbPrimaryKeyValue(), entity.dbColumnValues());
    }
    // Saves each record in turn and returns how many there were; -1 for none (nothing is stored).
    template <QORSQLiteEntity T>
    std::int64_t save(const std::vector<T>& entities) {
        if (entities.empty()) return -1;
        for (const T& entity : entities) save(entity);
        return static_cast<std::int64_t>(entities.size());
    }
    template <QORSQLiteEntity T>
    std::int64_t save(const std::optional<std::vector<T>>& entities) {
        return entities ? save(*entities) : -1;
    }

    // Stores the record under its key exactly as given (not trimmed), replacing any row there; a record without
    // a key is ignored. The automatic key counter is left alone.
    template <QORSQLiteEntity T>
    void update(const T& entity) {
        updateRow(T::dbTableName(), T::dbPrimaryKeyColumn(), entity.dbPrimaryKeyValue(), entity.dbColumnValues());
    }
    template <QORSQLiteEntity T>
    void update(const std::vector<T>& entities) {
        for (const T& entity : entities) update(entity);
    }
    template <QORSQLiteEntity T>
    void update(const std::optional<std::vector<T>>& entities) {
        if (entities) update(*entities);
    }

    template <QORSQLiteEntity T>
    void remove(const T& entity) {
        auto key = entity.dbPrimaryKeyValue();
        if (key && !key->empty()) removeKey(T::dbTableName(), *key);
    }
    template <QORSQLiteEntity T>
    void remove(const std::vector<T>& entities) {
        for (const T& entity : entities) remove(entity);
    }
    template <QORSQLiteEntity T>
    void remove(const std::optional<std::vector<T>>& entities) {
        if (entities) remove(*entities);
    }
    // Removes the row stored under exactly this key.
    template <QORSQLiteEntity T>
    void remove(std::string_view key) {
        if (!key.empty()) removeKey(T::dbTableName(), key);
    }
    template <QORSQLiteEntity T>
    void remove(const std::optional<std::string>& whereClause, const SQLWhereArgs& whereArgs) {
        removeWhere(T::dbTableName(), whereClause, whereArgs);
    }
    void remove(std::string_view tableName, const std::optional<std::string>& whereClause,
                const SQLWhereArgs& whereArgs) {
        removeWhere(tableName, whereClause, whereArgs);
    }
    // Empties the table; its automatic key counter carries on.
    template <QORSQLiteEntity T>
    void deleteAll() {
        clearTable(T::dbTableName());
    }

    // MARK: Reading records

    template <QORSQLiteEntity T>
    std::vector<T> queryAll() {
        return records<T>(select(T::dbTableName(), std::nullopt, std::nullopt, std::nullopt));
    }
    template <QORSQLiteEntity T>
    std::vector<T> queryAllByOrder(std::string_view orderBy) {
        return records<T>(select(T::dbTableName(), std::nullopt, std::nullopt, std::string(orderBy)));
    }
    // The record stored under exactly this key.
    template <QORSQLiteEntity T>
    std::optional<T> query(std::string_view key) {
        auto row = rowForKey(T::dbTableName(), key);
        if (!row) return std::nullopt;
        return T(*row);
    }
    template <QORSQLiteEntity T>
    bool queryIfExist(std::string_view key) {
        return rowForKey(T::dbTableName(), key).has_value();
    }
    template <QORSQLiteEntity T>
    std::vector<T> queryByOrder(const std::optional<std::string>& whereClause, const SQLWhereArgs& whereArgs,
                                const std::optional<std::string>& orderBy) {
        return records<T>(select(T::dbTableName(), whereClause, whereArgs, orderBy));
    }
    template <QORSQLiteEntity T>
    std::optional<T> queryOne(const std::optional<std::string>& whereClause, const SQLWhereArgs& whereArgs) {
        auto rows = select(T::dbTableName(), whereClause, whereArgs, std::nullopt);
        if (rows.empty()) return std::nullopt;
        return T(rows.front());
    }
    // The rows that match the where clause following the first " where " (any case) of the statement; every
    // row when there is none. The table the statement names is not consulted.
    template <QORSQLiteEntity T>
    std::vector<T> queryBySQL(std::string_view sql, const SQLWhereArgs& args) {
        return records<T>(select(T::dbTableName(), whereClauseOf(sql), args, std::nullopt));
    }
    template <QORSQLiteEntity T>
    std::vector<T> queryPage(std::int64_t page, std::int64_t pageSize) {
        return records<T>(pageOf(select(T::dbTableName(), std::nullopt, std::nullopt, std::nullopt), page, pageSize));
    }
    template <QORSQLiteEntity T>
    std::vector<T> queryPage(const std::optional<std::string>& whereClause, const SQLWhereArgs& whereArgs,
                             std::int64_t page, std::int64_t pageSize) {
        return records<T>(pageOf(select(T::dbTableName(), whereClause, whereArgs, std::nullopt), page, pageSize));
    }
    template <QORSQLiteEntity T>
    std::int64_t queryTotal() {
        return tableSize(T::dbTableName());
    }
    template <QORSQLiteEntity T>
    std::int64_t queryTotal(const std::optional<std::string>& whereClause, const SQLWhereArgs& whereArgs) {
        return static_cast<std::int64_t>(select(T::dbTableName(), whereClause, whereArgs, std::nullopt).size());
    }
    template <QORSQLiteEntity T>
    bool queryIfExist(const std::optional<std::string>& whereClause, const SQLWhereArgs& whereArgs) {
        return !select(T::dbTableName(), whereClause, whereArgs, std::nullopt).empty();
    }
    // The matching rows holding exactly the listed columns ("a, b"; absent values where a row lacks one). An
    // empty list, or "*", gives whole rows.
    template <QORSQLiteEntity T>
    std::shared_ptr<SQLiteCursor> query(std::string_view columns, const std::optional<std::string>& whereClause,
                                        const SQLWhereArgs& whereArgs) {
        return project(select(T::dbTableName(), whereClause, whereArgs, std::nullopt), columns);
    }

    // MARK: Statements (logged, never run)

    std::shared_ptr<SQLExecuteManager> getSQLExecuteManager();
    // Transactions are markers only: every change takes effect at once.
    void beginTransaction() {}
    void successTransaction();
    void endTransaction() {}
    // Each logs the statement with its arguments; the query gives an empty cursor.
    std::shared_ptr<SQLiteCursor> query(std::string_view sql, const SQLWhereArgs& args);
    void remove(std::string_view sql, const SQLWhereArgs& args);
    void update(std::string_view sql, const SQLWhereArgs& args);
    // Always 0; logs nothing.
    std::int64_t queryTotal(std::string_view sql, const SQLWhereArgs& args);

private:
    friend class SQLExecuteManager;

    using Table = std::map<std::string, SQLiteRow, std::less<>>;

    template <class T>
    static std::vector<T> records(const std::vector<SQLiteRow>& rows) {
        std::vector<T> out;
        out.reserve(rows.size());
        for (const SQLiteRow& row : rows) out.push_back(T(row));
        return out;
    }

    std::int64_t saveRow(std::string_view table, std::string_view keyColumn, const std::optional<std::string>& key,
                         SQLiteRow row);
    void updateRow(std::string_view table, std::string_view keyColumn, const std::optional<std::string>& key,
                   SQLiteRow row);
    void removeKey(std::string_view table, std::string_view key);
    void removeWhere(std::string_view table, const std::optional<std::string>& whereClause,
                     const SQLWhereArgs& whereArgs);
    void clearTable(std::string_view table);
    void dropTable(std::string_view table);
    std::optional<SQLiteRow> rowForKey(std::string_view table, std::string_view key);
    std::int64_t tableSize(std::string_view table);
    std::vector<SQLiteRow> select(std::string_view table, const std::optional<std::string>& whereClause,
                                  const SQLWhereArgs& whereArgs, const std::optional<std::string>& orderBy);

    static std::optional<std::string> whereClauseOf(std::string_view sql);
    static std::vector<SQLiteRow> pageOf(std::vector<SQLiteRow> rows, std::int64_t page, std::int64_t pageSize);
    static std::shared_ptr<SQLiteCursor> project(std::vector<SQLiteRow> rows, std::string_view columns);

    const std::shared_ptr<SQLiteDBConfig> config_;
    mutable std::mutex lock_;
    bool open_ = true;
    std::unordered_map<std::string, Table> tables_;
    std::unordered_map<std::string, std::int64_t> autoIds_;
    std::shared_ptr<SQLExecuteManager> executeManager_;
};

}  // namespace qor
