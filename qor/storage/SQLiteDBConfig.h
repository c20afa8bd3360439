// Internal: how a table store is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qor/storage/IDBListener.h"

namespace qor {

// How a table store is made: its name (the key under which the factory registers it), a directory path and a
// version that are only stored and returned (the store keeps nothing on disk), a host context and a listener.
// The fields are plain values: set them before handing the configuration to the factory.
class SQLiteDBConfig {
public:
    // Defaults for new configurations; the factory also puts them in place of a blank name or path and of a
    // negative version.
    static std::string DEFAULT_DB_DIRECTORY_PATH();
    static void setDEFAULT_DB_DIRECTORY_PATH(std::string path);
    static std::string DEFAULT_DB_NAME();
    static void setDEFAULT_DB_NAME(std::string name);
    static std::int64_t DEFAULT_VERSION();
    static void setDEFAULT_VERSION(std::int64_t version);

    explicit SQLiteDBConfig(std::shared_ptr<void> context = nullptr);
    SQLiteDBConfig(std::shared_ptr<void> context, std::string dbName);
    SQLiteDBConfig(std::shared_ptr<void> context, std::string dbDirectoryPath, std::string dbName);

    const std::shared_ptr<void>& getContext() const { return context_; }
    void setContext(std::shared_ptr<void> context) { context_ = std::move(context); }
    const std::string& getDbDirectoryPath() const { return dbDirectoryPath_; }
    void setDbDirectoryPath(std::string path) { dbDirectoryPath_ = std::move(path); }
    const std::string& getDbName() const { return dbName_; }
    void setDbName(std::string name) { dbName_ = std::move(name); }
    std::int64_t getVersion() const { return version_; }
    void setVersion(std::int64_t version) { version_ = version; }
    const std::shared_ptr<IDBListener>& getDbListener() const { return dbListener_; }
    void setDbListener(std::shared_ptr<IDBListener> listener) { dbListener_ = std::move(listener); }

private:
    std::shared_ptr<void> context_;
    std::string dbDirectoryPath_;
    std::string dbName_;
    std::int64_t version_;
    std::shared_ptr<IDBListener> dbListener_;
};

}  // namespace qor
