/*
 * Keeps tables of rows in maps and answers typed reads and writes from them, while SQL texts are
 * not run. Table names and keys are normalised before they reach the maps, so a new lookup must do
 * the same to find a row. The tables, key counters, open flag and statement manager are shared
 * state, touched under lock_. select copies rows under the lock, then filters and sorts the copy;
 * pageOf and project cut such lists down by rows or by columns.
 */
#include "qor/storage/SQLiteDB.h"

#include <algorithm>
#include <utility>

#include "qor/platform/text/NumberText.h"
#include "qor/platform/text/Text.h"
#include "qor/storage/DBLog.h"
#include "qor/storage/SQLExecuteManager.h"

namespace qor {

using platform::JsonValue;
namespace text = platform::text;

namespace {

// The one condition the store understands, "column = ?" with the first argument, read once per selection.
struct RowMatcher {
    // all stands for no clause or a blank one, equals for a usable condition, none for a clause
    // that does not end in "=?" or has no argument. Such a clause thus selects and removes
    // nothing, where a missing one covers the whole table.
    enum class Mode { all, none, equals };
    Mode mode = Mode::all;
    std::string column;
    std::string argument;  // normalised

    // The clause " id = ? " becomes "id=?", ends in "=?" and gives the column id. With the
    // arguments {"7"}, a row matches when its normalised id text equals the normalised 7.
    RowMatcher(const std::optional<std::string>& clause, const SQLWhereArgs& args) {
        if (!clause) return;
        const std::string_view trimmed = text::trimmedView(*clause);
        if (trimmed.empty()) return;
        std::string s;
        for (char c : trimmed) {
            if (c != ' ') s += c;
        }
        mode = Mode::none;
        if (!s.ends_with("=?")) return;
        std::size_t start = 0;
        while (start <= s.size()) {
            const auto equals = s.find('=', start);
            const std::size_t end = equals == std::string::npos ? s.size() : equals;
            if (end > start) {
                column = s.substr(start, end - start);
                break;
            }
            if (equals == std::string::npos) break;
            start = equals + 1;
        }
        if (!args || args->empty()) return;
        argument = sqliteNormalized(args->front());
        mode = Mode::equals;
    }

    bool matches(const SQLiteRow& row) const {
        switch (mode) {
            case Mode::all: return true;
            case Mode::none: return false;
            case Mode::equals: return sqliteNormalized(row.text(column)) == argument;
        }
        return false;
    }
};

// Made once per row before sorting, so that comparing needs no column lookup or number parsing.
// number is empty when the text does not read as one.
struct SortKey {
    std::string text;  // normalised
    std::optional<double> number;
};

// a before b. Texts that both read as numbers compare as numbers, others as texts (code point order).
bool sortsBefore(const SortKey& a, const SortKey& b) {
    if (a.number && b.number) return *a.number < *b.number;
    return a.text < b.text;
}

// A merge sort that stays within bounds whatever the comparison answers: mixing numeric and text comparison is
// not a strict weak order (1a < 9 < 10 < 1a), which the standard sorts may not be handed.
void mergeSort(std::vector<std::size_t>& order, const std::vector<SortKey>& keys, bool descending) {
    // Descending swaps the two sides instead of negating the answer, so equal rows are still not
    // before each other and keep their order in both directions.
    const auto before = [&](std::size_t a, std::size_t b) {
        return descending ? sortsBefore(keys[b], keys[a]) : sortsBefore(keys[a], keys[b]);
    };
    std::vector<std::size_t> buffer(order.size());
    // Merges neighbouring runs of length 1, 2, 4 and so on. Five rows take three passes, and the
    // bounds below are cut to the list's size for the shorter runs at the end.
    for (std::size_t width = 1; width < order.size(); width *= 2) {
        for (std::size_t lo = 0; lo < order.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, order.size());
            const std::size_t hi = std::min(lo + 2 * width, order.size());
            std::size_t i = lo;
            std::size_t j = mid;
            std::size_t k = lo;
            while (i < mid && j < hi) buffer[k++] = before(order[j], order[i]) ? order[j++] : order[i++];
            while (i < mid) buffer[k++] = order[i++];
            while (j < hi) buffer[k++] = order[j++];
        }
        // A pass fills every slot of the buffer, so after the swap order holds the longer runs and
        // the old list is scratch space.
        order.swap(buffer);
    }
}

// Sorts by the first word of orderBy; a later word DESC, in any letter case, reverses the
// direction. "stars desc" sorts by stars from high to low. Rows that compare equal keep their
// incoming order.
std::vector<SQLiteRow> ordered(std::vector<SQLiteRow> rows, std::string_view orderBy) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < orderBy.size()) {
        const auto blank = orderBy.find(' ', start);
        const std::size_t end = blank == std::string_view::npos ? orderBy.size() : blank;
        if (end > start) words.push_back(orderBy.substr(start, end - start));
        start = end + 1;
    }
    if (words.empty()) return rows;
    const std::string_view column = words.front();
    const bool descending = std::any_of(words.begin() + 1, words.end(),
                                        [](std::string_view w) { return text::equalsIgnoringCase(w, "DESC"); });

    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    for (const SQLiteRow& row : rows) {
        std::string value = row.text(column);
        auto number = text::parseDouble(value);
        keys.push_back(SortKey{sqliteNormalized(value), number});
    }
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    mergeSort(order, keys, descending);

    std::vector<SQLiteRow> out;
    out.reserve(rows.size());
    // order holds each index once, so no row is moved from twice.
    for (std::size_t index : order) out.push_back(std::move(rows[index]));
    return out;
}

}  // namespace

