#pragma once

// Retry decisions and recovery resets for hosts written against the Android-style API.
#include "qor/compat/IntelligentRetryManager.h"
#include "qor/compat/SDKRecoveryHelper.h"
