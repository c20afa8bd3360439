// Internal: one table store per name for the process.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qor/storage/SQLiteDB.h"
#include "qor/storage/SQLiteDBConfig.h"

namespace qor {

// One table store per name for the whole process. Stores are never unregistered.
class SQLiteDBFactory {
public:
    SQLiteDBFactory() = delete;

    // A configuration for the context, named `dbName` when one is given (even an empty one).
    static std::shared_ptr<SQLiteDB> createSQLiteDB(std::shared_ptr<void> context,
                                                    const std::optional<std::string>& dbName);
    // Puts the defaults in place of a negative version and a blank name or path (changing `config`), then returns
    // the store registered under the name, reopened if it was closed, or makes and registers one. Only a new
    // store's configuration is kept, and only its listener is told.
    static std::shared_ptr<SQLiteDB> createSQLiteDB(const std::shared_ptr<SQLiteDBConfig>& config);
};

}  // namespace qor
