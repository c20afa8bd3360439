// Internal: named constants in the style of the Android SDK.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qor {

struct QORConfiguration;

// Named constants in the style of the Android SDK: supplier tags, business types, status and request codes,
// preference, bundle and intent keys, click and slot macro keys, bidding settings and report event codes.
// Values only; no behaviour. Some values repeat on purpose (SDK_TAG_JZT, REPORT_EVENT_PLAY_TIMEOUT), so a lookup
// keyed by them cannot tell the two apart.
struct QorAdsConstant {
    QorAdsConstant() = delete;

    // Supplier tags.
    static constexpr std::string_view NOT_SUPPORT_SUPPLIER_TIPS = "Unsupported SDK supplier, skip loading.";
    static constexpr std::string_view SDK_TAG_YLH = "YLH";
    static constexpr std::string_view SDK_TAG_GDT = "GDT";
    static constexpr std::string_view SDK_TAG_CSJ = "CSJ";
    static constexpr std::string_view SDK_TAG_BAIDU = "BD";
    static constexpr std::string_view SDK_TAG_KS = "KS";
    static constexpr std::string_view SDK_TAG_JD = "JD";
    static constexpr std::string_view SDK_TAG_JZT = "JD";
    static constexpr std::string_view TAG_API = "API";

    // Business types, defaults and time-outs.
    static constexpr std::int64_t AD_BUSINESS_TYPE_API = 1;
    static constexpr std::int64_t AD_BUSINESS_TYPE_SDK = 2;
    static constexpr double DEFAULT_PERCENT = 0.0;
    static constexpr std::int64_t AD_API_TIME_OUT = 600;
    static constexpr std::int64_t AD_TIME_OUT_DEFAULT = 1000;

    // Ad status codes.
    static constexpr std::int64_t AD_STATUS_DEFAULT = -1;
    static constexpr std::int64_t AD_STATUS_LOADING = 0;
    static constexpr std::int64_t AD_STATUS_LOAD_SUCCESS = 1;
    static constexpr std::int64_t AD_STATUS_LOAD_FAILED = 2;
    static constexpr std::int64_t AD_STATUS_NEED_SHOW = 3;
    static constexpr std::int64_t AD_STATUS_CLOSED = 4;

    // Request codes and strategy cache time.
    static constexpr std::int64_t REQUEST_PERMISSION_BASE = 10003;
    static constexpr std::int64_t REQUEST_PERMISSION_LOCATION = 10004;
    static constexpr std::int64_t REQUEST_LOCATION_CODE = 10005;
    static constexpr std::int64_t AD_STRATEGY_CACHE_TIME = 10;

    // Preference and cache keys.
    static constexpr std::string_view PREF_KEY_IPV4 = "ip";
    static constexpr std::string_view PREF_KEY_OAID = "oaid";
    static constexpr std::string_view PREF_KEY_LAT = "lat";
    static constexpr std::string_view PREF_KEY_LON = "lon";
    static constexpr std::string_view PREF_KEY_COUNTRY = "country";
    static constexpr std::string_view PREF_KEY_REGION = "region";
    static constexpr std::string_view PREF_KEY_CITY = "city";
    static constexpr std::string_view PREF_KEY_MEDIA_SITE_ID = "media_site_id";
    static constexpr std::string_view PREF_KEY_AUDIO_STATE = "audio_state";
    static constexpr std::string_view PREF_KEY_ORIENTATION = "screen_orientation";
    static constexpr std::string_view CACHE_KEY_STRATEGY = "strategy #";

    // Bundle and intent keys.
    static constexpr std::string_view BUNDLE_DATA_VIDEO_POSITION = "video_position";
    static constexpr std::string_view BUNDLE_DATA_VIDEO_LEFT_SECOND = "video_left_second";
    static constexpr std::string_view BUNDLE_DATA_WEB_JSON_STRING = "web_view_json_string";
    static constexpr std::string_view INTENT_DATA_RESP_APP = "resp_app";
    static constexpr std::string_view INTENT_DATA_VIDEO_URL = "video_url";
    static constexpr std::string_view INTENT_DATA_TAB_CLICK_INDEX = "click_index";
    static constexpr std::string_view INTENT_DATA_CLICK_URLS = "clickurl";
    static constexpr std::string_view INTENT_DATA_AD_DESC_TEXT = "ad_desc";

