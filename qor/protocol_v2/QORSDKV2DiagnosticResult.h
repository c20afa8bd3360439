// Public: what the service says about the SDK's integration.
#pragma once

#include <string>
#include <vector>

namespace qor {

// What the service says about the SDK's integration.
struct QORSDKV2DiagnosticResult {
    std::string configVersion;
    bool appValid = false;
    bool tokenValid = false;
    std::vector<std::string> checks;

    bool operator==(const QORSDKV2DiagnosticResult&) const = default;
};

}  // namespace qor
