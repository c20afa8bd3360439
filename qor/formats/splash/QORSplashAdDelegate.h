// Public: what a host hears of a shown splash ad, and how it ended.
#pragma once

#include <optional>

#include "qor/base/EnumNames.h"
#include "qor/diagnostics/QORError.h"
#include "qor/formats/splash/QORSplashDisplayModel.h"
#include "qor/platform/ui/Rect.h"

namespace qor {

// How a splash display ended; the first reason wins. `dismissed` is for hosts that end a display themselves:
// nothing in the SDK raises it.
enum class QORSplashFinishReason { skipped, autoClosed, timeout, dismissed, failed };

template <>
struct EnumNames<QORSplashFinishReason> {
    static constexpr std::array<EnumName<QORSplashFinishReason>, 5> table{{
        {QORSplashFinishReason::skipped, "skipped"},
        {QORSplashFinishReason::autoClosed, "autoClosed"},
        {QORSplashFinishReason::timeout, "timeout"},
        {QORSplashFinishReason::dismissed, "dismissed"},
        {QORSplashFinishReason::failed, "failed"},
    }};
};

// What a host hears of a shown splash ad, on the main thread: the exposure and the first click once each, the
// skip once, every failed action, and the finish once, last. Held weakly; the host implements every call.
class QORSplashAdDelegate {
public:
    virtual ~QORSplashAdDelegate() = default;

    virtual void splashAdDidExpose(const QORSplashDisplayModel& model) = 0;
    virtual void splashAdDidClick(const QORSplashDisplayModel& model, std::optional<platform::ui::Point> point) = 0;
    virtual void splashAdDidSkip(const QORSplashDisplayModel& model) = 0;
    virtual void splashAdDidFinish(const QORSplashDisplayModel& model, QORSplashFinishReason reason) = 0;
    virtual void splashAdDidFailAction(const QORSplashDisplayModel& model, const QORError& error) = 0;
};

}  // namespace qor
