// Public: the SDK's one error value.
#pragma once

#include <optional>
#include <string>

#include "qor/diagnostics/QORErrorCode.h"
#include "qor/diagnostics/QORErrorContext.h"
#include "qor/diagnostics/QORErrorDomain.h"
#include "qor/diagnostics/QORErrorLevel.h"
#include "qor/diagnostics/QORErrorStage.h"

namespace qor {

// The SDK's one error value: every failure reported to the host, the logs, traces and reports is a QORError.
// Texts, domain, level and stage left out when building are filled from fixed per-code tables, so a code carries
// the same defaults wherever it is raised; a value the builder passes always wins (an empty text stays empty).
struct QORError {
    QORErrorCode code;
    QORErrorContext context;
    std::string userDescription;
    std::string debugDescription;
    QORErrorDomain errorDomain;
    QORErrorLevel errorLevel;
    QORErrorStage errorStage;

    QORError(QORErrorCode code, QORErrorContext context, std::optional<std::string> userDescription = std::nullopt,
             std::optional<std::string> debugDescription = std::nullopt,
             std::optional<QORErrorDomain> errorDomain = std::nullopt,
             std::optional<QORErrorLevel> errorLevel = std::nullopt,
             std::optional<QORErrorStage> errorStage = std::nullopt);

    // The per-code defaults: the Chinese user text, domain, level and stage.
    static std::string defaultUserDescription(QORErrorCode code);
    static QORErrorDomain defaultDomain(QORErrorCode code);
    static QORErrorLevel defaultLevel(QORErrorCode code);
    static QORErrorStage defaultStage(QORErrorCode code);

    // True for requestTimeout, requestCancelled, networkUnavailable, invalidHTTPStatus and reportPartiallyFailed.
    bool isRetryable() const;

    // "[code] userDescription module=m op=o domain=d stage=s level=l", then " cause=debugDescription" when the
    // debug text says something the user text does not: what the error prints as, to the host and in the log.
    std::string description() const;

    bool operator==(const QORError&) const = default;
};

}  // namespace qor
