#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qor/network/HTTPClient.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/ReportBatchResult.h"

namespace qor {

// Fires tracking URLs: one GET per URL, all at once, as transfers of the SDK's HTTP client (started, not waited
// for one by one, so a dispatch of hundreds of URLs ties up no thread per URL; a lone URL is sent with the
// client's blocking send from the calling thread), with no body and no header fields of its own. Only http and
// https URLs with a host leave the SDK; any other text is an invalid-URL result and nothing is sent for it.
// Status 200 to 299 is success. Holds nothing between calls, so dispatches may run side by side.
class QORTrackingDispatcher {
public:
    explicit QORTrackingDispatcher(std::shared_ptr<HTTPClient> httpClient);

    // One result per URL, in completion order (not in the order of `urls`); blocks until every request has
    // finished, so call it from a task. `timeout` in seconds applies to each request; `operation` names the work
    // in the results' errors ("track_show"). Cancelling the calling task ends the transfers still running, which
    // then complete as failures. Never fails as a whole.
    std::vector<ReportURLResult> dispatch(const std::vector<std::string>& urls, const QORTrackingContext& context,
                                          double timeout, const std::string& operation) const;

private:
    struct Gathering;

    static ReportURLResult invalidURL(const std::string& url, const QORTrackingContext& context,
                                      const std::string& operation);
    static ReportURLResult resultOf(const std::string& url, const QORTrackingContext& context,
                                    const std::string& operation, const HTTPResult& answer);

    std::shared_ptr<HTTPClient> httpClient_;
};

}  // namespace qor
