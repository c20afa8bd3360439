// Internal: a rounded, clipping container for media.
#pragma once

#include "qor/platform/ui/View.h"

namespace qor {

// A rounded, clipping container for media on the secondary background. Main thread.
class QORAdMediaView : public platform::ui::View {
public:
    explicit QORAdMediaView(const platform::ui::Rect& frame = {});
};

}  // namespace qor
