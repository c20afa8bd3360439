/*
 * Keeps the per-thread count of open show calls and logs the warning for a delegate that is gone.
 * The count decides whether an event counts as heard, and a heard event keeps `tell` silent.
 */
#include "qor/diagnostics/QORWeakDelegate.h"

#include <string>

#include "qor/diagnostics/QORLogger.h"

namespace qor {

namespace {
// A depth, not a flag: when a nested scope ends, the outer one still counts as active.
thread_local int tlsShowCallDepth = 0;
}  // namespace

QORShowCallScope::QORShowCallScope() { ++tlsShowCallDepth; }

QORShowCallScope::~QORShowCallScope() { --tlsShowCallDepth; }

bool QORShowCallScope::active() { return tlsShowCallDepth > 0; }

void QORDelegateGoneNotice::tell(std::string_view ad, std::string_view event) {
    // The exchange lets just one of several racing callers log.
    if (heard_.load(std::memory_order_relaxed) || told_.exchange(true, std::memory_order_relaxed)) return;
    QORLogMetadata metadata;
    metadata.event = std::string(event);
    QORLogger::shared().log(QORLogLevel::warning,
                            "delegate released: " + std::string(event) + " of ad " + std::string(ad) +
                                " goes unheard, and so will the ad's later events; the SDK holds delegates weakly, "
                                "keep yours alive as long as its ad",
                            QORErrorModule::sdk, "delegate", std::nullopt, std::move(metadata));
}

}  // namespace qor
