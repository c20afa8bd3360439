/*
 * Gives a view its card look by setting the background on the view and the corners, border and
 * shadow on its layer.
 */
#include "qor/views/QORAdCardView.h"

#include "qor/platform/ui/Layer.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

// The qualified call runs this class's version: a subclass's override is not reached during base
// construction.
QORAdCardView::QORAdCardView(const platform::ui::Rect& frame) : View(frame) { QORAdCardView::applyCardStyle(); }

void QORAdCardView::applyCardStyle() {
    setBackgroundColor(QORAdUIStyle::cardBackgroundColor());
    layer().setCornerRadius(QORAdUIStyle::cardCornerRadius);
    layer().setBorderWidth(QORAdUIStyle::cardBorderWidth);
    layer().setBorderColor(QORAdUIStyle::cardBorderColor());
    layer().setShadowColor(QORAdUIStyle::cardShadowColor());
    layer().setShadowOpacity(QORAdUIStyle::cardShadowOpacity);
    layer().setShadowRadius(QORAdUIStyle::cardShadowRadius);
    layer().setShadowOffset(QORAdUIStyle::cardShadowOffset);
}

}  // namespace qor
