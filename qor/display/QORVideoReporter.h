// Public: a reporter that also reports video playback events.
#pragma once

#include "qor/display/QORAdReporter.h"
#include "qor/reporting/QORVideoEvent.h"

namespace qor {

// A reporter that also reports the playback events of video ads.
class QORVideoReporter : public QORAdReporter {
public:
    virtual void reportVideoEvent(const Bid& bid, QORVideoEvent event) = 0;
    virtual void reportVideoEvent(const Bid& bid, const QORAdReportContext& context, QORVideoEvent event) = 0;
};

}  // namespace qor
