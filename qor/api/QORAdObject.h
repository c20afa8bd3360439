// Public: what every loaded ad tells about itself, and the ads a host may release.
#pragma once

#include <optional>
#include <string>

#include "qor/base/QORAdType.h"

namespace qor {

// What every loaded ad tells about itself.
class QORAdObject {
public:
    virtual ~QORAdObject() = default;
    virtual QORAdType adType() const = 0;
    virtual std::string bidId() const = 0;
    virtual std::optional<std::string> requestId() const = 0;
    virtual std::optional<std::string> traceId() const = 0;
};

// An ad object the host can release explicitly. Nothing in the SDK adopts or calls it.
class QORDestroyableAd {
public:
    virtual ~QORDestroyableAd() = default;
    virtual void destroy() = 0;
};

}  // namespace qor
