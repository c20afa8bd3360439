#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace qor::fuzz {

// A broken invariant ends the run the way a crash does, so libFuzzer keeps the input that broke it. The line
// goes to the log first: a target holds many checks, and the crash's stack names only the target.
inline void check(bool condition, std::source_location where = std::source_location::current()) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed at %s:%u\n", where.file_name(), static_cast<unsigned>(where.line()));
    std::abort();
}

}  // namespace qor::fuzz
