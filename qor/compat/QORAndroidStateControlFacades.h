#pragma once

// The Android-style state-control facades: report timing.
#include "qor/compat/ReportTimingManager.h"
