// Public: the host app's identity: bundle identifier and information.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/json/JsonObject.h"

namespace qor::platform {

template <class T>
class FactStore;

// The host app's identity: its bundle identifier and information dictionary. The default has no identifier
// and names the executable; hosts set their own at start-up (Bundle::setMain).
struct Bundle {
    static constexpr std::string_view kNameKey = "CFBundleName";
    static constexpr std::string_view kDisplayNameKey = "CFBundleDisplayName";
    static constexpr std::string_view kShortVersionKey = "CFBundleShortVersionString";
    static constexpr std::string_view kVersionKey = "CFBundleVersion";

    std::optional<std::string> identifier;
    // Absent when the bundle has no information dictionary at all.
    std::optional<JsonObject> infoDictionary;

    const JsonValue* infoValue(std::string_view key) const;
    // The value for `key` when it is text; absent for any other kind.
    std::optional<std::string> infoString(std::string_view key) const;

    std::optional<std::string> name() const { return infoString(kNameKey); }
    std::optional<std::string> displayName() const { return infoString(kDisplayNameKey); }
    std::optional<std::string> shortVersion() const { return infoString(kShortVersionKey); }
    std::optional<std::string> buildVersion() const { return infoString(kVersionKey); }

    bool operator==(const Bundle&) const = default;

    // Out of line: the store's locking and default are not repeated in every reader (store() needs FactStore.h).
    static Bundle main();
    static void setMain(Bundle bundle);
    static void resetMain();
    static FactStore<Bundle>& store();
    static Bundle makeDefault();
};

}  // namespace qor::platform