// A null config is replaced by a default one. The listener is told after make_shared has finished,
// when the store has an owner and can be handed on as a shared pointer.
std::shared_ptr<SQLiteDB> SQLiteDB::create(std::shared_ptr<SQLiteDBConfig> config) {
    if (!config) config = std::make_shared<SQLiteDBConfig>();
    auto db = std::make_shared<SQLiteDB>(Token{}, config);
    if (const auto& listener = config->getDbListener()) listener->onDbCreateHandler(db);
    return db;
}

SQLiteDB::SQLiteDB(Token, std::shared_ptr<SQLiteDBConfig> config) : config_(std::move(config)) {}

SQLiteDB::~SQLiteDB() = default;

bool SQLiteDB::isOpen() const {
    std::lock_guard lock(lock_);
    return open_;
}

// Changes the flag alone: tables and key counters stay, so the rows are still there after reOpen.
void SQLiteDB::close() {
    std::lock_guard lock(lock_);
    open_ = false;
}

void SQLiteDB::reOpen() {
    std::lock_guard lock(lock_);
    open_ = true;
}

// MARK: - Writing

std::int64_t SQLiteDB::saveRow(std::string_view table, std::string_view keyColumn,
                               const std::optional<std::string>& key, SQLiteRow row) {
    const std::string tableName = sqliteNormalized(table);
    // A key that is absent or blank after trimming asks for an automatic one.
    std::optional<std::string> ownKey;
    if (key) {
        std::string trimmed = text::trimmed(*key);
        if (!trimmed.empty()) ownKey = std::move(trimmed);
    }

    std::lock_guard lock(lock_);
    // Both lookups create a missing entry. A new counter starts at 0, so the first automatic key
    // is normally 1.
    Table& rows = tables_[tableName];
    std::int64_t& counter = autoIds_[tableName];
    std::int64_t next = 0;
    // At the largest 64-bit value there is no next number. A record with its own key can still be
    // stored then, with the counter left at its top, but an automatic key fails with -1.
    const bool exhausted = __builtin_add_overflow(counter, std::int64_t{1}, &next);

    std::string storedKey;
    if (ownKey) {
        storedKey = std::move(*ownKey);
        if (exhausted) next = counter;
    } else {
        if (exhausted) return -1;
        // Skip keys that update stored outside the counter, so an automatic key never replaces a record.
        while (rows.contains(std::to_string(next))) {
            if (__builtin_add_overflow(next, std::int64_t{1}, &next)) return -1;
        }
        storedKey = std::to_string(next);
    }

    // The row keeps the trimmed key, while the map entry uses its normalised form.
    row.set(keyColumn, storedKey);
    const auto number = text::parseInt64(storedKey);
    rows.insert_or_assign(sqliteNormalized(storedKey), std::move(row));
    // A save moves the counter on even when the record brings its own key. From counter 3, key
    // "10" sets it to 10 and returns 10, key "2" sets it to 4 and returns 2, and key "abc" sets it
    // to 4 and returns 4.
    counter = number ? std::max(next, *number) : next;
    return number ? *number : next;
}

