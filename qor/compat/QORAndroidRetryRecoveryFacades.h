// Public: the Android-style retry and recovery facades in one include.
#pragma once

// Retry decisions and recovery resets for hosts written against the Android-style API.
#include "qor/compat/IntelligentRetryManager.h"
#include "qor/compat/SDKRecoveryHelper.h"
