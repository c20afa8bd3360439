// Internal: the page document and content policy HTML creatives run under.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qor {

namespace platform {
class URL;
}

// The policy every creative page runs under: nothing by default; images and fonts from https and data URLs;
// media, connections and frames over https; inline and https scripts and styles; no base URL, no form posts.
inline constexpr std::string_view kCreativeContentSecurityPolicy =
    "default-src 'none'; img-src https: data:; media-src https:; script-src 'unsafe-inline' https:; "
    "style-src 'unsafe-inline' https:; font-src https: data:; connect-src https:; frame-src https:; "
    "base-uri 'none'; form-action 'none'";

// The policy as the first element of a page's head block, with its line break.
inline constexpr std::string_view kCreativeContentSecurityPolicyElement =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src https: data:; "
    "media-src https:; script-src 'unsafe-inline' https:; style-src 'unsafe-inline' https:; "
    "font-src https: data:; connect-src https:; frame-src https:; base-uri 'none'; form-action 'none'\">\n";

// The page document of an HTML creative, nothing when isSafeCreativeHTML refuses it. `headBlock` (which must
// begin with the policy element) goes right after the creative's own <head> start tag; without one, into a new
// head right after its <html> start tag; without either, the creative is wrapped whole in a new document. Only
// real start tags count: "<head" or "<html" followed by white space, ">" or "/", outside comments, scripts and
// styles, and before <body>, so a <header> element or a "<head" in a script never receives the policy. The
// creative is otherwise copied unchanged. Pure; any thread.
std::optional<std::string> buildMraidCreativeDocument(
    std::string_view creative, std::string_view headBlock = kCreativeContentSecurityPolicyElement);

// The base URL creative documents are loaded against: an https URL ending in "/" on a host under ".invalid",
// which never resolves, so a page gets an https origin that no server answers for. The environment variable
// QOR_CREATIVE_DOCUMENT_BASE_URL replaces the built-in value when it has that form. Made once, on first use.
const platform::URL& creativeDocumentBaseURL();

}  // namespace qor
