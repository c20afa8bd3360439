// Public: a video reporter that also reports a splash ad's skip.
#pragma once

#include "qor/display/QORVideoReporter.h"

namespace qor {

// A video reporter that also reports a splash ad's skip.
class QORSplashReporter : public QORVideoReporter {
public:
    virtual void reportSplashSkip(const Bid& bid) = 0;
    // Reporters without a use for the context get the bid alone.
    virtual void reportSplashSkip(const Bid& bid, const QORAdReportContext& context) {
        (void)context;
        reportSplashSkip(bid);
    }
};

}  // namespace qor
