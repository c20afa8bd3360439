#pragma once

// The Android-style event-control facades: ids, deduplication, click validation, close managers.
#include "qor/compat/AdCloseManager.h"
#include "qor/compat/ClickValidator.h"
#include "qor/compat/CloseEventManager.h"
#include "qor/compat/UniversalEventDeduplicationManager.h"
#include "qor/util/GlobalUniqueIdGenerator.h"
