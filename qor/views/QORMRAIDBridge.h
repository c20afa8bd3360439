// Internal: the two halves of the MRAID page bridge.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/ui/Rect.h"

// The two halves of the MRAID page bridge. Page to native: the shim posts to five named script message handlers.
// Native to page: short scripts that call the shim's global functions only when they exist, so nothing happens
// before the shim has run.
namespace qor::QORMRAIDBridge {

inline constexpr std::string_view openHandler = "qorMraidOpen";
inline constexpr std::string_view closeHandler = "qorMraidClose";
inline constexpr std::string_view unloadHandler = "qorMraidUnload";
inline constexpr std::string_view expandHandler = "qorMraidExpand";
inline constexpr std::string_view resizeHandler = "qorMraidResize";
// In the order the web view registers them.
inline constexpr std::array<std::string_view, 5> handlerNames{openHandler, closeHandler, unloadHandler, expandHandler,
                                                              resizeHandler};

// The MRAID 3.0 shim (ES5): defines MRAID_ENV, the native-to-page functions and `mraid`, unless the page has
// its own `mraid` already.
std::string_view shimScript();

// What goes into a creative's head: the content security policy, the fixed viewport and the shim.
const std::string& headBlock();

// Numbers as the scripts write them: the shortest text that reads back as the same value, at least one fraction
// digit for whole values ("320.0"); 0.0 for a value that is not finite.
std::string numberText(double value);
std::string numberText(float value);

std::string readyScript(double width, double height);
// The state inside single quotes, apostrophes removed.
std::string stateScript(std::string_view state, double width, double height);
// `visible`: the visible part in the ad's own coordinates. The occlusions are always null.
std::string exposureScript(double percentage, const platform::ui::Rect& visible);
std::string volumeScript(float volume);
// Message and action as JSON string literals; none when either is not valid UTF-8.
std::optional<std::string> errorScript(std::string_view message, std::string_view action);

}  // namespace qor::QORMRAIDBridge
