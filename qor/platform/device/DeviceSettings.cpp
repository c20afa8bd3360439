/*
 * Provides the single process-wide store behind DeviceSettings, whose default is a record with its
 * member initialisers: motion allowed and full volume.
 */
#include "qor/platform/device/DeviceSettings.h"

#include "qor/platform/runtime/Once.h"

namespace qor::platform {
namespace {

struct DeviceSettingsStore : FactStore<DeviceSettings> {
    DeviceSettingsStore() : FactStore<DeviceSettings>([] { return DeviceSettings{}; }) {}
};

}  // namespace

FactStore<DeviceSettings>& DeviceSettings::store() { return processSingleton<DeviceSettingsStore>(); }

}  // namespace qor::platform
