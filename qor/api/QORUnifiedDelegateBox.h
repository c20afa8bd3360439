// Internal: carries the host's unified delegate, weakly, through one load.
#pragma once

#include <memory>
#include <string>

#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/api/QORUnifiedLoadResult.h"
#include "qor/diagnostics/QORWeakDelegate.h"

namespace qor {

// Carries the host's unified delegate, weakly, through one load.
class QORUnifiedDelegateBox {
public:
    QORUnifiedDelegateBox() = default;
    explicit QORUnifiedDelegateBox(QORWeakDelegate<QORAdUnifiedDelegate> delegate) : delegate(std::move(delegate)) {}

    // Tells the delegate, when it still lives, how the load ended: an error only as adDidFail; otherwise at most
    // one bid event (the winning bid's price), at most one videoCached event, then adDidLoad.
    void deliver(const QORUnifiedLoadResult& result) const;
    // The ad a load's result is about, for a warning: its bid id, or its request's when it found none.
    static std::string adName(const QORUnifiedLoadResult& result);

    QORWeakDelegate<QORAdUnifiedDelegate> delegate;
};

}  // namespace qor
