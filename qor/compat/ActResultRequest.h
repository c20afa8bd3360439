#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace qor {

// What an Android-style click callback receives: the click's links, where it landed and extra values.
// Compared field by field.
class ActResultRequest {
public:
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };

    ActResultRequest(std::optional<std::string> clickURL, std::optional<std::string> deepLinkURL,
                     std::optional<std::string> fallbackURL, std::optional<Point> point,
                     std::map<std::string, std::string> extras)
        : clickURL(std::move(clickURL)), deepLinkURL(std::move(deepLinkURL)), fallbackURL(std::move(fallbackURL)),
          point(point), extras(std::move(extras)) {}

    std::optional<std::string> clickURL;
    std::optional<std::string> deepLinkURL;
    std::optional<std::string> fallbackURL;
    std::optional<Point> point;
    std::map<std::string, std::string> extras;

    bool operator==(const ActResultRequest&) const = default;
};

}  // namespace qor
