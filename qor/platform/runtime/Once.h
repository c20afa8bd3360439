// Internal: process-wide instances that are never destroyed.
#pragma once

namespace qor::platform {

// The process-wide instance of T, created on first use (thread-safe) and never destroyed, so it stays usable
// from detached threads and static destructors while the process exits.
template <class T>
T& processSingleton() {
    static T* instance = new T();
    return *instance;
}

}  // namespace qor::platform
