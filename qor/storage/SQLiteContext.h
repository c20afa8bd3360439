// Internal: the parent folder of a table store's path.
#pragma once

#include <string>
#include <string_view>

namespace qor {

class SQLiteContext {
public:
    SQLiteContext() = delete;
    // The parent directory of a "/"-separated path: "/a/b/c" gives "/a/b", "/a/b/" gives "/a"; "/a", "/", a path
    // without a slash and the empty text give "/".
    static std::string getParentPath(std::string_view path);
};

}  // namespace qor
