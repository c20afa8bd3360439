// Public: the Android-style shake listener.
#pragma once

namespace qor {

// The Android-style shake listener. It lives with the splash view loader, the one part of the SDK that takes it;
// the other single-purpose listeners of the Android-style API list it with them.
class ShakeEventListener {
public:
    virtual ~ShakeEventListener() = default;
    virtual void onShake() {}
};

}  // namespace qor
