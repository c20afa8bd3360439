#pragma once

#include <memory>

#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/api/QORUnifiedLoadResult.h"

namespace qor {

// Carries the host's unified delegate, weakly, through one load.
class QORUnifiedDelegateBox {
public:
    QORUnifiedDelegateBox() = default;
    explicit QORUnifiedDelegateBox(std::weak_ptr<QORAdUnifiedDelegate> delegate) : delegate(std::move(delegate)) {}

    // Tells the delegate, when it still lives, how the load ended: an error only as adDidFail; otherwise at most
    // one bid event (the winning bid's price), at most one videoCached event, then adDidLoad.
    void deliver(const QORUnifiedLoadResult& result) const;

    std::weak_ptr<QORAdUnifiedDelegate> delegate;
};

}  // namespace qor
