#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qor/network/HTTPClient.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/ReportBatchResult.h"

namespace qor {

// Fires tracking URLs: one GET per URL, all at once, through the SDK's HTTP client, with no body and no header
// fields of its own. Only http and https URLs with a host leave the SDK; any other text is an invalid-URL result
// and nothing is sent for it. Status 200 to 299 is success. Holds nothing between calls, so dispatches may run
// side by side.
class QORTrackingDispatcher {
public:
    explicit QORTrackingDispatcher(std::shared_ptr<HTTPClient> httpClient);

    // One result per URL, in completion order (not in the order of `urls`); blocks until every request has
    // finished, so call it from a task. `timeout` in seconds applies to each request; `operation` names the work
    // in the results' errors ("track_show"). Never fails as a whole.
    std::vector<ReportURLResult> dispatch(const std::vector<std::string>& urls, const QORTrackingContext& context,
                                          double timeout, const std::string& operation) const;

private:
    ReportURLResult send(const std::string& url, const QORTrackingContext& context, double timeout,
                         const std::string& operation) const;

    std::shared_ptr<HTTPClient> httpClient_;
};

}  // namespace qor
