/*
 * Keeps the main screen's record in one process-wide store whose default is a value-initialised
 * Screen; the static accessors read, replace or reset that record.
 */
#include "qor/platform/device/Screen.h"

#include "qor/platform/device/FactStore.h"
#include "qor/platform/runtime/Once.h"

namespace qor::platform {
namespace {

struct ScreenStore : FactStore<Screen> {
    ScreenStore() : FactStore<Screen>([] { return Screen{}; }) {}
};

}  // namespace

FactStore<Screen>& Screen::store() { return processSingleton<ScreenStore>(); }

Screen Screen::main() { return store().get(); }

void Screen::setMain(Screen screen) { store().set(screen); }

void Screen::resetMain() { store().reset(); }

}  // namespace qor::platform
