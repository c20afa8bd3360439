/*
 * Records the outcome of one supplier request through a builder, which stamps the start when it is
 * created and, if none was given, the response when it builds. The success, failure and timeout
 * shortcuts all go through that builder. The finished object holds copies and has no setters.
 */
#include "qor/bidding/SupplierRequestResult.h"

#include "qor/platform/runtime/Clock.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/util/TimeUtils.h"

namespace qor {

// The clock is read here, so a builder meant to measure a request has to be created when the
// request starts, or be given the start through setRequestTime.
SupplierRequestResult::Builder::Builder(std::shared_ptr<SdkSupplier> supplier)
    : supplier_(std::move(supplier)), requestTime_(TimeUtils::millisecondsTimestamp()) {}

SupplierRequestResult::Builder& SupplierRequestResult::Builder::setValid(bool valid) {
    valid_ = valid;
    return *this;
}

SupplierRequestResult::Builder& SupplierRequestResult::Builder::setResultData(std::optional<std::string> resultData) {
    resultData_ = std::move(resultData);
    return *this;
}

SupplierRequestResult::Builder& SupplierRequestResult::Builder::setPrice(std::int64_t price) {
    price_ = price;
    return *this;
}

SupplierRequestResult::Builder& SupplierRequestResult::Builder::setRequestTime(std::int64_t requestTime) {
    requestTime_ = requestTime;
    return *this;
}

SupplierRequestResult::Builder& SupplierRequestResult::Builder::setResponseTime(std::int64_t responseTime) {
    responseTime_ = responseTime;
    return *this;
}

SupplierRequestResult::Builder& SupplierRequestResult::Builder::setErrorMessage(
    std::optional<std::string> errorMessage) {
    errorMessage_ = std::move(errorMessage);
    return *this;
}

std::shared_ptr<SupplierRequestResult> SupplierRequestResult::Builder::build() {
    // Zero is the builder's initial value and counts as not set; a negative time is replaced in
    // the same way.
    if (responseTime_ < 1) responseTime_ = TimeUtils::millisecondsTimestamp();
    // Uses new directly because the constructor is private and std::make_shared could not reach
    // it.
    return std::shared_ptr<SupplierRequestResult>(new SupplierRequestResult(*this));
}

// Copies instead of moving, so the builder keeps its values and can build again.
SupplierRequestResult::SupplierRequestResult(const Builder& builder)
    : supplier_(builder.supplier_),
      valid_(builder.valid_),
      resultData_(builder.resultData_),
      price_(builder.price_),
      requestTime_(builder.requestTime_),
      responseTime_(builder.responseTime_),
      errorMessage_(builder.errorMessage_) {}

std::shared_ptr<SupplierRequestResult> SupplierRequestResult::success(std::shared_ptr<SdkSupplier> supplier,
                                                                      std::optional<std::string> resultData,
                                                                      std::int64_t price) {
    // The builder is created in this very call, so request and response time are nearly equal and
    // the duration comes out near 0, not as the real waiting time.
    return Builder(std::move(supplier))
        .setValid(true)
        .setResultData(std::move(resultData))
        .setPrice(price)
        .setResponseTime(TimeUtils::millisecondsTimestamp())
        .build();
}

std::shared_ptr<SupplierRequestResult> SupplierRequestResult::failure(std::shared_ptr<SdkSupplier> supplier,
                                                                      std::optional<std::string> errorMessage) {
    // Price 0 and an absent payload match the builder's initial values; they are spelled out so
    // that a failure does not depend on those defaults.
    return Builder(std::move(supplier))
        .setValid(false)
        .setErrorMessage(std::move(errorMessage))
        .setPrice(0)
        .setResultData(std::nullopt)
        .setResponseTime(TimeUtils::millisecondsTimestamp())
        .build();
}

std::shared_ptr<SupplierRequestResult> SupplierRequestResult::timeout(std::shared_ptr<SdkSupplier> supplier) {
    return failure(std::move(supplier), "request_timeout");
}

std::int64_t SupplierRequestResult::getResponseDuration() const {
    // A start at 1000 and a response at 1250 give 250.
    return platform::saturatingSubtract(responseTime_, requestTime_);
}

}  // namespace qor
