/*
 * Turns the three check flags into one status text.
 */
#include "qor/diagnostics/QORAdSpotValidationResult.h"

namespace qor {

std::string QORAdSpotValidationResult::getOverallStatus() const {
    if (isAllSuccess()) return "成功";
    std::string failed;
    // The comma precedes later names only: failed parameters and render give "失败(参数传递,渲染)".
    auto add = [&failed](bool passed, const char* check) {
        if (passed) return;
        if (!failed.empty()) failed += ',';
        failed += check;
    };
    add(parameterPassed, "参数传递");
    add(preLoadSuccess, "预加载");
    add(renderSuccess, "渲染");
    return "失败(" + failed + ")";
}

}  // namespace qor
