#pragma once

namespace qor {

// A parsed inline VAST document (a list of ads). A bid may carry one; it never travels in the JSON ad response.
// Its content joins with the video work.
struct QORVASTInlineDocument {
    bool operator==(const QORVASTInlineDocument&) const = default;
};

}  // namespace qor