    // Slot-size and touch macro keys: the placeholders that slot and click values replace in tracking URLs.
    static constexpr std::string_view AD_SPOT_SLOT_W = "_SLOTX_";
    static constexpr std::string_view AD_SPOT_SLOT_H = "_SLOTY_";
    static constexpr std::string_view TOUCH_INFO_KEY_DOWNX = "_DOWNX_";
    static constexpr std::string_view TOUCH_INFO_KEY_DOWNY = "_DOWNY_";
    static constexpr std::string_view TOUCH_INFO_KEY_ABDOWNX = "_ABDOWNX_";
    static constexpr std::string_view TOUCH_INFO_KEY_ABDOWNY = "_ABDOWNY_";
    static constexpr std::string_view TOUCH_INFO_KEY_C_DOWN_OFFSET_X = "_C_DOWN_OFFSET_X_";
    static constexpr std::string_view TOUCH_INFO_KEY_C_DOWN_OFFSET_Y = "_C_DOWN_OFFSET_Y_";
    static constexpr std::string_view TOUCH_INFO_KEY_C_DOWN_TIME = "_C_DOWN_TIME_";
    static constexpr std::string_view TOUCH_INFO_KEY_DP_UP_X = "_DP_UP_X_";
    static constexpr std::string_view TOUCH_INFO_KEY_DP_UP_Y = "_DP_UP_Y_";
    static constexpr std::string_view TOUCH_INFO_KEY_C_UP_X = "_C_UP_X_";
    static constexpr std::string_view TOUCH_INFO_KEY_C_UP_Y = "_C_UP_Y_";
    static constexpr std::string_view TOUCH_INFO_KEY_C_UP_OFFSET_X = "_C_UP_OFFSET_X_";
    static constexpr std::string_view TOUCH_INFO_KEY_C_UP_OFFSET_Y = "_C_UP_OFFSET_Y_";
    static constexpr std::string_view TOUCH_INFO_KEY_C_UP_TIME = "_C_UP_TIME_";
    static constexpr std::string_view TOUCH_INFO_KEY_TIME_MILLIS_SECOND = "_MTS_";
    static constexpr std::string_view TOUCH_INFO_KEY_TIME_SECOND = "_TS_";

    // Bidding.
    static constexpr bool ENABLE_BIDDING_MODE = true;
    static constexpr std::int64_t BIDDING_TIMEOUT_MS = 1000;
    static constexpr std::int64_t BIDDING_GLOBAL_TIMEOUT_MS = 1000;
    static constexpr std::string_view BIDDING_PRICE_UNIT = "cent";
    // The bidding encryption key is a setting, not a constant: the running configuration's key when it sets one,
    // else the environment's key (QOR_BIDDING_ENCRYPTION_KEY) or the built-in one, the key prices are encrypted
    // under; with a configuration given, its own key first. Never log it.
    static std::string BIDDING_ENCRYPTION_KEY();
    static std::string BIDDING_ENCRYPTION_KEY(const QORConfiguration& configuration);

    // Report event codes.
    static constexpr std::int64_t REPORT_EVENT_REQUEST = 1;
    static constexpr std::int64_t REPORT_EVENT_REQ_UPPER = 2;
    static constexpr std::int64_t REPORT_EVENT_FILL = 3;
    static constexpr std::int64_t REPORT_EVENT_FILL_COUNT = 4;
    static constexpr std::int64_t REPORT_EVENT_CLOSE = 5;
    static constexpr std::int64_t REPORT_EVENT_SHOW = 6;
    static constexpr std::int64_t REPORT_EVENT_CLICK = 7;
    static constexpr std::int64_t REPORT_EVENT_DOWNLOAD = 8;
    static constexpr std::int64_t REPORT_EVENT_DOWNLOADED = 9;
    static constexpr std::int64_t REPORT_EVENT_INSTALL = 10;
    static constexpr std::int64_t REPORT_EVENT_INSTALLED = 11;
    static constexpr std::int64_t REPORT_EVENT_PLAY = 12;
    static constexpr std::int64_t REPORT_EVENT_PLAY_CLOSE = 13;
    static constexpr std::int64_t REPORT_EVENT_PLAY_SKIP = 14;
    static constexpr std::int64_t REPORT_EVENT_PLAYED = 15;
    static constexpr std::int64_t REPORT_EVENT_ERROR = 16;
    static constexpr std::int64_t REPORT_EVENT_TIMEOUT = 17;
    static constexpr std::int64_t REPORT_EVENT_FILTER_FILL = 18;
    static constexpr std::int64_t REPORT_EVENT_DEEP_SUC = 19;
    static constexpr std::int64_t REPORT_EVENT_DEEP_FAIL = 20;
    static constexpr std::int64_t REPORT_EVENT_OPEN = 21;
    static constexpr std::int64_t REPORT_EVENT_PLAY_TIMEOUT = 17;
};

}  // namespace qor
