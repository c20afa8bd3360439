/*
 * Exercises the table store through one small record type whose null fields are left out of the
 * stored row. Each fixture test starts with a new store, so its first automatic key is 1 and no
 * rows carry over. Rows come in no promised order, so many checks compare sets of keys; lists of
 * keys serve where a test asks for an order or takes slices of a full read. The tests at the end
 * check value texts and parent paths without a store.
 */
#include "qor/storage/SQLiteDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

#include "qor/storage/SQLExecuteManager.h"
#include "qor/storage/SQLiteContext.h"

namespace qor {
namespace {

using platform::JsonValue;

// A host record: its key, a name and a score, any of which may be missing.
struct Player {
    std::optional<std::string> id;
    JsonValue name;
    JsonValue score;

    static std::string dbTableName() { return "players"; }
    static std::string dbPrimaryKeyColumn() { return "id"; }
    std::optional<std::string> dbPrimaryKeyValue() const { return id; }
    // A row can lack a column, because null fields are skipped. The key is not included either: it
    // reaches the store through dbPrimaryKeyValue, and the store puts it into the key column.
    SQLiteRow dbColumnValues() const {
        SQLiteRow row;
        if (!name.isNull()) row.set("name", name);
        if (!score.isNull()) row.set("score", score);
        return row;
    }

