/*
 * Keeps the main bundle in a process-wide FactStore and looks up entries in a bundle's information
 * dictionary. The store calls makeDefault when it is read before anything was set, so main()
 * answers even if no host has called setMain.
 */
#include "qor/platform/device/Bundle.h"

#include <cerrno>

#include "qor/platform/device/FactStore.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/Once.h"

namespace qor::platform {
namespace {

// Supplies the default maker that FactStore's constructor needs, as processSingleton is called
// without arguments.
struct BundleStore : FactStore<Bundle> {
    BundleStore() : FactStore<Bundle>(&Bundle::makeDefault) {}
};

}  // namespace

const JsonValue* Bundle::infoValue(std::string_view key) const {
    if (!infoDictionary) return nullptr;
    return infoDictionary->find(key);
}

std::optional<std::string> Bundle::infoString(std::string_view key) const {
    const JsonValue* value = infoValue(key);
    if (value == nullptr) return std::nullopt;
    return value->asString();
}

FactStore<Bundle>& Bundle::store() { return processSingleton<BundleStore>(); }

Bundle Bundle::main() { return store().get(); }

void Bundle::setMain(Bundle bundle) { store().set(std::move(bundle)); }

void Bundle::resetMain() { store().reset(); }

Bundle Bundle::makeDefault() {
    Bundle bundle;
    bundle.infoDictionary = JsonObject{};
    const char* executable = program_invocation_short_name;
    // Without a usable name the entry is left out, so name() is absent rather than empty.
    if (executable != nullptr && executable[0] != '\0') {
        bundle.infoDictionary->set(std::string(kNameKey), JsonValue(std::string(executable)));
    }
    return bundle;
}

}  // namespace qor::platform
