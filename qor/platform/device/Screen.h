// Public: the main screen's bounds and scale.
#pragma once

namespace qor::platform {

template <class T>
class FactStore;

// The main screen: its bounds in points (origin at 0, 0) and its scale in pixels per point. The default is a
// portrait phone screen, 390 by 844 points at scale 3.
struct Screen {
    double width = 390.0;
    double height = 844.0;
    double scale = 3.0;

    double nativeWidth() const { return width * scale; }
    double nativeHeight() const { return height * scale; }

    bool operator==(const Screen&) const = default;

    // Out of line: the store's locking and default are not repeated in every reader (store() needs FactStore.h).
    static Screen main();
    static void setMain(Screen screen);
    static void resetMain();
    static FactStore<Screen>& store();
};

}  // namespace qor::platform
