#pragma once

// The Android-style state-control facades: report timing and the ad lifecycle.
#include "qor/compat/AdLifecycleManager.h"
#include "qor/compat/ReportTimingManager.h"
