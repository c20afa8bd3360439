// Internal: reads the safe subset of inline VAST a creative may carry.
#pragma once

#include <expected>
#include <string_view>

#include "qor/base/QORVASTInlineDocument.h"

namespace qor {

enum class QORVASTInlineParseError {
    payloadTooLarge,
    unsafeXML,
    unsupportedVersion,
    wrapperNotResolved,
    malformedXML,
    invalidAdPod,
    invalidSkipOffset,
    unsafeCompanion,
};

// Reads the narrow, safe subset of VAST 4.0 to 4.3 a creative may carry as text: inline ads only (nothing is
// fetched), no document-type or entity declarations, at most 1 MiB, consistent ad pods, skip offsets within the
// duration and image companions with safe https URLs. Everything else in the document is not read. Pure.
namespace QORVASTInlineParser {

std::expected<QORVASTInlineDocument, QORVASTInlineParseError> parse(std::string_view text);

}  // namespace QORVASTInlineParser

}  // namespace qor
