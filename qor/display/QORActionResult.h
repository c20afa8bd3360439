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

    static QORActionResult deepLinkOpened(std::string deepLink) { return {DeepLinkOpened{std::move(deepLink)}}; }
    static QORActionResult fallbackOpened(std::string fallback) { return {FallbackOpened{std::move(fallback)}}; }
    static QORActionResult deepLinkFailedFallbackOpened(std::string deepLink, std::string fallback) {
        return {DeepLinkFailedFallbackOpened{std::move(deepLink), std::move(fallback)}};
    }
    static QORActionResult ignored(std::string reason) { return {Ignored{std::move(reason)}}; }
    static QORActionResult failed(QORError error) { return {Failed{std::move(error)}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // True when something was opened.
    bool success() const { return kind() <= Kind::deepLinkFailedFallbackOpened; }
    // The failure's error, when it is one.
    const QORError* error() const {
        const auto* failed = std::get_if<Failed>(&value);
        return failed != nullptr ? &failed->error : nullptr;
    }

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
