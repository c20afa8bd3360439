/*
 * Gives new configurations their starting values from process-wide defaults that can change at run
 * time. The static accessors share one block of values guarded by a mutex, and the constructors
 * copy from it through the getters, so changing a default reaches only configurations made
 * afterwards.
 */
#include "qor/storage/SQLiteDBConfig.h"

#include <mutex>
#include <utility>

namespace qor {

namespace {

struct Defaults {
    std::mutex lock;
    std::string directoryPath = "/";
    std::string name = "Cache.db";
    std::int64_t version = 1;
};

Defaults& defaults() {
    // Allocated once and never deleted, so the defaults stay usable while other static objects are
    // destroyed at exit.
    static Defaults* instance = new Defaults();
    return *instance;
}

}  // namespace

std::string SQLiteDBConfig::DEFAULT_DB_DIRECTORY_PATH() {
    // The returned copy is made before the lock is released, so a concurrent setter cannot change
    // the text the caller holds.
    std::lock_guard lock(defaults().lock);
    return defaults().directoryPath;
}

void SQLiteDBConfig::setDEFAULT_DB_DIRECTORY_PATH(std::string path) {
    std::lock_guard lock(defaults().lock);
    defaults().directoryPath = std::move(path);
}

std::string SQLiteDBConfig::DEFAULT_DB_NAME() {
    std::lock_guard lock(defaults().lock);
    return defaults().name;
}

void SQLiteDBConfig::setDEFAULT_DB_NAME(std::string name) {
    std::lock_guard lock(defaults().lock);
    defaults().name = std::move(name);
}

std::int64_t SQLiteDBConfig::DEFAULT_VERSION() {
    std::lock_guard lock(defaults().lock);
    return defaults().version;
}

void SQLiteDBConfig::setDEFAULT_VERSION(std::int64_t version) {
    std::lock_guard lock(defaults().lock);
    defaults().version = version;
}

SQLiteDBConfig::SQLiteDBConfig(std::shared_ptr<void> context)
    : context_(std::move(context)),
      dbDirectoryPath_(DEFAULT_DB_DIRECTORY_PATH()),
      dbName_(DEFAULT_DB_NAME()),
      version_(DEFAULT_VERSION()),
      dbListener_(std::make_shared<SimpleDBListener>()) {}

// The delegated constructor fills every field first; then only the name is replaced, even by an
// empty one.
SQLiteDBConfig::SQLiteDBConfig(std::shared_ptr<void> context, std::string dbName) : SQLiteDBConfig(std::move(context)) {
    dbName_ = std::move(dbName);
}

SQLiteDBConfig::SQLiteDBConfig(std::shared_ptr<void> context, std::string dbDirectoryPath, std::string dbName)
    : SQLiteDBConfig(std::move(context)) {
    dbDirectoryPath_ = std::move(dbDirectoryPath);
    dbName_ = std::move(dbName);
}

}  // namespace qor
