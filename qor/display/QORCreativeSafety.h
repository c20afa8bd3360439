// Internal: whether an HTML creative may be used at all.
#pragma once

#include <string_view>

namespace qor {

// Whether an HTML creative may be used at all: not blank, at most 512 KiB of UTF-8 as received, holding "<" and
// ">", no NUL, and, lower-cased, none of "http://", "file:", "content:", "javascript:", "intent:", "localhost",
// "127.0.0.1" and "[::1]" (so a plain-HTTP reference anywhere refuses it). Pure; any thread.
bool isSafeCreativeHTML(std::string_view html);

}  // namespace qor
