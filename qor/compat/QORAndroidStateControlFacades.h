// Public: the Android-style state-control facades in one include.
#pragma once

// The Android-style state-control facades: report timing, the ad lifecycle, unified timing and request
// concurrency.
#include "qor/compat/AdLifecycleManager.h"
#include "qor/compat/ReportTimingManager.h"
#include "qor/compat/ConcurrentRequestCoordinator.h"
#include "qor/compat/QORStateControlError.h"
#include "qor/compat/RealRequestExecutor.h"
#include "qor/compat/UnifiedTimingController.h"
