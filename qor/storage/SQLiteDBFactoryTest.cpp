/*
 * Checks the factory's registry and the defaults that configurations start from. The registry
 * lasts as long as the process, so the two factory tests share it and use different store names to
 * stay independent. The defaults are shared as well, so the test that changes them sets them back.
 */
#include "qor/storage/SQLiteDBFactory.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

// Counts creations and keeps the store's address for comparison only; the raw pointer does not
// keep the store alive.
class CountingListener : public IDBListener {
public:
    void onDbCreateHandler(const std::shared_ptr<SQLiteDB>& db) override {
        ++created;
        lastStore = db.get();
    }
    int created = 0;
    const SQLiteDB* lastStore = nullptr;
};

TEST(SQLiteDBFactory, OneStorePerNameAndOnlyTheFirstListenerIsTold) {
    auto firstListener = std::make_shared<CountingListener>();
    auto first = std::make_shared<SQLiteDBConfig>(nullptr, "factory-one.db");
    first->setDbListener(firstListener);
    auto store = SQLiteDBFactory::createSQLiteDB(first);
    EXPECT_EQ(firstListener->created, 1);
    EXPECT_EQ(firstListener->lastStore, store.get());
    // Compares pointers: the store holds this very configuration object, not a copy.
    EXPECT_EQ(store->getConfig(), first);

    auto secondListener = std::make_shared<CountingListener>();
    auto second = std::make_shared<SQLiteDBConfig>(nullptr, "factory-one.db");
    second->setDbListener(secondListener);
    // Closing first makes the later isOpen check prove that the factory reopened the store.
    store->close();
    auto again = SQLiteDBFactory::createSQLiteDB(second);
    EXPECT_EQ(again, store);
    EXPECT_TRUE(again->isOpen());  // handed out again, so reopened
    EXPECT_EQ(secondListener->created, 0);
    EXPECT_EQ(firstListener->created, 1);
    EXPECT_EQ(again->getConfig(), first);

    EXPECT_NE(SQLiteDBFactory::createSQLiteDB(nullptr, std::string("factory-two.db")), store);
}

TEST(SQLiteDBFactory, PutsDefaultsInPlaceOfBlankNamesAndPathsAndNegativeVersions) {
    auto context = std::make_shared<int>(42);
    // The second argument is the path and the third the name. Both are blank, and the version
    // below is negative, so all three replacements run.
    auto config = std::make_shared<SQLiteDBConfig>(context, " \t", " ");
    config->setVersion(-3);
    auto store = SQLiteDBFactory::createSQLiteDB(config);
    EXPECT_EQ(config->getDbName(), "Cache.db");
    EXPECT_EQ(config->getDbDirectoryPath(), "/");
    EXPECT_EQ(config->getVersion(), 1);
    EXPECT_EQ(config->getContext(), context);
    // The factory replaces the empty name, while the absent one leaves the default that the
    // constructor took. Both calls arrive at "Cache.db" and so at the same store.
    EXPECT_EQ(SQLiteDBFactory::createSQLiteDB(nullptr, std::string("")), store);
    EXPECT_EQ(SQLiteDBFactory::createSQLiteDB(nullptr, std::nullopt), store);

    // A non-blank name is kept as given, blanks included: it names another store.
    auto padded = std::make_shared<SQLiteDBConfig>(nullptr, " Cache.db ");
    EXPECT_NE(SQLiteDBFactory::createSQLiteDB(padded), store);
    EXPECT_EQ(padded->getDbName(), " Cache.db ");
}

TEST(SQLiteDBConfig, NewConfigurationsTakeTheCurrentDefaults) {
    SQLiteDBConfig::setDEFAULT_DB_NAME("Other.db");
    SQLiteDBConfig::setDEFAULT_VERSION(7);
    SQLiteDBConfig config;
    // Set back before the checks, which thereby also show that the configuration copied its values
    // when it was made.
    SQLiteDBConfig::setDEFAULT_DB_NAME("Cache.db");
    SQLiteDBConfig::setDEFAULT_VERSION(1);
    EXPECT_EQ(config.getDbName(), "Other.db");
    EXPECT_EQ(config.getVersion(), 7);
    EXPECT_EQ(config.getDbDirectoryPath(), "/");
    EXPECT_NE(config.getDbListener(), nullptr);

    SQLiteDBConfig named(nullptr, "/data", "n.db");
    EXPECT_EQ(named.getDbDirectoryPath(), "/data");
    EXPECT_EQ(named.getDbName(), "n.db");
}

}  // namespace
}  // namespace qor