void SQLiteDB::updateRow(std::string_view table, std::string_view keyColumn, const std::optional<std::string>& key,
                         SQLiteRow row) {
    // Without a key there is no row to address, and unlike saveRow no automatic one is made.
    if (!key || key->empty()) return;
    row.set(keyColumn, *key);
    std::string tableName = sqliteNormalized(table);
    std::string storedKey = sqliteNormalized(*key);
    std::lock_guard lock(lock_);
    // Stores the row even if the key was not there before, and leaves the counter alone.
    tables_[tableName].insert_or_assign(std::move(storedKey), std::move(row));
}

void SQLiteDB::removeKey(std::string_view table, std::string_view key) {
    if (key.empty()) return;
    const std::string tableName = sqliteNormalized(table);
    const std::string storedKey = sqliteNormalized(key);
    std::lock_guard lock(lock_);
    // find, unlike the index operator, does not create a missing table.
    auto found = tables_.find(tableName);
    if (found != tables_.end()) found->second.erase(storedKey);
}

void SQLiteDB::removeWhere(std::string_view table, const std::optional<std::string>& whereClause,
                           const SQLWhereArgs& whereArgs) {
    const RowMatcher matcher(whereClause, whereArgs);
    const std::string tableName = sqliteNormalized(table);
    std::lock_guard lock(lock_);
    auto found = tables_.find(tableName);
    if (found == tables_.end()) return;
    // An absent or blank clause matches all rows and empties the table. The key counter stays.
    std::erase_if(found->second, [&](const auto& entry) { return matcher.matches(entry.second); });
}

void SQLiteDB::clearTable(std::string_view table) {
    const std::string tableName = sqliteNormalized(table);
    std::lock_guard lock(lock_);
    // The counter is kept: after automatic rows 1 to 3 are cleared, the next automatic key is 4.
    tables_[tableName].clear();
}

void SQLiteDB::dropTable(std::string_view table) {
    const std::string tableName = sqliteNormalized(table);
    std::lock_guard lock(lock_);
    tables_.erase(tableName);
    // Without its counter, a new table of the same name starts again at key 1.
    autoIds_.erase(tableName);
}

// MARK: - Reading

std::optional<SQLiteRow> SQLiteDB::rowForKey(std::string_view table, std::string_view key) {
    const std::string tableName = sqliteNormalized(table);
    const std::string storedKey = sqliteNormalized(key);
    std::lock_guard lock(lock_);
    auto found = tables_.find(tableName);
    if (found == tables_.end()) return std::nullopt;
    auto row = found->second.find(storedKey);
    if (row == found->second.end()) return std::nullopt;
    // The copy is made while the lock is still held.
    return row->second;
}

std::int64_t SQLiteDB::tableSize(std::string_view table) {
    const std::string tableName = sqliteNormalized(table);
    std::lock_guard lock(lock_);
    auto found = tables_.find(tableName);
    return found == tables_.end() ? 0 : static_cast<std::int64_t>(found->second.size());
}

std::vector<SQLiteRow> SQLiteDB::select(std::string_view table, const std::optional<std::string>& whereClause,
                                        const SQLWhereArgs& whereArgs, const std::optional<std::string>& orderBy) {
    const std::string tableName = sqliteNormalized(table);
    std::vector<SQLiteRow> rows;
    {
        // Held for the copy alone, so matching and sorting below do not keep writers waiting.
        std::lock_guard lock(lock_);
        auto found = tables_.find(tableName);
        if (found != tables_.end()) {
            rows.reserve(found->second.size());
            for (const auto& entry : found->second) rows.push_back(entry.second);
        }
    }
    const RowMatcher matcher(whereClause, whereArgs);
    std::erase_if(rows, [&](const SQLiteRow& row) { return !matcher.matches(row); });
    if (orderBy && !text::isBlank(*orderBy)) rows = ordered(std::move(rows), *orderBy);
    return rows;
}

