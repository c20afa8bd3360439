// Public: the Android-style event-control facades in one include.
#pragma once

// The Android-style event-control facades: ids, deduplication, click validation, close managers, supplier
// statuses, fill and error timing, and the ad spot's parallel processing entry.
#include "qor/compat/AdCloseManager.h"
#include "qor/compat/ClickValidator.h"
#include "qor/compat/CloseEventManager.h"
#include "qor/compat/EventTimingController.h"
#include "qor/compat/QorAdBaseAdspotParallelIntegration.h"
#include "qor/compat/SupplierStatusManager.h"
#include "qor/compat/UniversalEventDeduplicationManager.h"
#include "qor/util/GlobalUniqueIdGenerator.h"
