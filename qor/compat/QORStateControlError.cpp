/*
 * Builds a failure value from an error's table row, leaving detail empty.
 */
#include "qor/compat/QORStateControlError.h"

namespace qor {

StateControlFailure StateControlFailure::from(QORStateControlError error) {
    return {error, std::string(enumRow(error).localizedDescription), {}};
}

}  // namespace qor
