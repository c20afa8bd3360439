/*
 * Hands out stores from a process-wide registry keyed by normalised name. Both overloads end on
 * the same path: gaps in the configuration are filled, then the name is looked up and, if new, a
 * store is created and registered.
 */
#include "qor/storage/SQLiteDBFactory.h"

#include <mutex>
#include <unordered_map>

#include "qor/platform/text/Text.h"
#include "qor/storage/SQLiteRow.h"

namespace qor {

namespace {

struct StoreRegistry {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<SQLiteDB>> stores;
};

StoreRegistry& storeRegistry() {
    static StoreRegistry* instance = new StoreRegistry();  // stores live until the process ends
    return *instance;
}

}  // namespace

std::shared_ptr<SQLiteDB> SQLiteDBFactory::createSQLiteDB(std::shared_ptr<void> context,
                                                          const std::optional<std::string>& dbName) {
    auto config = std::make_shared<SQLiteDBConfig>(std::move(context));
    // An empty name passes through here and is replaced by the default in the other overload.
    if (dbName) config->setDbName(*dbName);
    return createSQLiteDB(config);
}

std::shared_ptr<SQLiteDB> SQLiteDBFactory::createSQLiteDB(const std::shared_ptr<SQLiteDBConfig>& given) {
    auto config = given ? given : std::make_shared<SQLiteDBConfig>();
    if (config->getVersion() < 0) config->setVersion(SQLiteDBConfig::DEFAULT_VERSION());
    if (platform::text::isBlank(config->getDbName())) config->setDbName(SQLiteDBConfig::DEFAULT_DB_NAME());
    if (platform::text::isBlank(config->getDbDirectoryPath())) {
        config->setDbDirectoryPath(SQLiteDBConfig::DEFAULT_DB_DIRECTORY_PATH());
    }

    StoreRegistry& reg = storeRegistry();
    // Covers lookup and insertion together; with a gap between them, two callers could each create
    // a store for one name.
    std::lock_guard lock(reg.lock);
    // Only the map key is normalised; the configuration keeps its own spelling.
    const std::string name = sqliteNormalized(config->getDbName());
    auto found = reg.stores.find(name);
    if (found != reg.stores.end()) {
        found->second->reOpen();
        return found->second;
    }
    auto db = SQLiteDB::create(config);
    reg.stores.emplace(name, db);
    return db;
}

}  // namespace qor
