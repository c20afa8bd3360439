// Internal: told when a table store is made.
#pragma once

#include <cstdint>
#include <memory>

namespace qor {

class SQLiteDB;

// Told when a store is made from a configuration that holds the listener. Versions are never compared, so the
// store never calls onUpgradeHandler.
class IDBListener {
public:
    virtual ~IDBListener() = default;
    virtual void onUpgradeHandler(const std::shared_ptr<SQLiteDB>& db, std::int64_t oldVersion,
                                  std::int64_t newVersion) {
        (void)db;
        (void)oldVersion;
        (void)newVersion;
    }
    // Runs on the thread that makes the store; from the factory while its registry lock is held, so it must not
    // call the factory.
    virtual void onDbCreateHandler(const std::shared_ptr<SQLiteDB>& db) { (void)db; }
};

// Does nothing on either event; every new configuration starts with one.
class SimpleDBListener : public IDBListener {};

}  // namespace qor
