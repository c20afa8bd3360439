// Internal: a record type kept by the table store.
#pragma once

#include <concepts>
#include <optional>
#include <string>

#include "qor/storage/SQLiteRow.h"

namespace qor {

// A record type kept by the table store. The table and key column belong to the type; a record gives its key
// (absent or empty when it wants an automatic one on save) and its columns, and is made back from a stored row.
//
//     struct User {
//         static std::string dbTableName() { return "users"; }
//         static std::string dbPrimaryKeyColumn() { return "id"; }
//         std::optional<std::string> dbPrimaryKeyValue() const { return id; }
//         SQLiteRow dbColumnValues() const { return {{"name", name}}; }
//         explicit User(const SQLiteRow& databaseRow);
//         ...
//     };
//
// The store calls these members while it holds its lock: they must not call back into the same store.
template <class T>
concept QORSQLiteEntity = std::constructible_from<T, const SQLiteRow&> && requires(const T& entity) {
    { T::dbTableName() } -> std::convertible_to<std::string>;
    { T::dbPrimaryKeyColumn() } -> std::convertible_to<std::string>;
    { entity.dbPrimaryKeyValue() } -> std::convertible_to<std::optional<std::string>>;
    { entity.dbColumnValues() } -> std::convertible_to<SQLiteRow>;
};

}  // namespace qor
