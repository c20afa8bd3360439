#pragma once

#include <string>

namespace qor {

// The touch capture of an ad view: the click-macro texts of one tap. Only these texts are here so far; the rest
// of the capture joins them with the tracking work.
class APITouchInfo {
public:
    std::string dx;
    std::string dy;
    std::string dux;
    std::string duy;
    std::string cdox;
    std::string cdoy;
};

}  // namespace qor
