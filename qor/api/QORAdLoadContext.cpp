/*
 * Moves one format's request into the variant the context holds.
 */
#include "qor/api/QORAdLoadContext.h"

#include <utility>

namespace qor {

QORAdLoadContext::QORAdLoadContext(Value value) : value_(std::move(value)) {}

}  // namespace qor
