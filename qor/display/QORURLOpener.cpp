/*
 * Turns an opener's completion callback into a blocking call by parking the caller on a shared
 * result.
 */
#include "qor/display/QORURLOpener.h"

#include "qor/platform/runtime/SharedResult.h"

namespace qor {

bool openAndWait(QORURLOpener& opener, const platform::URL& url) {
    platform::SharedResult<bool> outcome;
    opener.open(url, [outcome](bool success) { outcome.set(success); });
    return outcome.value();
}

}  // namespace qor
