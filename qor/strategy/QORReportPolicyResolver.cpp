/*
 * Answers tracking questions from a report policy. The overloads taking a decision handle a null
 * one themselves and otherwise pass its report policy on, so the rules live in the policy
 * overloads.
 */
#include "qor/strategy/QORReportPolicyResolver.h"

#include "qor/platform/text/Text.h"

namespace qor {

bool QORReportPolicyResolver::shouldTrack(QORTrackingEvent event, const QORReportPolicy* policy) {
    if (policy == nullptr) return true;
    // There is no default label, so a compiler with switch warnings on can point out an event not
    // listed here.
    switch (event) {
        case QORTrackingEvent::show: return policy->enableExposure.value_or(true);
        case QORTrackingEvent::click: return policy->enableClick.value_or(true);
        case QORTrackingEvent::close: return policy->enableClose.value_or(true);
        case QORTrackingEvent::playStart:
        case QORTrackingEvent::videoFirstQuartile:
        case QORTrackingEvent::videoMidpoint:
        case QORTrackingEvent::videoThirdQuartile:
        case QORTrackingEvent::playComplete:
        case QORTrackingEvent::playSkip:
        case QORTrackingEvent::playClose:
        case QORTrackingEvent::videoError:
        case QORTrackingEvent::videoMute:
        case QORTrackingEvent::videoUnmute:
        case QORTrackingEvent::videoPause:
        case QORTrackingEvent::videoResume:
        // Splash skips share the video switch with the playback events.
        case QORTrackingEvent::splashSkip: return policy->enableVideoEvents.value_or(true);
        case QORTrackingEvent::reward: return policy->enableReward.value_or(true);
        case QORTrackingEvent::win:
        case QORTrackingEvent::loss: return policy->enableWinLoss.value_or(true);
        case QORTrackingEvent::deepSuccess:
        case QORTrackingEvent::deepFail:
        case QORTrackingEvent::open:
        case QORTrackingEvent::download:
        case QORTrackingEvent::downloaded:
        case QORTrackingEvent::install:
        case QORTrackingEvent::installed: return true;
    }
    // Reached only by a value that no case lists, which is then tracked.
    return true;
}

bool QORReportPolicyResolver::shouldTrack(QORTrackingEvent event, const QORAdLoadDecision* decision) {
    return decision == nullptr || shouldTrack(event, &decision->reportPolicy);
}

std::optional<double> QORReportPolicyResolver::dedupeWindowSeconds(const QORAdLoadDecision* decision) {
    if (decision == nullptr) return std::nullopt;
    // An unset window also gives nullopt, so callers cannot tell it from a null decision.
    return decision->reportPolicy.dedupeWindowSeconds;
}

std::vector<std::string> QORReportPolicyResolver::missingRequiredMacros(const std::vector<std::string>& urls,
                                                                        const QORReportPolicy* policy) {
    std::vector<std::string> missing;
    if (policy == nullptr || !policy->requiredMacros) return missing;
    // The newline keeps a macro from forming across two URLs: "a[T" and "S]" join as "a[T", a
    // newline and "S]", which does not contain "[TS]".
    const std::string text = platform::text::joined(urls, "\n");
    for (const std::string& name : *policy->requiredMacros) {
        // Either bracket style is enough, and case must match. With no URLs the text is empty, so
        // each name is reported, repeated names once per listing.
        if (text.find("[" + name + "]") == std::string::npos && text.find("{" + name + "}") == std::string::npos) {
            missing.push_back(name);
        }
    }
    return missing;
}

std::vector<std::string> QORReportPolicyResolver::missingRequiredMacros(const std::vector<std::string>& urls,
                                                                        const QORAdLoadDecision* decision) {
    if (decision == nullptr) return {};
    return missingRequiredMacros(urls, &decision->reportPolicy);
}

}  // namespace qor
