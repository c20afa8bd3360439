/*
 * Pins the exact text of the statements and the arguments bound to them, down to trailing blanks.
 * Note serves as the entity type and gives the templates a table and a key column. The first test
 * compares plain strings; the second compares the text and the argument list of BindSQL objects.
 * Nothing is executed, so odd inputs such as an empty clause are judged by the text they give.
 */
#include "qor/storage/SQLBuilder.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

using platform::JsonValue;

// The smallest type that meets QORSQLiteEntity. The builder reads only the table name and the key
// column; the other members are there because the concept demands them.
struct Note {
    static std::string dbTableName() { return "notes"; }
    static std::string dbPrimaryKeyColumn() { return "nid"; }
    std::optional<std::string> dbPrimaryKeyValue() const { return std::nullopt; }
    SQLiteRow dbColumnValues() const { return {}; }
    explicit Note(const SQLiteRow&) {}
};

// Builds the expected arguments in the form the builder gives to strings: texts({"7"}) is one JSON
// text, not the number 7.
std::vector<JsonValue> texts(std::initializer_list<const char*> items) {
    std::vector<JsonValue> out;
    for (const char* item : items) out.emplace_back(item);
    return out;
}

TEST(SQLBuilder, StatementTexts) {
    // An absent default and an empty one must give the same ALTER TABLE text, while "0" is a real
    // default. A table without further columns has no comma after its key.
    const std::pair<std::string, std::string> cases[] = {
        {SQLBuilder::getTableName<Note>(), "notes"},
        {SQLBuilder::getCreateTableSQL("notes", "nid", {{"title", "TEXT"}, {"stars", "INTEGER"}}),
         "CREATE TABLE IF NOT EXISTS notes(nid INTEGER PRIMARY KEY AUTOINCREMENT,title TEXT,stars INTEGER)"},
        {SQLBuilder::getCreateTableSQL("t", "id", {}),
         "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY AUTOINCREMENT)"},
        {SQLBuilder::getCheckTableExistSQL("notes"),
         "SELECT COUNT(*) TOTALCOUNT FROM SQLITE_MASTER WHERE UPPER(TYPE) ='TABLE' AND NAME = 'notes'"},
        {SQLBuilder::getTableAllColumnSQL("notes"), "SELECT * FROM notes LIMIT 0"},
        {SQLBuilder::getAlterTableSQL("notes", "tag", "TEXT", std::nullopt), "ALTER TABLE notes ADD COLUMN tag TEXT"},
        {SQLBuilder::getAlterTableSQL("notes", "tag", "TEXT", std::string()), "ALTER TABLE notes ADD COLUMN tag TEXT"},
        {SQLBuilder::getAlterTableSQL("notes", "n", "INTEGER", std::string("0")),
         "ALTER TABLE notes ADD COLUMN n INTEGER DEFAULT 0"},
        {SQLBuilder::getQuerySQL<Note>(), "SELECT * FROM notes"},
        {SQLBuilder::getQuerySQLByOrder<Note>("stars desc"), "SELECT * FROM notes ORDER BY stars desc"},
        {SQLBuilder::getQuerySQLByOrder<Note>(""), "SELECT * FROM notes ORDER BY "},
    };
    for (const auto& [sql, expected] : cases) EXPECT_EQ(sql, expected);
}

// name labels a failing case, since several cases share the same statement text.
struct BindCase {
    const char* name;
    std::shared_ptr<BindSQL> statement;
    std::string sql;
    BindSQL::Arguments args;
};

TEST(SQLBuilder, StatementsWithArguments) {
    // Two arguments, although the clauses used with them have at most one placeholder: the builder
    // passes the list on uncounted.
    const std::vector<std::string> xy{"x", "y"};
    // The blank clause is one space and yields two blanks after WHERE, as only an empty clause is
    // left out. Pages 1 and 0 and the smallest 64-bit value all bind 0 as the page index, so they
    // mean the first page.
    const BindCase cases[] = {
        {"by id", SQLBuilder::getQuerySQLById<Note>("7"), "SELECT * FROM notes WHERE nid = ?", texts({"7"})},
        {"where", SQLBuilder::getQuerySQL<Note>("title = ?", xy), "SELECT * FROM notes WHERE title = ?",
         texts({"x", "y"})},
        {"where without args", SQLBuilder::getQuerySQL<Note>("", std::nullopt), "SELECT * FROM notes WHERE ",
         std::nullopt},
        {"where and order", SQLBuilder::getQuerySQLByOrder<Note>("a = ?", xy, "b"),
         "SELECT * FROM notes WHERE a = ? ORDER BY b", texts({"x", "y"})},
        {"total", SQLBuilder::getTotalSQL<Note>(std::nullopt, std::nullopt), "SELECT COUNT(*) TOTALCOUNT FROM notes",
         std::nullopt},
        {"total, empty clause", SQLBuilder::getTotalSQL<Note>(std::string(), xy),
         "SELECT COUNT(*) TOTALCOUNT FROM notes", texts({"x", "y"})},
        {"total, blank clause", SQLBuilder::getTotalSQL<Note>(std::string(" "), std::nullopt),
         "SELECT COUNT(*) TOTALCOUNT FROM notes WHERE  ", std::nullopt},
        {"page 3", SQLBuilder::getQueryPageSQL<Note>(3, 20), "SELECT * FROM notes LIMIT ? OFFSET ? * ? ",
         texts({"20", "2", "20"})},
        {"page 1", SQLBuilder::getQueryPageSQL<Note>(1, 20), "SELECT * FROM notes LIMIT ? OFFSET ? * ? ",
         texts({"20", "0", "20"})},
        {"page 0", SQLBuilder::getQueryPageSQL<Note>(0, 20), "SELECT * FROM notes LIMIT ? OFFSET ? * ? ",
         texts({"20", "0", "20"})},
        {"negative page", SQLBuilder::getQueryPageSQL<Note>(INT64_MIN, 5), "SELECT * FROM notes LIMIT ? OFFSET ? * ? ",
         texts({"5", "0", "5"})},
        {"page, args without clause", SQLBuilder::getQueryPageSQL<Note>(std::nullopt, xy, 2, 10),
         "SELECT * FROM notes LIMIT ? OFFSET ? * ? ", texts({"x", "y", "10", "1", "10"})},
        {"page with clause", SQLBuilder::getQueryPageSQL<Note>(std::string("a = ?"), xy, 1, 10),
         "SELECT * FROM notes WHERE a = ? LIMIT ? OFFSET ? * ? ", texts({"x", "y", "10", "0", "10"})},
    };
    for (const auto& c : cases) {
        // Leaves the test before a null statement is dereferenced below.
        ASSERT_NE(c.statement, nullptr) << c.name;
        EXPECT_EQ(c.statement->getSql(), c.sql) << c.name;
        // Tells absent from empty: a missing list that came back as an empty one would fail here.
        EXPECT_EQ(c.statement->getBindArgs(), c.args) << c.name;
    }
}

}  // namespace
}  // namespace qor
