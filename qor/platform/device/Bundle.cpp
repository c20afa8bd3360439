#include "qor/platform/device/Bundle.h"

#include <cerrno>

#include "qor/platform/runtime/Once.h"

namespace qor::platform {
namespace {

struct BundleStore : FactStore<Bundle> {
    BundleStore() : FactStore<Bundle>(&Bundle::makeDefault) {}
};

}  // namespace

const InfoValue* Bundle::infoValue(std::string_view key) const {
    if (!infoDictionary) return nullptr;
    const auto it = infoDictionary->find(std::string(key));
    return it == infoDictionary->end() ? nullptr : &it->second;
}

std::optional<std::string> Bundle::infoString(std::string_view key) const {
    const InfoValue* value = infoValue(key);
    if (value == nullptr || value->asString() == nullptr) return std::nullopt;
    return *value->asString();
}

FactStore<Bundle>& Bundle::store() { return processSingleton<BundleStore>(); }

Bundle Bundle::makeDefault() {
    Bundle bundle;
    bundle.infoDictionary = InfoValue::Dictionary{};
    const char* executable = program_invocation_short_name;
    if (executable != nullptr && executable[0] != '\0') {
        bundle.infoDictionary->emplace(std::string(kNameKey), InfoValue(std::string(executable)));
    }
    return bundle;
}

}  // namespace qor::platform
