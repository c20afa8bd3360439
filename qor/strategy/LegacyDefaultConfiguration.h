// Internal: the configuration the older request models fall back to.
#pragma once

namespace qor {

struct QORConfiguration;

// The configuration the older request models fall back to when given none, built afresh at each call: empty
// identity apart from the main bundle's identifier and version, the older API catalogue's addresses and the
// legacy consent without a privacy agreement, which allows no ad request; every other field at its default.
QORConfiguration legacyDefaultConfiguration();

}  // namespace qor
