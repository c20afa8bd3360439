/*
 * Cuts a path at its last slash, after dropping one trailing slash, and falls back to the root.
 */
#include "qor/storage/SQLiteContext.h"

namespace qor {

std::string SQLiteContext::getParentPath(std::string_view path) {
    if (path == "/") return "/";
    if (path.ends_with('/')) path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash != std::string_view::npos && slash > 0) return std::string(path.substr(0, slash));
    return "/";
}

}  // namespace qor
