// Internal: the answer of JD's server bidding, always unsuccessful.
#pragma once

#include <string>

namespace qor {

// The answer of JD's server bidding: until JD is integrated, always unsuccessful and saying so.
class JDBiddingResponse {
public:
    static constexpr const char* kNotIntegratedMessage = "JD SDK not integrated yet";

    JDBiddingResponse() = default;

    bool isSuccess() const { return success_; }
    void setSuccess(bool value) { success_ = value; }
    double getPrice() const { return price_; }
    void setPrice(double value) { price_ = value; }
    const std::string& getErrorMessage() const { return errorMessage_; }
    void setErrorMessage(std::string value) { errorMessage_ = std::move(value); }

private:
    bool success_ = false;
    double price_ = 0;
    std::string errorMessage_ = kNotIntegratedMessage;
};

}  // namespace qor
