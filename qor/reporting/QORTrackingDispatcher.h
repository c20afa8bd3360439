// Internal: fires tracking URLs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qor/network/HTTPClient.h"
#include "qor/reporting/QORTrackingContext.h"
#include "qor/reporting/ReportBatchResult.h"

namespace qor {

// Fires tracking URLs: one GET per URL, all at once, as transfers of the SDK's HTTP client (started, not waited
// for one by one, so a dispatch of hundreds of URLs ties up no thread per URL), with no body and no header fields
// of its own. Only http and https URLs with a host leave the SDK; any other text is an invalid-URL result and
// nothing is sent for it. Status 200 to 299 is success. Holds nothing between calls, so dispatches may run side by
// side.
class QORTrackingDispatcher {
public:
    using Completion = std::function<void(std::vector<ReportURLResult>)>;

    explicit QORTrackingDispatcher(std::shared_ptr<HTTPClient> httpClient);

    // Starts every URL's request and returns; `completion` runs once with one result per URL, in completion order
    // (not in the order of `urls`), where the last answer arrives: on the HTTP client's completion thread, or on
    // this one when nothing needed the network, or when a lone URL ran here on an idle transport. No thread waits
    // for the requests. `timeout` in seconds applies to each request; `operation` names the work in the results'
    // errors ("track_show"). A step of the current task (a fresh one outside tasks): cancelling it ends the
    // transfers still running, which then complete as failures, and under a cancelled task nothing is sent. The
    // completion must only hand the results on or start the next step. Never fails as a whole.
    void start(const std::vector<std::string>& urls, const QORTrackingContext& context, double timeout,
               const std::string& operation, Completion completion) const;

    // `start`, waited for: for a caller with nothing else to do. A lone URL is sent with the client's blocking
    // send from this thread; several are started with the client's form for a waiting caller, whose completions
    // reach this thread without a worker of the pool, so dispatches from any number of workers side by side never
    // wait for one another's threads. The wait ends at the latest one second past `timeout`; a request still
    // unanswered then fails as timed out. Cancelling the calling task ends the transfers as `start` does.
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
