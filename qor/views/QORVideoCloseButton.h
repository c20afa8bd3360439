// Internal: the video views' close button.
#pragma once

#include "qor/views/QORAdCloseButton.h"

namespace qor {

// The shared close button under a type of the video views' own.
class QORVideoCloseButton final : public QORAdCloseButton {
public:
    using QORAdCloseButton::QORAdCloseButton;
};

}  // namespace qor
