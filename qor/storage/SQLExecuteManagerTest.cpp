/*
 * Shows that statements sent to a manager or to the store itself end in the debug log and leave
 * the stored rows as they were. The tests start with a new store and with debug logging on. Two of
 * them save a row, send statements, compare the captured lines in order and read the row back
 * through the typed query. The last one drops the store to see what the manager still does without
 * it.
 */
#include "qor/storage/SQLExecuteManager.h"

#include <gtest/gtest.h>

#include "qor/diagnostics/QORLogger.h"
#include "qor/storage/DBLog.h"
#include "qor/storage/SQLBuilder.h"
#include "qor/storage/SQLiteDB.h"
#include "testing/LogCapture.h"

namespace qor {
namespace {

using platform::JsonValue;

// Carries a key and a label both ways: out through the two value methods on save, back through the
// row constructor on query.
struct Item {
    std::optional<std::string> id;
    std::string label;

    static std::string dbTableName() { return "items"; }
    static std::string dbPrimaryKeyColumn() { return "id"; }
    std::optional<std::string> dbPrimaryKeyValue() const { return id; }
    SQLiteRow dbColumnValues() const { return {{"label", label}}; }
    Item(std::optional<std::string> id, std::string label) : id(std::move(id)), label(std::move(label)) {}
    // A label that does not read as a text becomes empty, while the key may stay absent.
    explicit Item(const SQLiteRow& row) : id(row["id"].asString()), label(row["label"].asString().value_or("")) {}
};

class SQLExecuteManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QORLogger::shared().configure(true, QORLogLevel::debug, false, false, false, 50);
        DBLog::debugEnable(true);
    }

    testkit::LogCapture capture_;
    // The fixture holds the only lasting strong pointer to the store, which the last test relies
    // on.
    std::shared_ptr<SQLiteDB> db_ = SQLiteDB::create(std::make_shared<SQLiteDBConfig>());
};

TEST_F(SQLExecuteManagerTest, LogsTheBuildersStatementsAndRunsNone) {
    db_->save(Item("1", "kept"));
    auto manager = db_->getSQLExecuteManager();
    // The manager is made once and then shared.
    EXPECT_EQ(manager, db_->getSQLExecuteManager());

    // insert logs whatever statement it is given, here a select.
    EXPECT_EQ(manager->insert(*SQLBuilder::getQuerySQLById<Item>("1")), -1);
    manager->remove(*SQLBuilder::getTotalSQL<Item>(std::string("label = ?"), std::vector<std::string>{"kept"}));
    // Page 2 of 10 rows logs the arguments 10, 1, 10.
    manager->update(*SQLBuilder::getQueryPageSQL<Item>(2, 10));
    manager->updateOrDelete("DELETE FROM items", std::nullopt);
    manager->execSQL(SQLBuilder::getCreateTableSQL("items", "id", {{"label", "TEXT"}}));
    // Null and a number render as nil and Optional(3), without the quotes that texts get.
    auto cursor = manager->query(SQLBuilder::getQuerySQL<Item>(), std::vector<JsonValue>{nullptr, 3});
    EXPECT_EQ(cursor->getCount(), 0);
    // Of the three transaction calls, only successTransaction leaves a line.
    manager->beginTransaction();
    manager->successTransaction();
    manager->endTransaction();

    EXPECT_EQ(
        capture_.messages(),
        (std::vector<std::string>{
            R"({SQL:SELECT * FROM items WHERE id = ?,PARAMS:[Optional("1")]})",
            R"({SQL:SELECT COUNT(*) TOTALCOUNT FROM items WHERE label = ?,PARAMS:[Optional("kept")]})",
            R"({SQL:SELECT * FROM items LIMIT ? OFFSET ? * ? ,PARAMS:[Optional("10"), Optional("1"), Optional("10")]})",
            R"({SQL:DELETE FROM items,PARAMS:[]})",
            "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY AUTOINCREMENT,label TEXT)",
            R"({SQL:SELECT * FROM items,PARAMS:[nil, Optional(3)]})",
            "transaction success",
        }));
    // The DELETE was logged and not run, so the row is still there.
    EXPECT_EQ(db_->queryTotal<Item>(), 1);
    EXPECT_EQ(db_->query<Item>("1")->label, "kept");
}

TEST_F(SQLExecuteManagerTest, TheStoresStatementOperationsOnlyLog) {
    db_->save(Item("1", "kept"));
    db_->beginTransaction();
    // The row with this key is stored, yet the statement finds none.
    EXPECT_EQ(db_->query("SELECT * FROM items WHERE id = ?", std::vector<std::string>{"1"})->getCount(), 0);
    db_->remove("DELETE FROM items WHERE id = ?", std::vector<std::string>{"1"});
    db_->update("UPDATE items SET label = 'x'", std::nullopt);
    // Answers 0 although a row is stored, and leaves no line, so the list below has no entry for
    // it.
    EXPECT_EQ(db_->queryTotal("SELECT COUNT(*) FROM items", std::nullopt), 0);
    db_->successTransaction();
    db_->endTransaction();

    EXPECT_EQ(capture_.messages(), (std::vector<std::string>{
                                       R"({SQL:SELECT * FROM items WHERE id = ?,PARAMS:[Optional("1")]})",
                                       R"({SQL:DELETE FROM items WHERE id = ?,PARAMS:[Optional("1")]})",
                                       R"({SQL:UPDATE items SET label = 'x',PARAMS:[]})",
                                       "transaction success",
                                   }));
    EXPECT_EQ(db_->query<Item>("1")->label, "kept");
}

TEST_F(SQLExecuteManagerTest, OnceTheStoreIsGoneOnlyTheLoggingRemains) {
    auto manager = db_->getSQLExecuteManager();
    // The manager holds the store weakly, so this destroys it.
    db_.reset();
    manager->successTransaction();
    manager->dropTable("items");
    manager->execSQL("SELECT 1");
    // successTransaction and dropTable find no store and stay silent; execSQL does not need one.
    EXPECT_EQ(capture_.messages(), std::vector<std::string>{"SELECT 1"});
}

}  // namespace
}  // namespace qor
