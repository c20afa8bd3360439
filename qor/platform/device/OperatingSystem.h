// Internal: the running operating system and its version.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/device/FactStore.h"

namespace qor::platform {

struct OperatingSystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    // "17.4.1"; a patch of 0 is written too ("17.4.0").
    std::string text() const;
    // Reads "6.1.0-18-amd64" or "17.4": numbers separated by dots, anything after the last number ignored.
    static std::optional<OperatingSystemVersion> parse(std::string_view text);

    auto operator<=>(const OperatingSystemVersion&) const = default;
};

// The running operating system. The default describes the real system (uname); tests and hosts replace it,
// for instance to exercise availability checks for another version.
struct OperatingSystem {
    std::string name;
    OperatingSystemVersion version;
    // Human-readable, for logs and request fields; not meant to be parsed.
    std::string versionString;

    // The short version text: "17.4", or "17.4.1" when the patch is not 0.
    std::string systemVersion() const;
    bool isAtLeast(OperatingSystemVersion minimum) const { return version >= minimum; }

    bool operator==(const OperatingSystem&) const = default;

    static OperatingSystem current() { return store().get(); }
    // The current versionString assigned into `into` (its room reused), without copying the whole record.
    static void readVersionString(std::string& into);
    static void setCurrent(OperatingSystem system) { store().set(std::move(system)); }
    static void resetCurrent() { store().reset(); }
    static FactStore<OperatingSystem>& store();
    static OperatingSystem makeDefault();
};

}  // namespace qor::platform
