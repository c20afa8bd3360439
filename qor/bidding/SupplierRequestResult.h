// Internal: what came of asking one supplier.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qor {

class SdkSupplier;

// What came of asking one supplier: whether it answered usably, its payload and price (fen), when the request
// started and when the outcome was recorded (epoch milliseconds), and why it failed. Made by its Builder or by
// success(), failure() and timeout(); never changes afterwards, so any thread may read it.
class SupplierRequestResult {
public:
    class Builder {
    public:
        // Starts now, not valid, price 0, no payload, no response time, no error.
        explicit Builder(std::shared_ptr<SdkSupplier> supplier = nullptr);

        Builder& setValid(bool valid);
        Builder& setResultData(std::optional<std::string> resultData);
        Builder& setPrice(std::int64_t price);
        Builder& setRequestTime(std::int64_t requestTime);
        Builder& setResponseTime(std::int64_t responseTime);
        Builder& setErrorMessage(std::optional<std::string> errorMessage);
        // A response time below 1 becomes now, here and in the builder. The result is a copy: later changes to the
        // builder do not reach it.
        std::shared_ptr<SupplierRequestResult> build();

    private:
        friend class SupplierRequestResult;
        std::shared_ptr<SdkSupplier> supplier_;
        bool valid_ = false;
        std::optional<std::string> resultData_;
        std::int64_t price_ = 0;
        std::int64_t requestTime_;
        std::int64_t responseTime_ = 0;
        std::optional<std::string> errorMessage_;
    };

    static std::shared_ptr<SupplierRequestResult> success(std::shared_ptr<SdkSupplier> supplier,
                                                          std::optional<std::string> resultData, std::int64_t price);
    static std::shared_ptr<SupplierRequestResult> failure(std::shared_ptr<SdkSupplier> supplier,
                                                          std::optional<std::string> errorMessage);
    // A failure with the message "request_timeout".
    static std::shared_ptr<SupplierRequestResult> timeout(std::shared_ptr<SdkSupplier> supplier);

    const std::shared_ptr<SdkSupplier>& getSupplier() const { return supplier_; }
    bool isValid() const { return valid_; }
    const std::optional<std::string>& getResultData() const { return resultData_; }
    std::int64_t getPrice() const { return price_; }
    std::int64_t getRequestTime() const { return requestTime_; }
    std::int64_t getResponseTime() const { return responseTime_; }
    const std::optional<std::string>& getErrorMessage() const { return errorMessage_; }
    // Response time less request time; negative when a caller set a response time before the start. Saturates
    // instead of overflowing.
    std::int64_t getResponseDuration() const;

private:
    explicit SupplierRequestResult(const Builder& builder);

    std::shared_ptr<SdkSupplier> supplier_;
    bool valid_;
    std::optional<std::string> resultData_;
    std::int64_t price_;
    std::int64_t requestTime_;
    std::int64_t responseTime_;
    std::optional<std::string> errorMessage_;
};

}  // namespace qor
