/*
 * Builds network path records, either from given facts or by reading the Linux interface
 * directory, and keeps the current one in a process-wide store. The store takes makeDefault as its
 * source for the default value. A path counts as satisfied there as soon as one interface other
 * than "lo" is up.
 */
#include "qor/platform/device/NetworkPath.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "qor/platform/runtime/Once.h"

namespace qor::platform {
namespace fs = std::filesystem;
namespace {

struct NetworkPathStore : FactStore<NetworkPath> {
    NetworkPathStore() : FactStore<NetworkPath>(&NetworkPath::makeDefault) {}
};

// Gives an empty string when the file cannot be opened or read, which matches none of the values
// makeDefault compares with.
std::string readLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

bool NetworkPath::usesInterfaceType(InterfaceType type) const {
    return std::find(availableInterfaces.begin(), availableInterfaces.end(), type) != availableInterfaces.end();
}

NetworkPath NetworkPath::over(InterfaceType type, bool expensive, bool constrained) {
    NetworkPath path;
    path.status = Status::satisfied;
    path.availableInterfaces = {type};
    path.isExpensive = expensive;
    path.isConstrained = constrained;
    return path;
}

FactStore<NetworkPath>& NetworkPath::store() { return processSingleton<NetworkPathStore>(); }

NetworkPath NetworkPath::makeDefault() {
    NetworkPath path;
    std::error_code ec;
    std::vector<InterfaceType> found;
    // If the directory cannot be opened, the loop is skipped and the unsatisfied default path is
    // returned.
    for (fs::directory_iterator it("/sys/class/net", ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        const std::string name = dir.filename().string();
        if (name == "lo") continue;
        const std::string state = readLine(dir / "operstate");
        // Virtual links often report "unknown" while carrying traffic; their carrier flag tells.
        const bool up = state == "up" || (state == "unknown" && readLine(dir / "carrier") == "1");
        if (!up) continue;
        InterfaceType type = InterfaceType::other;
        // Checked before the link type because Wi-Fi interfaces commonly report type 1 as well and
        // would be taken for wired.
        if (fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec)) {
            type = InterfaceType::wifi;
        } else if (name.starts_with("wwan") || name.starts_with("rmnet")) {
            type = InterfaceType::cellular;
        } else if (readLine(dir / "type") == "1") {  // ARPHRD_ETHER
            type = InterfaceType::wiredEthernet;
        }
        // Two wired links that are up give one wiredEthernet entry.
        if (std::find(found.begin(), found.end(), type) == found.end()) found.push_back(type);
    }
    if (!found.empty()) {
        path.status = Status::satisfied;
        path.availableInterfaces = std::move(found);
        // Reads the list just moved into path, so it must follow that assignment. One active
        // cellular link is enough, even beside Wi-Fi.
        path.isExpensive = path.usesInterfaceType(InterfaceType::cellular);
    }
    return path;
}

}  // namespace qor::platform
