// Internal: the MD5 text the SDK keys files and identifiers by.
#pragma once

#include <string>
#include <string_view>

namespace qor {

// The MD5 text the SDK's own features key files and identifiers by. Callers rely on its exact form: 32
// lower-case hexadecimal digits of the digest of the text's UTF-8 bytes.
class StringHashUtils {
public:
    StringHashUtils() = delete;

    static std::string md5(std::string_view text);
};

}  // namespace qor
