/*
 * Starts a session under a new random id, with its state and flags at their defaults.
 */
#include "qor/display/QORAdDisplaySession.h"

#include <utility>

#include "qor/platform/text/Uuid.h"

namespace qor {

QORAdDisplaySession QORAdDisplaySession::make(QORAdDisplayModel model) {
    return QORAdDisplaySession{platform::Uuid::random().uuidString(), std::move(model)};
}

}  // namespace qor
