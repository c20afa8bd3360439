#pragma once

#include <cstdlib>

namespace qor::fuzz {

// A broken invariant ends the run the way a crash does, so libFuzzer keeps the input that broke it.
inline void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace qor::fuzz
