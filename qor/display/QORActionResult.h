// Public: the outcome of one click action.
#pragma once

#include <string>
#include <variant>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/QORError.h"

namespace qor {

// The outcome of one click action: what was opened, or why nothing was.
struct QORActionResult {
    enum class Kind { deepLinkOpened, fallbackOpened, deepLinkFailedFallbackOpened, ignored, failed };

    struct DeepLinkOpened {
        std::string deepLink;
        bool operator==(const DeepLinkOpened&) const = default;
    };
    struct FallbackOpened {
        std::string fallback;
        bool operator==(const FallbackOpened&) const = default;
    };
    struct DeepLinkFailedFallbackOpened {
        std::string deepLink;
        std::string fallback;
        bool operator==(const DeepLinkFailedFallbackOpened&) const = default;
    };
    struct Ignored {
        std::string reason;
        bool operator==(const Ignored&) const = default;
    };
    struct Failed {
        QORError error;
        bool operator==(const Failed&) const = default;
    };

    // In the order of Kind.
    std::variant<DeepLinkOpened, FallbackOpened, DeepLinkFailedFallbackOpened, Ignored, Failed> value;

    // Out of line, as the case queries: building or inspecting the variant instantiates its members.
    static QORActionResult deepLinkOpened(std::string deepLink);
    static QORActionResult fallbackOpened(std::string fallback);
    static QORActionResult deepLinkFailedFallbackOpened(std::string deepLink, std::string fallback);
    static QORActionResult ignored(std::string reason);
    static QORActionResult failed(QORError error);

    Kind kind() const;
    // True when something was opened.
    bool success() const { return kind() <= Kind::deepLinkFailedFallbackOpened; }
    // The failure's error, when it is one.
    const QORError* error() const;

    // "deepLinkOpened(app://x)", "failed([invalidTrackingURL] ...)": for logs and test failures.
    std::string description() const;

    bool operator==(const QORActionResult&) const = default;
};

template <>
struct EnumNames<QORActionResult::Kind> {
    using K = QORActionResult::Kind;
    static constexpr std::array<EnumName<K>, 5> table{{
        {K::deepLinkOpened, "deepLinkOpened"},
        {K::fallbackOpened, "fallbackOpened"},
        {K::deepLinkFailedFallbackOpened, "deepLinkFailedFallbackOpened"},
        {K::ignored, "ignored"},
        {K::failed, "failed"},
    }};
};

}  // namespace qor
