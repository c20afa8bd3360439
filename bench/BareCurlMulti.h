#pragma once

// The bare libcurl side of the concurrent benchmarks: a batch of easy handles through one multi handle driven by
// the calling thread, the next transfer started as one completes so that at most `connections` run at once
// (libcurl's own per-host waiting list can stall a transfer for up to a second in this libcurl version).
#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace qor::bench {

// True when every transfer ended with a 2xx answer. `beforeStart(i)` runs before handle i is added.
inline bool runBareMultiBatch(CURLM* multi, const std::vector<CURL*>& handles, long connections,
                              const std::function<void(std::size_t)>& beforeStart = {}) {
    std::size_t started = 0;
    std::size_t completed = 0;
    bool failed = false;
    const auto startNext = [&] {
        if (beforeStart) beforeStart(started);
        curl_multi_add_handle(multi, handles[started++]);
    };
    while (started < handles.size() && started < static_cast<std::size_t>(connections)) startNext();
    while (completed < handles.size()) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            long status = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            failed |= message->data.result != CURLE_OK || status < 200 || status > 299;
            curl_multi_remove_handle(multi, message->easy_handle);
            ++completed;
            if (started < handles.size()) startNext();
        }
        if (completed < handles.size()) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    return !failed;
}

}  // namespace qor::bench
