#pragma once

// What every demo section is handed: the SDK object and the loopback service it talks to.
namespace qor {
class QORSdk;
namespace testkit {
class EmbeddedAdService;
}
}  // namespace qor
