#pragma once

namespace qor {

namespace platform {
class URL;
}

// What the SDK may open from ad data, whoever asks.
//
// Landing, fallback and download links: http or https with a host.
bool isOpenableWebLink(const platform::URL& url);
// Deep links: any app scheme, but never one that runs or shows content in place of an app (javascript, data,
// file, about, blob, vbscript); a link without a scheme opens nothing.
bool isOpenableDeepLink(const platform::URL& url);

}  // namespace qor