// Returns what follows the first " where ", found in any letter case, with its own case kept:
// "SELECT * FROM t WHERE Id = ?" gives "Id = ?". The blanks on both sides are part of the match,
// so a WHERE next to a line break is not found.
std::optional<std::string> SQLiteDB::whereClauseOf(std::string_view sql) {
    static constexpr std::string_view marker = " where ";
    if (sql.size() < marker.size()) return std::nullopt;
    for (std::size_t i = 0; i + marker.size() <= sql.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < marker.size() && same; ++j) {
            char c = sql[i + j];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == marker[j];
        }
        if (same) return std::string(sql.substr(i + marker.size()));
    }
    return std::nullopt;
}

// Page 3 of 20 from 45 rows has index 2, start 40 and end 40 + min(20, 5) = 45, which gives the
// last 5 rows. Pages below 1 count as page 1.
std::vector<SQLiteRow> SQLiteDB::pageOf(std::vector<SQLiteRow> rows, std::int64_t page, std::int64_t pageSize) {
    if (pageSize <= 0) return {};
    const std::int64_t index = std::max<std::int64_t>(page, 1) - 1;
    std::int64_t start = 0;
    // A start beyond the 64-bit range lies past any list.
    if (__builtin_mul_overflow(index, pageSize, &start)) return {};
    const auto count = static_cast<std::int64_t>(rows.size());
    if (start >= count) return {};
    // Taking the minimum first avoids start + pageSize, which could overflow for a huge page size.
    const std::int64_t end = start + std::min(pageSize, count - start);
    return std::vector<SQLiteRow>(std::make_move_iterator(rows.begin() + start),
                                  std::make_move_iterator(rows.begin() + end));
}

// "id, name" keeps these two columns of each row. Blank entries and * are dropped from the list,
// and when no name is left, as with "*" alone, the rows pass through whole.
std::shared_ptr<SQLiteCursor> SQLiteDB::project(std::vector<SQLiteRow> rows, std::string_view columns) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // The bound includes the size itself, so an empty list or a trailing comma gives one last
    // empty name; substr accepts a start equal to the size.
    while (start <= columns.size()) {
        const auto comma = columns.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? columns.size() : comma;
        std::string name = text::trimmed(columns.substr(start, end - start));
        if (!name.empty() && name != "*") names.push_back(std::move(name));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (names.empty()) return std::make_shared<SQLiteCursor>(std::move(rows));

    std::vector<SQLiteRow> projected;
    projected.reserve(rows.size());
    for (const SQLiteRow& row : rows) {
        SQLiteRow out;
        for (const std::string& name : names) out.set(name, row[name]);
        projected.push_back(std::move(out));
    }
    return std::make_shared<SQLiteCursor>(std::move(projected));
}

// MARK: - Statements

std::shared_ptr<SQLExecuteManager> SQLiteDB::getSQLExecuteManager() {
    std::lock_guard lock(lock_);
    // The store owns the manager, so a strong pointer back would keep both alive for good. The
    // weak one is usable only when a shared_ptr holds the store, as create arranges.
    if (!executeManager_) executeManager_ = std::make_shared<SQLExecuteManager>(weak_from_this());
    return executeManager_;
}

// Writes a log line and no more: the row writes above take effect at once and do not wait for it.
void SQLiteDB::successTransaction() { DBLog::debug("transaction success"); }

namespace {

// Gives the log its arguments as JSON texts; an absent list stays absent.
std::optional<std::vector<JsonValue>> textArguments(const SQLWhereArgs& args) {
    if (!args) return std::nullopt;
    std::vector<JsonValue> out;
    out.reserve(args->size());
    for (const std::string& arg : *args) out.emplace_back(arg);
    return out;
}

}  // namespace

// The cursor is empty whatever the tables hold.
std::shared_ptr<SQLiteCursor> SQLiteDB::query(std::string_view sql, const SQLWhereArgs& args) {
    DBLog::debugSql(sql, textArguments(args));
    return std::make_shared<SQLiteCursor>();
}

void SQLiteDB::remove(std::string_view sql, const SQLWhereArgs& args) { DBLog::debugSql(sql, textArguments(args)); }

void SQLiteDB::update(std::string_view sql, const SQLWhereArgs& args) { DBLog::debugSql(sql, textArguments(args)); }

// Returns 0 and, unlike query, remove and update, writes no log line.
std::int64_t SQLiteDB::queryTotal(std::string_view sql, const SQLWhereArgs& args) {
    (void)sql;
    (void)args;
    return 0;
}

}  // namespace qor