    Player(std::optional<std::string> id, JsonValue name, JsonValue score = nullptr)
        : id(std::move(id)), name(std::move(name)), score(std::move(score)) {}
    // The store's query templates build each record from its row with this constructor, so a
    // column name here must match the one written by dbColumnValues or returned by
    // dbPrimaryKeyColumn.
    explicit Player(const SQLiteRow& row) : id(row["id"].asString()), name(row["name"]), score(row["score"]) {}
};

// Checks the concept once here, so a mismatch shows at this line and not at the template calls
// below.
static_assert(QORSQLiteEntity<Player>);

std::vector<std::string> keysOf(const std::vector<Player>& players) {
    std::vector<std::string> out;
    // A record without a key gets a visible marker instead of being dropped, so the list keeps one
    // entry per record.
    for (const Player& p : players) out.push_back(p.id.value_or("<none>"));
    return out;
}

// For results in no promised order. Equal keys collapse into one, so a set alone does not prove
// the number of rows.
std::set<std::string> keySet(const std::vector<Player>& players) {
    auto keys = keysOf(players);
    return {keys.begin(), keys.end()};
}

// The store is created directly, not by the factory, so tests do not meet each other's rows
// through a shared name.
class SQLiteDBTest : public ::testing::Test {
protected:
    std::shared_ptr<SQLiteDB> db_ = SQLiteDB::create(std::make_shared<SQLiteDBConfig>());
};

TEST_F(SQLiteDBTest, AutomaticKeysCountFromOne) {
    EXPECT_EQ(db_->save(Player(std::nullopt, "a")), 1);
    EXPECT_EQ(db_->save(Player("", "b")), 2);
    EXPECT_EQ(db_->save(Player(" \n", "c")), 3);  // blank counts as none
    auto first = db_->query<Player>("1");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->name, "a");
    EXPECT_EQ(first->id, "1");  // the key column holds the key text
    EXPECT_EQ(keySet(db_->queryAll<Player>()), (std::set<std::string>{"1", "2", "3"}));
}

TEST_F(SQLiteDBTest, AnOwnKeyIsTrimmedAndItsNumberRaisesTheCounter) {
    EXPECT_EQ(db_->save(Player(" 7 ", "seven", 1)), 7);
    auto seven = db_->query<Player>("7");
    ASSERT_TRUE(seven.has_value());
    EXPECT_EQ(seven->id, "7");
    // A lookup does not trim its key, so the padded text finds nothing although save accepted it.
    EXPECT_FALSE(db_->queryIfExist<Player>(" 7 "));
    EXPECT_EQ(db_->save(Player(std::nullopt, "next")), 8);
}

TEST_F(SQLiteDBTest, TheCounterTakesTheLargerOfItsNextValueAndANumericKey) {
    for (int i = 0; i < 3; ++i) db_->save(Player(std::nullopt, "x"));
    // The counter stands at 3, so its next value would be 4. The key 100 is larger and becomes the
    // counter, which makes the next automatic key 101.
    EXPECT_EQ(db_->save(Player("100", "hundred")), 100);
    EXPECT_EQ(db_->save(Player(std::nullopt, "after")), 101);

    auto other = SQLiteDB::create(std::make_shared<SQLiteDBConfig>());
    for (int i = 0; i < 3; ++i) other->save(Player(std::nullopt, "x"));
    // The key 2 is below the next value 4, so the counter moves to 4 while the result is still the
    // key. The automatic key after it is therefore 5.
    EXPECT_EQ(other->save(Player("2", "replaces two")), 2);  // counter 3 -> 4
    EXPECT_EQ(other->query<Player>("2")->name, "replaces two");
    EXPECT_EQ(other->save(Player(std::nullopt, "after")), 5);
    // The counter is at 5, and 9 beats its next value 6.
    EXPECT_EQ(other->save(Player("+9", "signed")), 9);  // stored under "+9", counter 9
    EXPECT_TRUE(other->queryIfExist<Player>("+9"));
    EXPECT_EQ(other->save(Player(std::nullopt, "after")), 10);
}

TEST_F(SQLiteDBTest, ATextKeyReturnsTheNextCounterValue) {
    EXPECT_EQ(db_->save(Player("abc", "letters")), 1);
    EXPECT_EQ(db_->query<Player>("abc")->name, "letters");
    // The text key used up the value 1 without storing a row under "1", so the first automatic key
    // is 2.
    EXPECT_EQ(db_->save(Player(std::nullopt, "auto")), 2);
    EXPECT_EQ(db_->save(Player("99999999999999999999", "too big")), 3);  // out of range: not a number
}

TEST_F(SQLiteDBTest, SavingAListReturnsItsLengthOrMinusOneForNone) {
    // The record type is named because it cannot be deduced from nullopt.
    EXPECT_EQ(db_->save<Player>(std::nullopt), -1);
    EXPECT_EQ(db_->save(std::vector<Player>{}), -1);
    EXPECT_EQ(db_->queryTotal<Player>(), 0);
    EXPECT_EQ(db_->save(std::vector<Player>{Player(std::nullopt, "a"), Player("x", "b"), Player(std::nullopt, "c")}),
              3);
    // The text key "x" takes the counter value 2, which is why the third record lands under "3".
    EXPECT_EQ(keySet(db_->queryAll<Player>()), (std::set<std::string>{"1", "x", "3"}));
}

TEST_F(SQLiteDBTest, UpdateStoresUnderTheKeyAsGivenAndLeavesTheCounter) {
    db_->update(Player(" 7 ", "padded"));
    EXPECT_EQ(db_->query<Player>(" 7 ")->id, " 7 ");
    EXPECT_FALSE(db_->queryIfExist<Player>("7"));
    db_->update(Player(std::nullopt, "ignored"));
    db_->update(Player("", "ignored"));
    EXPECT_EQ(db_->queryTotal<Player>(), 1);
    // The padded row came from update, which left the counter at 0, so automatic keys still begin
    // at 1.
    EXPECT_EQ(db_->save(Player(std::nullopt, "auto")), 1);

    // Replaces the row that save has just stored under "1"; with the padded row the total stays 2.
    db_->update(Player("1", "replaced"));
    EXPECT_EQ(db_->query<Player>("1")->name, "replaced");
    EXPECT_EQ(db_->queryTotal<Player>(), 2);
}

TEST_F(SQLiteDBTest, AnAutomaticKeyNeverOverwritesARowThatUpdateStored) {
    db_->update(Player("1", "from update"));
    db_->update(Player("2", "also from update"));
    // The counter is still 0, but the keys 1 and 2 are taken, so both are passed over and 3 is the
    // first free one.
    EXPECT_EQ(db_->save(Player(std::nullopt, "from save")), 3);
    EXPECT_EQ(db_->query<Player>("1")->name, "from update");
    EXPECT_EQ(db_->query<Player>("2")->name, "also from update");
    EXPECT_EQ(db_->query<Player>("3")->name, "from save");
    EXPECT_EQ(db_->save(Player(std::nullopt, "next")), 4);
}

TEST_F(SQLiteDBTest, DeleteAllKeepsTheCounterAndDropTableResetsIt) {
    db_->save(Player(std::nullopt, "a"));
    db_->save(Player(std::nullopt, "b"));
    db_->deleteAll<Player>();
    EXPECT_EQ(db_->queryTotal<Player>(), 0);
    // The counter was at 2 when the rows went and continues from there.
    EXPECT_EQ(db_->save(Player(std::nullopt, "c")), 3);

    // Dropping the table discards its counter together with its rows, so numbering starts again at
    // 1.
    db_->getSQLExecuteManager()->dropTable("players");
    EXPECT_EQ(db_->queryTotal<Player>(), 0);
    EXPECT_EQ(db_->save(Player(std::nullopt, "d")), 1);
}

TEST_F(SQLiteDBTest, DeletesByRecordKeyAndClause) {
    db_->save(std::vector<Player>{Player("a", "x"), Player("b", "y"), Player("c", "x")});
    // Only the key decides: the name given here differs from the stored one, and the row goes all
    // the same.
    db_->remove(Player("a", "whatever"));
    // A missing or empty key is filtered out in the remove templates, so this call and the next
    // change nothing.
    db_->remove(Player(std::nullopt, "no key"));
    db_->remove<Player>("");
    EXPECT_EQ(keySet(db_->queryAll<Player>()), (std::set<std::string>{"b", "c"}));

    db_->remove<Player>(std::string("name = 'x'"), std::nullopt);  // a literal value matches nothing
    EXPECT_EQ(db_->queryTotal<Player>(), 2);
    db_->remove("players", std::string("name = ?"), std::vector<std::string>{"x"});
    EXPECT_EQ(keySet(db_->queryAll<Player>()), (std::set<std::string>{"b"}));
    // An absent clause selects every row, so this empties the table.
    db_->remove<Player>(std::nullopt, std::nullopt);
    EXPECT_EQ(db_->queryTotal<Player>(), 0);
}

// One clause with its arguments and the keys it should select. Each case runs through four query
// forms, which must agree on the result.
struct WhereCase {
    const char* name;
    std::optional<std::string> clause;
    SQLWhereArgs args;
    std::set<std::string> keys;
};

TEST_F(SQLiteDBTest, TheWhereClauseUnderstandsOneEqualityWithTheFirstArgument) {
    // Each name holds a different value: a text, an integer, a double, a flag, nothing, and a
    // capital letter. One argument text can therefore match at most one row.
    db_->save(std::vector<Player>{Player("t", "x", 1), Player("i", 5, 2), Player("d", 2.0, 3), Player("b", true, 4),
                                  Player("n", nullptr, 5), Player("u", "X", 6)});
    const std::set<std::string> all{"t", "i", "d", "b", "n", "u"};
    // Arguments are compared with the text of the value: 2.0 reads as "2.0", so "2" finds nothing,
    // and a missing name reads as empty text. With "name = ? AND score = ?" and the arguments "x"
    // and "6", row t is selected although its score is 1, because the second condition is ignored.
    // A trailing ORDER BY, in contrast, makes the clause select nothing.
    const WhereCase cases[] = {
        {"absent clause", std::nullopt, std::nullopt, all},
        {"blank clause", std::string(" \t\n"), std::nullopt, all},
        {"text", std::string("name = ?"), std::vector<std::string>{"x"}, {"t"}},
        {"case counts", std::string("name = ?"), std::vector<std::string>{"X"}, {"u"}},
        {"integer", std::string("name = ?"), std::vector<std::string>{"5"}, {"i"}},
        {"double reads with a fraction", std::string("name = ?"), std::vector<std::string>{"2.0"}, {"d"}},
        {"double is not its integer", std::string("name = ?"), std::vector<std::string>{"2"}, {}},
        {"flag", std::string("name = ?"), std::vector<std::string>{"true"}, {"b"}},
        {"missing column reads empty", std::string("name = ?"), std::vector<std::string>{""}, {"n"}},
        {"blanks anywhere", std::string("  na me=  ? "), std::vector<std::string>{"x"}, {"t"}},
        {"only the first condition", std::string("name = ? AND score = ?"), std::vector<std::string>{"x", "6"}, {"t"}},
        {"key column", std::string("id = ?"), std::vector<std::string>{"i"}, {"i"}},
        {"no arguments", std::string("name = ?"), std::nullopt, {}},
        {"empty arguments", std::string("name = ?"), std::vector<std::string>{}, {}},
        {"literal", std::string("name = 'x'"), std::vector<std::string>{"x"}, {}},
        {"other operator", std::string("score > ?"), std::vector<std::string>{"1"}, {}},
        {"trailing order", std::string("name = ? ORDER BY score"), std::vector<std::string>{"x"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keySet(db_->queryByOrder<Player>(c.clause, c.args, std::nullopt)), c.keys) << c.name;
        EXPECT_EQ(db_->queryTotal<Player>(c.clause, c.args), static_cast<std::int64_t>(c.keys.size())) << c.name;
        EXPECT_EQ(db_->queryIfExist<Player>(c.clause, c.args), !c.keys.empty()) << c.name;
        EXPECT_EQ(db_->queryOne<Player>(c.clause, c.args).has_value(), !c.keys.empty()) << c.name;
    }
}

struct OrderCase {
    const char* orderBy;
    std::vector<std::string> keys;
};

TEST_F(SQLiteDBTest, OrdersNumbersNumericallyAndTextsByCodePoint) {
    // Two scores are texts and two are numbers. Compared as numbers they run -1, 2.5, 9, 10;
    // compared as texts, "10" would come before "9".
    db_->save(std::vector<Player>{Player("k9", "a", "9"), Player("k10", "B", "10"), Player("k2", "b", 2.5),
                                  Player("k1", "é", -1)});
    // When ASC and DESC both follow the column, the closing DESC decides. The names sort by code
    // point: B is 66, a is 97, b is 98 and é is 233, so capitals come before small letters and é
    // comes last.
    const OrderCase cases[] = {
        {"score", {"k1", "k2", "k9", "k10"}},
        {"score desc", {"k10", "k9", "k2", "k1"}},
        {"  score   ASC  DESC ", {"k10", "k9", "k2", "k1"}},
        {"score asc", {"k1", "k2", "k9", "k10"}},
        {"name", {"k10", "k9", "k2", "k1"}},  // "B" < "a" < "b" < "é"
        {"name DeSc", {"k1", "k2", "k9", "k10"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keysOf(db_->queryAllByOrder<Player>(c.orderBy)), c.keys) << c.orderBy;
        EXPECT_EQ(keysOf(db_->queryByOrder<Player>(std::nullopt, std::nullopt, std::string(c.orderBy))), c.keys)
            << c.orderBy;
    }
}

TEST_F(SQLiteDBTest, OrderingMixedNumbersAndTextsStaysSafe) {
    // "1a" < "9" (text), "9" < "10" (number), "10" < "1a" (text): no consistent order exists.
    std::vector<Player> players;
    const char* scores[] = {"1a", "9", "10", "nan", "", "-inf", "0x10", " 3", "3"};
    for (int round = 0; round < 20; ++round) {
        // The size is read before the record is added, so the nine scores over twenty rounds get
        // the distinct keys p0 to p179.
        for (const char* s : scores) players.emplace_back("p" + std::to_string(players.size()), "n", s);
    }
    db_->save(players);
    const auto sorted = db_->queryAllByOrder<Player>("score desc");
    // No particular order can be expected, because a cycle is not the strict weak ordering that
    // std::sort requires. The two checks together show that all 180 rows come back, none lost and
    // none repeated.
    EXPECT_EQ(sorted.size(), players.size());
    EXPECT_EQ(keySet(sorted).size(), players.size());
}

TEST_F(SQLiteDBTest, PagesCountFromOne) {
    for (int i = 0; i < 25; ++i) db_->save(Player(std::nullopt, "p", i));
    // Pages are compared with slices of this full read, not with fixed keys. That relies on an
    // unchanged table giving its rows in the same order each time.
    const auto all = keysOf(db_->queryAll<Player>());
    const auto slice = [&](std::size_t from, std::size_t to) {
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                        all.begin() + static_cast<std::ptrdiff_t>(to));
    };
    // Page numbers below 1 read as page 1, so 0 and -3 give the same rows as the first page.
    EXPECT_EQ(keysOf(db_->queryPage<Player>(0, 10)), slice(0, 10));
    EXPECT_EQ(keysOf(db_->queryPage<Player>(-3, 10)), slice(0, 10));
    EXPECT_EQ(keysOf(db_->queryPage<Player>(1, 10)), slice(0, 10));
    EXPECT_EQ(keysOf(db_->queryPage<Player>(2, 10)), slice(10, 20));
    // Page 3 starts at row 20 and finds only 5 of the 25 rows left; page 4 would start at row 30,
    // past the end, and is empty.
    EXPECT_EQ(keysOf(db_->queryPage<Player>(3, 10)), slice(20, 25));
    EXPECT_TRUE(db_->queryPage<Player>(4, 10).empty());
    EXPECT_TRUE(db_->queryPage<Player>(1, 0).empty());
    EXPECT_TRUE(db_->queryPage<Player>(1, -1).empty());
    // A plain (page - 1) * pageSize would overflow 64 bits here. The result has to be an empty
    // page, as for any start past the end.
    EXPECT_TRUE(db_->queryPage<Player>(INT64_MAX, INT64_MAX).empty());
    EXPECT_EQ(db_->queryPage<Player>(1, INT64_MAX).size(), 25u);

    db_->save(Player("odd", "q", 1));
    // The filter runs before paging: "odd" is one of 26 rows in the table but the only match, so
    // it is on page 1.
    EXPECT_EQ(keysOf(db_->queryPage<Player>(std::string("name = ?"), std::vector<std::string>{"q"}, 1, 10)),
              std::vector<std::string>{"odd"});
}

TEST_F(SQLiteDBTest, ProjectsOnTheListedColumns) {
    db_->save(std::vector<Player>{Player("a", "named", 1), Player("b", nullptr, 2)});
    auto cursor = db_->query<Player>("id, name", std::nullopt, std::nullopt);
    ASSERT_EQ(cursor->getCount(), 2);
    // Both rows must have two columns. Row b was stored without a name, so the projection adds
    // that column with a null value instead of leaving it out.
    for (const SQLiteRow& row : cursor->allRows()) {
        EXPECT_EQ(row.size(), 2u);
        EXPECT_TRUE(row.contains("id"));
        EXPECT_TRUE(row.contains("name"));
        EXPECT_FALSE(row.contains("score"));
        if (row["id"] == "a") {
            EXPECT_EQ(row["name"], "named");
        } else {
            EXPECT_TRUE(row["name"].isNull());
        }
    }
    // Blank entries in the list are dropped, so " * , ," comes down to "*" and gives whole rows
    // like the other two.
    for (const char* whole : {"*", "", " * , ,"}) {
        auto rows = db_->query<Player>(whole, std::string("id = ?"), std::vector<std::string>{"a"});
        ASSERT_EQ(rows->getCount(), 1) << whole;
        EXPECT_EQ(*rows->firstRow(), (SQLiteRow{{"id", "a"}, {"name", "named"}, {"score", 1}})) << whole;
    }
    // Blank entries are skipped and the repeated id makes a single column.
    auto keysOnly = db_->query<Player>(" , id ,, id", std::nullopt, std::nullopt);
    EXPECT_EQ(keysOnly->allRows().front().size(), 1u);
    EXPECT_TRUE(db_->query<Player>("id", std::string("id = ?"), std::vector<std::string>{"z"})->isEmpty());
}

TEST_F(SQLiteDBTest, QueryBySqlUsesTheClauseAfterWhere) {
    db_->save(std::vector<Player>{Player("3", "three"), Player("4", "four")});
    // The statement names another table, yet the rows come from the record type's own table.
    EXPECT_EQ(keysOf(db_->queryBySQL<Player>("SELECT * FROM elsewhere WHERE id = ?", std::vector<std::string>{"3"})),
              std::vector<std::string>{"3"});
    EXPECT_EQ(keysOf(db_->queryBySQL<Player>("select * from x wHeRe name = ?", std::vector<std::string>{"four"})),
              std::vector<std::string>{"4"});
    EXPECT_EQ(db_->queryBySQL<Player>("SELECT * FROM players", std::nullopt).size(), 2u);
    // An operator the store does not understand selects no rows; it does not fall back to all of
    // them.
    EXPECT_TRUE(db_->queryBySQL<Player>("SELECT * FROM p WHERE id > ?", std::vector<std::string>{"1"}).empty());
}

TEST_F(SQLiteDBTest, CanonicallyEquivalentNamesAndKeysAreOne) {
    const std::string composed = "caf\xC3\xA9";     // é as one code point
    const std::string decomposed = "cafe\xCC\x81";  // e + combining acute
    // The key is saved decomposed and looked up composed, while the name is saved composed and
    // matched by a decomposed argument. Both directions are covered this way.
    db_->save(Player(decomposed, composed));
    EXPECT_TRUE(db_->queryIfExist<Player>(composed));
    EXPECT_EQ(db_->queryTotal<Player>(std::string("name = ?"), std::vector<std::string>{decomposed}), 1);
    // Column names in a row follow the same rule, even without a store.
    SQLiteRow row{{decomposed, 1}};
    EXPECT_EQ(row[composed], 1);
}

TEST_F(SQLiteDBTest, ConcurrentSavesGetDistinctAutomaticKeys) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 100; ++i) db_->save(Player(std::nullopt, "x"));
        });
    }
    // The threads use the fixture's store, so they must be joined before the rows are read and
    // before the test ends.
    for (auto& thread : threads) thread.join();
    // Four threads with 100 saves each must give exactly the keys 1 to 400. If two saves drew the
    // same key, one row would replace the other and the set would fall short.
    std::set<std::string> expected;
    for (int key = 1; key <= 400; ++key) expected.insert(std::to_string(key));
    EXPECT_EQ(keySet(db_->queryAll<Player>()), expected);
}

