/*
 * Describes the running system from uname and parses its release text into three numbers. The
 * result is the default of a process-wide store, which callers can replace. Parsing is lenient: a
 * leading number is required, and the rest is filled in as far as it can be read.
 */
#include "qor/platform/device/OperatingSystem.h"

#include <sys/utsname.h>

#include "qor/platform/runtime/Once.h"

namespace qor::platform {
namespace {

struct OperatingSystemStore : FactStore<OperatingSystem> {
    OperatingSystemStore() : FactStore<OperatingSystem>(&OperatingSystem::makeDefault) {}
};

// Reads up to 9 digits so the value always fits an int.
std::optional<int> readNumber(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    // No digit at pos means no number, and pos is left where it was.
    if (pos == start) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

std::string OperatingSystemVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<OperatingSystemVersion> OperatingSystemVersion::parse(std::string_view text) {
    std::size_t pos = 0;
    OperatingSystemVersion version;
    auto major = readNumber(text, pos);
    if (!major) return std::nullopt;
    version.major = *major;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (auto minor = readNumber(text, pos)) {
            version.minor = *minor;
            if (pos < text.size() && text[pos] == '.') {
                ++pos;
                if (auto patch = readNumber(text, pos)) version.patch = *patch;
            }
        }
    }
    return version;
}

std::string OperatingSystem::systemVersion() const {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor);
    // Unlike text(), drops a zero patch: 17.4.0 becomes "17.4".
    if (version.patch != 0) text += "." + std::to_string(version.patch);
    return text;
}

FactStore<OperatingSystem>& OperatingSystem::store() { return processSingleton<OperatingSystemStore>(); }

void OperatingSystem::readVersionString(std::string& into) {
    store().read([&into](const OperatingSystem& system) { into.assign(system.versionString); });
}

OperatingSystem OperatingSystem::makeDefault() {
    OperatingSystem system;
    struct utsname info {};
    if (::uname(&info) == 0) {
        system.name = info.sysname;
        // A release that does not start with a digit yields 0.0.0 instead of a failure.
        system.version = OperatingSystemVersion::parse(info.release).value_or(OperatingSystemVersion{});
        // Needs version set first, as systemVersion reads it. Release "6.1.0-18-amd64" on Linux
        // gives "Version 6.1 (Linux 6.1.0-18-amd64)".
        system.versionString =
            std::string("Version ") + system.systemVersion() + " (" + info.sysname + " " + info.release + ")";
    } else {
        system.name = "Linux";
        system.versionString = "Version 0.0";
    }
    return system;
}

}  // namespace qor::platform
