// Public: the context argument Android-style helpers take and never read.
#pragma once

namespace qor {

// Stands where an Android-style helper takes its context: any value converts to it, and it is never read.
struct IgnoredContext {
    IgnoredContext() noexcept = default;
    template <class T>
    IgnoredContext(const T&) noexcept {}  // NOLINT(google-explicit-constructor): any value may stand here
};

}  // namespace qor
