/*
 * Runs an SDK object against an embedded ad service and decides what its ad requests get. The
 * constructor starts the service and routes ad POSTs to answerAd, which records each body and may
 * block until releaseAds. One mutex guards the hold flag, the answer and the recorded bodies,
 * which tests and request handlers share.
 */
#include "testing/SdkTestHost.h"

#include "qor/base/QORLogLevel.h"
#include "testing/AdRequestFixtures.h"

namespace qor::testkit {

SdkTestHost::SdkTestHost() {
    service.start();
    adAnswer_ = EmbeddedAdService::answer(EmbeddedAdService::Fixture::fill, EmbeddedAdService::Encoding::plain,
                                          service.trackingBaseUrl());
    service.setStrategyAnswer({.status = 200, .body = R"({"code":0,"msg":"ok"})"});
    service.server().route("POST", EmbeddedAdService::kAdPath,
                           [this](const LoopbackServer::Request& request) { return answerAd(request); });
}

SdkTestHost::~SdkTestHost() {
    sdk->shutdown();
    // A handler still waiting in answerAd uses this object's mutex and answer, so it is let go
    // before the members are destroyed.
    releaseAds();
    service.stop();
}

QORConfiguration SdkTestHost::configuration() const {
    QORConfiguration configuration = configurationFor(service.baseUrl());
    configuration.debugLogEnabled = true;
    configuration.logLevel = QORLogLevel::verbose;
    configuration.enableTraceRecorder = true;
    return configuration;
}

QORConfiguration SdkTestHost::sdkV2Configuration() {
    // The local hides the method of the same name, so this-> is needed to call it.
    QORConfiguration configuration = this->configuration();
    configuration.sdkV2Enabled = true;
    configuration.sdkV2BaseURL = service.baseUrl();
    configuration.sdkV2TestMode = true;
    configuration.authToken = service.sdkV2().settings().authToken;
    return configuration;
}

void SdkTestHost::setAdAnswer(LoopbackServer::Response answer) {
    std::lock_guard lock(mutex_);
    adAnswer_ = std::move(answer);
}

void SdkTestHost::holdAds() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void SdkTestHost::releaseAds() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    released_.notify_all();
}

std::size_t SdkTestHost::adRequestCount() const {
    std::lock_guard lock(mutex_);
    return adRequestBodies_.size();
}

std::vector<std::string> SdkTestHost::adRequestBodies() const {
    std::lock_guard lock(mutex_);
    return adRequestBodies_;
}

LoopbackServer::Response SdkTestHost::answerAd(const LoopbackServer::Request& request) {
    std::string json = EmbeddedAdService::gunzip(request.body).value_or(request.body);
    std::unique_lock lock(mutex_);
    adRequestBodies_.push_back(std::move(json));
    // Waiting gives up the mutex, so a test can count a held request and still change the answer
    // it will get.
    released_.wait(lock, [&] { return !holding_; });
    return adAnswer_;
}

}  // namespace qor::testkit
