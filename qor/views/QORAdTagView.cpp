#include "qor/views/QORAdTagView.h"

#include "qor/platform/ui/Layer.h"
#include "qor/views/QORAdUIStyle.h"

namespace qor {

using namespace platform::ui;

namespace {
constexpr const char* kAdText = "广告";
}

QORAdTagView::QORAdTagView(const Rect& frame) : Label(frame) {
    setText(kAdText);
    setTextAlignment(TextAlignment::center);
    setFont(Font::system(11, Font::Weight::medium));
    setTextColor(QORAdUIStyle::adBadgeTextColor());
    setBackgroundColor(QORAdUIStyle::adBadgeBackgroundColor());
    layer().setCornerRadius(8);
    setClipsToBounds(true);
}

void QORAdTagView::configureCornerBadge() {
    setText(kAdText);
    setFont(Font::system(10, Font::Weight::semibold));
    setTextColor(QORAdUIStyle::adBadgeTextColor());
    setBackgroundColor(QORAdUIStyle::adBadgeBackgroundColor());
    setTextAlignment(TextAlignment::center);
    layer().setCornerRadius(4);
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
    setAccessibilityIdentifier("qor_ad_corner_badge");
}

}  // namespace qor
