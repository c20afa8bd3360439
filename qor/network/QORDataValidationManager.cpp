/*
 * Tests that a report exists before reading its event type; the first check that fails decides the
 * message.
 */
#include "qor/network/QORDataValidationManager.h"

#include "qor/platform/text/Text.h"

namespace qor {

QORDataValidationManager& QORDataValidationManager::shared() {
    // Never deleted, so references to it stay valid during process exit.
    static QORDataValidationManager* instance = new QORDataValidationManager();
    return *instance;
}

QORDataValidationManager::ValidationResult QORDataValidationManager::validateReportData(
    const std::optional<ReportData>& data) const {
    if (!data) return {false, "ReportData不能为空"};
    if (platform::text::isBlank(data->eventType)) return {false, "事件类型不能为空"};
    return {true, "验证通过"};
}

}  // namespace qor
