#pragma once

// The Android-style state control classes.
#include "qor/compat/AdLifecycleManager.h"