TEST_F(SQLiteDBTest, OpenStateIsOnlyAFlag) {
    EXPECT_TRUE(db_->isOpen());
    db_->close();
    EXPECT_FALSE(db_->isOpen());
    EXPECT_EQ(db_->save(Player(std::nullopt, "still works")), 1);
    EXPECT_EQ(db_->queryTotal<Player>(), 1);
    db_->reOpen();
    EXPECT_TRUE(db_->isOpen());
}

TEST(SQLiteRowText, DescribesValuesAsTheyReadInMatching) {
    EXPECT_EQ(sqliteValueText(JsonValue("x")), "x");
    EXPECT_EQ(sqliteValueText(JsonValue(-12)), "-12");
    // A whole double keeps its fraction, which is why the argument "2" does not match it in a
    // where clause.
    EXPECT_EQ(sqliteValueText(JsonValue(2.0)), "2.0");
    EXPECT_EQ(sqliteValueText(JsonValue(0.1)), "0.1");
    EXPECT_EQ(sqliteValueText(JsonValue(false)), "false");
    EXPECT_EQ(sqliteValueText(JsonValue()), "");
}

TEST(SQLiteContext, ParentPaths) {
    // A closing slash does not count as an empty last part, so "/a/b/" gives "/a". Paths without a
    // parent, including the empty one, give "/", while the relative "a/b" keeps its relative
    // parent "a".
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"plain", "/"}, {"", "/"}, {"a/b", "a"},
    };
    for (auto [path, parent] : cases) EXPECT_EQ(SQLiteContext::getParentPath(path), parent) << path;
}

}  // namespace
}  // namespace qor
