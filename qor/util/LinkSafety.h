// Internal: what the SDK may open from ad data.
#pragma once

#include <cstddef>
#include <string_view>

namespace qor {

namespace platform {
class URL;
}

// What the SDK may open from ad data, whoever asks.
//
// Web pages (download links, tracking): http or https with a host.
bool isOpenableWebLink(const platform::URL& url);
// The same answer for text, given as it is sent: false where it does not parse as a URL.
bool isOpenableWebLink(std::string_view text);

// The longest deep link the SDK hands to the system.
inline constexpr std::size_t kMaxDeepLinkLength = 4096;

// Deep links: any app scheme, but never one that runs or shows content in place of an app (javascript, data,
// file, about, blob, vbscript), places a call or message or writes a mail on the user's behalf (tel, sms,
// facetime, mailto), or installs an app outside the store (itms-services); nothing longer than
// kMaxDeepLinkLength; a link without a scheme opens nothing.
bool isOpenableDeepLink(const platform::URL& url);

// The landing slot of a click, which ad servers also fill with app links (weixin://, tbopen://): whatever a deep
// link may be, except that an http or https link is a web page and needs a host.
bool isOpenableLandingLink(const platform::URL& url);

}  // namespace qor
