/*
 * Runs two bidding rounds through the SDK's shared bidding objects and prints what they decide.
 * One pools ads that are already loaded, executes the bidding and then takes the winner through
 * budget, permission and exposure in that order. The other fetches two ad-data maps over HTTP,
 * lets the parallel integration choose, writes the winning price into the winner's data and shows
 * the ad in a window. Each finds its winner by matching the SDK's answer against objects it kept
 * itself: by ad id in the first, by supplier pointer in the second. Small callback classes print
 * or store what the SDK reports, for the round to read afterwards.
 */
#include "demo/BiddingRound.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "demo/DemoOutput.h"
#include "demo/DemoSupport.h"
#include "qor/api/QORAdEvent.h"
#include "qor/api/QORAdPresentation.h"
#include "qor/api/QORAdUnifiedDelegate.h"
#include "qor/api/QORLoadedAd.h"
#include "qor/base/EnumNames.h"
#include "qor/base/QORSettings.h"
#include "qor/bidding/AdInfo.h"
#include "qor/bidding/BiddingReport.h"
#include "qor/bidding/IntegrationCallback.h"
#include "qor/bidding/KSBiddingUtils.h"
#include "qor/bidding/ParallelIntegrationInterface.h"
#include "qor/bidding/PriceEncryptionHelper.h"
#include "qor/compat/QORAPIAdAdapter.h"
#include "qor/core/QORSdk.h"
#include "qor/diagnostics/QORError.h"
#include "qor/network/URLSessionHTTPClient.h"
#include "qor/platform/http/HttpSession.h"
#include "qor/bidding/BiddingLogger.h"
#include "qor/bidding/BiddingManager.h"
#include "qor/bidding/BiddingResult.h"
#include "qor/bidding/BudgetManager.h"
#include "qor/bidding/ExposureController.h"
#include "qor/bidding/PriceComplianceValidator.h"
#include "qor/display/QORAdDisplayModel.h"
#include "qor/display/QORExposureTracker.h"
#include "qor/platform/json/JsonValue.h"
#include "qor/platform/runtime/MainLoop.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/ViewController.h"
#include "qor/platform/ui/Window.h"
#include "qor/strategy/SdkSupplier.h"
#include "qor/views/ImageRequestPool.h"
#include "qor/views/QORAdObjectCardView.h"
#include "qor/views/QORAdImageView.h"
#include "qor/views/QORAdUIStyle.h"
#include "testing/EmbeddedAdService.h"

namespace qordemo {

namespace {

// Lives on the stack of runBiddingRound, which reads `exposed` as soon as executeExposure returns,
// so only a success reported during that call counts. A refusal prints its reason and leaves the
// flag false.
class PrintedExposure final : public qor::ExposureCallback {
public:
    void onExposureSuccess(const std::shared_ptr<qor::SdkSupplier>& supplier, std::int64_t cost) override {
        exposed = true;
        say("  exposure: %s shown, %lld fen charged\n", supplier->getTag().c_str(), static_cast<long long>(cost));
    }
    void onExposureFailed(const std::string& reason) override { say("  exposure: refused (%s)\n", reason.c_str()); }
    bool exposed = false;
};

// The ad id becomes the supplier's ad spot id and the placement its media site id. runBiddingRound
// later hands the ad spot id to the budget, so changing this mapping changes what the budget is
// synced to.
std::shared_ptr<qor::SdkSupplier> supplierOf(const BiddingCandidate& candidate) {
    auto supplier = std::make_shared<qor::SdkSupplier>();
    supplier->setAdSpotId(candidate.adId);
    supplier->setMediaSiteId(candidate.placementId);
    supplier->setTag(candidate.supplier);
    return supplier;
}

}  // namespace

// Falls back from the advertiser to `us` and then to "unknown". Only absence triggers a fallback:
// an advertiser that is present but empty is kept as it is.
BiddingCandidate candidateOf(const qor::QORAdDisplayModel& ad, const std::string& placementId) {
    const qor::Bid& bid = ad.rawBid;
    return BiddingCandidate{.adId = ad.bidId,
                            .placementId = placementId,
                            .supplier = bid.advertiser.value_or(bid.us.value_or("unknown")),
                            .price = bid.price.value_or(0)};
}

// Enters each candidate three times: as an AdInfo in the pool, as a supplier and as a
// BiddingResult for the logger. The ad id ties them together when the winner is looked up. With no
// winner, or a refused exposure command, both reports are still printed and the answer is false.
bool runBiddingRound(const std::string& requestId, const std::vector<BiddingCandidate>& candidates) {
    qor::BiddingManager& bidding = qor::BiddingManager::shared();
    qor::BiddingLogger& logger = qor::BiddingLogger::shared();

    std::vector<std::shared_ptr<qor::SdkSupplier>> suppliers;
    std::vector<std::shared_ptr<qor::BiddingResult>> results;
    for (const BiddingCandidate& candidate : candidates) {
        bidding.addToBiddingPool(
            requestId, std::make_shared<qor::AdInfo>(candidate.adId, candidate.placementId, candidate.supplier,
                                                     static_cast<double>(candidate.price)));
        suppliers.push_back(supplierOf(candidate));
        // Shares the supplier just pushed, so the session's supplier list and its results point at
        // the same objects.
        auto result = std::make_shared<qor::BiddingResult>(suppliers.back(), candidate.price);
        result->setRequestId(requestId);
        result->setAdId(candidate.adId);
        results.push_back(std::move(result));
    }
    // The session is opened before results are recorded under its request id, and
    // completeBiddingSession closes it on every path, with a null winner when there is none.
    logger.startBiddingSession(requestId, suppliers, 0);
    for (const auto& result : results) logger.recordBiddingResult(requestId, result);

    say("  pool: %zu ads\n", bidding.getBiddingPoolSize(requestId));
    const std::shared_ptr<qor::BiddingResult> outcome = bidding.executeBidding(requestId);
    std::shared_ptr<qor::BiddingResult> winner;
    // The outcome names the winning ad only, so the matching local result, which carries the
    // supplier, is searched for by ad id. If two candidates share an id, the later one is taken; a
    // winner without an id matches none.
    if (outcome != nullptr && outcome->getWinnerAd() != nullptr) {
        const std::optional<std::string>& winningId = outcome->getWinnerAd()->getAdId();
        for (const auto& result : results) {
            if (result->getAdId() == winningId) winner = result;
        }
    }
    say("  result: %s\n", outcome ? outcome->description().c_str() : "no ad with a valid price");

    bool exposed = false;
    // The budget, the permission and the exposure are reached only when the SDK accepts the
    // command for this outcome; otherwise `exposed` stays false.
    if (winner != nullptr && bidding.triggerExposureCommand(outcome)) {
        const auto& supplier = winner->getSupplier();
        // The budget is kept per supplier placement, the id the exposure is charged under.
        qor::BudgetManager::shared().syncBestAdSourceId(supplier->getAdSpotId());
        say("  budget: best source %s\n",
            qor::BudgetManager::shared().getCurrentBestAdSourceId().value_or("none").c_str());
        auto& exposure = qor::ExposureController::shared();
        // Permission comes directly before the exposure and for the same supplier object, with the
        // final price cast to whole fen.
        exposure.grantExposurePermission(supplier, static_cast<std::int64_t>(outcome->getFinalPrice()));
        PrintedExposure callback;
        exposure.executeExposure(qor::platform::JsonValue(), supplier, &callback);
        exposed = callback.exposed;
    }
    logger.completeBiddingSession(requestId, winner);

    say("  compliance report:\n");
    const std::string report = qor::PriceComplianceValidator::generateComplianceReport(results);
    // Splits the report into lines so each can be indented. For "a\n\nb" it prints a, skips the
    // empty line, prints b and stops because no newline follows; a report ending in a newline ends
    // through the loop condition instead.
    std::size_t start = 0;
    while (start < report.size()) {
        const std::size_t end = report.find('\n', start);
        const std::string line = report.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) say("    %s\n", line.c_str());
        if (end == std::string::npos) break;
        start = end + 1;
    }
    auto session = logger.getBiddingSessionReport(requestId);
    if (session) {
        // Times differ from run to run; the rest is what the round decided.
        session->erase("startTime");
        session->erase("duration");
    }
    // The session's content is moved into the JSON value here, so it must not be read after this
    // statement.
    say("  session report: %s\n",
        session ? qor::platform::JsonValue(std::move(*session)).write().value_or("?").c_str() : "none");
    return exposed;
}

namespace {

// Prints what an outside supplier's adapter tells its host.
class OutsideAdListener final : public qor::QORAPIAdAdapterEventListener {
public:
    explicit OutsideAdListener(std::string name) : name_(std::move(name)) {}
    void adapterDidLoad(qor::QORAPIAdAdapter&, const qor::QORLoadedAd& ad) override {
        say("    %s loaded %s ad %s\n", name_.c_str(), std::string(qor::toString(ad.adType())).c_str(),
            ad.bidId().c_str());
    }
    void adapterDidFail(qor::QORAPIAdAdapter&, const qor::QORError& error) override {
        say("    %s failed: %s\n", name_.c_str(), error.description().c_str());
    }
    void adapterDidReceiveEvent(qor::QORAPIAdAdapter&, const qor::QORAdEvent& event) override {
        say("    %s event: %s\n", name_.c_str(), std::string(qor::toString(event.kind)).c_str());
    }

private:
    std::string name_;
};

// Stores the integration's outcome for runOutsideSupplierRound, which reads the fields right after
// starting the integration. Until onIntegrationCompleted runs they are null, zero or empty, and a
// null winner is what the round takes as no winner.
class OutsideIntegrationRecorder final : public qor::AdvancedIntegrationCallback {
public:
    void onIntegrationCompleted(const std::shared_ptr<qor::SdkSupplier>& winnerSupplier, std::int64_t price,
                                const std::string& text, const std::shared_ptr<qor::BiddingReport>& made) override {
        winner = winnerSupplier;
        winnerPrice = price;
        message = text;
        report = made;
    }
    void onRequestProgress(std::int64_t completed, std::int64_t total) override {
        say("  parallel requests: %lld of %lld kept\n", static_cast<long long>(completed),
            static_cast<long long>(total));
    }

    std::shared_ptr<qor::SdkSupplier> winner;
    std::int64_t winnerPrice = 0;
    std::string message;
    std::shared_ptr<qor::BiddingReport> report;
};

// The bidding key is a setting read at each call; the host points it at the key its peer decrypts with and puts
// the previous value back afterwards.
class ScopedBiddingKey {
public:
    explicit ScopedBiddingKey(const std::string& key) {
        // Copied into a string before setenv runs, because changing the variable may invalidate
        // the pointer getenv gave.
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        ::setenv(name_.c_str(), key.c_str(), 1);
    }
    // A variable that was not set before is removed again rather than left empty, since getenv
    // tells the two apart.
    ~ScopedBiddingKey() {
        if (previous_) {
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // Not copyable, because each copy would restore the old value, the first of them while the
    // other still relies on the key.
    ScopedBiddingKey(const ScopedBiddingKey&) = delete;
    ScopedBiddingKey& operator=(const ScopedBiddingKey&) = delete;

private:
    const std::string name_{qor::QORSettings::kBiddingEncryptionKeyVariable};
    // Empty when the variable was not set at all, which differs from holding an empty string.
    std::optional<std::string> previous_;
};

// Sends one request and answers its body only for a 2xx status: 299 passes, 300 does not. A
// request without a result and one with another status both print the same line and answer
// nothing, so callers need only test the optional.
std::optional<std::string> fetched(qor::HTTPClient& client, const std::string& method, const std::string& url,
                                   const std::string& body = {}) {
    qor::URLRequest request;
    request.method = method;
    request.url = url;
    // An empty body adds neither a content type nor body bytes, which is how the GET calls use
    // this.
    if (!body.empty()) {
        request.headers.set("Content-Type", "application/json");
        request.body.assign(body.begin(), body.end());
    }
    const qor::HTTPResult result = client.send(request, 5);
    if (!result || result->statusCode < 200 || result->statusCode >= 300) {
        say("  %s %s failed\n", method.c_str(), url.c_str());
        return std::nullopt;
    }
    return std::string(result->data.begin(), result->data.end());
}

// What the unified delegate hears of the winner's presentation, noted on the show's clock.
class OutsideShowTimeline final : public qor::QORAdUnifiedDelegate {
public:
    // Keeps a reference, so the clock must outlive the timeline. showOutsideWinner sees to it by
    // declaring the clock first and by destroying the presentation before it returns.
    explicit OutsideShowTimeline(const ShowClock& clock) : clock_(clock) {}
    void adDidFail(qor::QORAdType, const qor::QORError& error) override {
        clock_.note("failed: " + error.debugDescription);
    }
    void adDidReceive(const qor::QORLoadedAd&, const qor::QORAdEvent& event) override {
        clock_.note(std::string(qor::toString(event.kind)));
    }

private:
    const ShowClock& clock_;
};

// The winner as its host shows it: through the SDK object's show of a loaded ad, in an object card of a
// phone-sized window on a virtual clock. The card measures the exposure and the SDK reports it to the ad's show
// URL; then the host tells the supplier's adapter that its ad is on screen. Answers whether it was exposed.
bool showOutsideWinner(qor::QORSdk& sdk, qor::QORAPIAdAdapter& adapter, const qor::QORLoadedAd& ad) {
    say("  the winner %s shown through the SDK object's presentAdObject, in a phone-sized window (390 x 844 "
        "points) on a virtual clock\n",
        ad.bidId().c_str());
    // The predicate is true only while no image request is pending, which lets the clock know
    // about loads still under way.
    ShowClock clock([] { return qor::ImageRequestPool::shared().pendingCount() == 0; });
    auto window = qor::platform::ui::Window::make({0, 0, 390, 844});
    auto root = std::make_shared<qor::platform::ui::ViewController>();
    window->setRootViewController(root);
    window->setBackgroundColor(qor::QORAdUIStyle::pageBackgroundColor());
    window->makeKeyAndVisible();
    auto slot = qor::platform::ui::View::make(qor::platform::ui::Rect{15, 80, 360, 320});
    root->view().addSubview(slot);
    const auto timeline = std::make_shared<OutsideShowTimeline>(clock);
    clock.restart();
    const auto handle = sdk.presentAdObject(ad, qor::QORAdPresentationContext::view(slot), timeline,
                                            qor::QORAdObjectCardView::initialExposureConfig);
    std::shared_ptr<qor::QORAdObjectCardView> card;
    // The card is found by its type among the slot's direct subviews, since the exposure tracker
    // and the cover image are read from it. A missing card is treated like a missing handle:
    // nothing was presented.
    for (const auto& sub : slot->subviews()) {
        if (auto found = std::dynamic_pointer_cast<qor::QORAdObjectCardView>(sub)) card = found;
    }
    if (!handle || !card) {
        clock.note("not presented");
        return false;
    }
    window->layoutIfNeeded();
    // Until it is exposed the card shows the video's cover, which comes over the loopback connection.
    qor::platform::MainLoop::shared().runUntil(
        [&] { return card->isMediaReadyForExposure() && card->imageView().image() != nullptr; }, 10);
    // The result of the wait above is not tested. After 10 seconds the picture is taken of
    // whatever the card shows, and the exposure measured next decides the answer.
    writeSnapshot(*window, "outside-winner.png");
    // Runs until the card's own tracker has triggered or the limit of 5 is reached; this is the
    // value the function answers.
    const bool exposed = clock.runUntil([&] { return card->exposureTracker()->didTriggerExposure(); }, 5);
    clock.note(exposed ? "the card measured its exposure; the SDK reports it to the ad's show URL"
                       : "the card measured no exposure");
    // The adapter did not present the ad, the SDK object did, so the host has to tell it, and does
    // so only once an exposure was measured.
    if (exposed) {
        clock.note("the host tells the adapter its ad is on screen");
        adapter.showAd();
    }
    // Draining after the destroy lets work queued by the teardown run while the window, the clock
    // and the timeline still exist.
    handle->destroy();
    qor::platform::MainLoop::shared().drain();
    return exposed;
}

// Builds the body, posts it and works on the parsed answer. A failed request or an unreadable
// answer ends it early; an answer that parses but is not valid is still printed. True needs both a
// valid answer and a notice URL, which is made from the answer's own URL and eCPM.
bool runKuaishouExchange(qor::testkit::EmbeddedAdService& service, qor::HTTPClient& client) {
    const std::string body = qor::KSBiddingUtils::buildPostData("demo-sdk-token", 77, 150);
    say("  kuaishou body: %s\n", body.c_str());
    const std::optional<std::string> answer = fetched(client, "POST", service.kuaishouUrl(), body);
    if (!answer) return false;
    const auto parsed = qor::KSBiddingUtils::parseBidResponse(*answer);
    if (parsed == nullptr) {
        say("  kuaishou answer: unreadable\n");
        return false;
    }
    say("  kuaishou answer: %s\n", parsed->description().c_str());
    const auto notice = qor::KSBiddingUtils::sendWinNoticeURL(parsed->getWinNoticeUrl(), parsed->getBidEcpm());
    say("  kuaishou win notice: %s\n", notice ? notice->c_str() : "none");
    return parsed->isValid() && notice.has_value();
}

}  // namespace

// Goes through loading, integration, pricing, showing and checking in order, since each step uses
// the previous one's result. A supplier that cannot be fetched, read or loaded ends the round with
// false.
bool runOutsideSupplierRound(qor::testkit::EmbeddedAdService& service, qor::QORSdk& sdk) {
    // Both ends need the same key: the SDK side reads it from the environment, the service gets it
    // by the call below. Being the first local, the guard is destroyed last, on every return path.
    const ScopedBiddingKey key(qor::testkit::EmbeddedAdService::kTestPriceKey);
    service.setPriceKey(qor::testkit::EmbeddedAdService::kTestPriceKey);
    // The client is built on this session, so the session is declared first and destroyed after
    // it.
    qor::platform::HttpSession session;
    qor::URLSessionHTTPClient client(session);

    // Keeps together what belongs to one supplier. The listener is held here so that it lives as
    // long as the entry, and the data map because the winner's copy is filled with prices later.
    struct Outside {
        std::shared_ptr<qor::APINativeExpressAdapter> adapter;
        std::shared_ptr<OutsideAdListener> listener;
        std::shared_ptr<qor::SdkSupplier> supplier;
        qor::platform::JsonObject adData;
    };
    std::vector<Outside> outside;
    for (int index : {1, 2}) {
        const std::optional<std::string> text = fetched(client, "GET", service.apiSupplierUrl(index));
        if (!text) return false;
        auto parsed = qor::platform::JsonValue::parse(*text);
        if (!parsed || !parsed->ifObject()) {
            say("  ad data %d: not a map\n", index);
            return false;
        }
        Outside entry;
        entry.adData = *parsed->ifObject();
        entry.listener = std::make_shared<OutsideAdListener>("api-" + std::to_string(index));
        entry.adapter =
            std::make_shared<qor::APINativeExpressAdapter>(qor::platform::JsonValue(), qor::platform::JsonValue());
        // Listener and data are both set before loadAd, so the load has its input and its outcome
        // can be heard.
        entry.adapter->setAdEventListener(entry.listener);
        entry.adapter->setAdData(entry.adData);
        say("  ad data %d: %zu fields\n", index, entry.adData.size());
        const std::optional<qor::QORLoadedAd> loaded = entry.adapter->loadAd();
        if (!loaded) return false;
        entry.supplier = std::make_shared<qor::SdkSupplier>();
        entry.supplier->setTag("api");
        entry.supplier->setAdSpotId("api-spot-" + std::to_string(index));
        // The price the integration sees comes from the loaded bid, 0 when the bid has none.
        entry.supplier->setBiddingPrice(loaded->rawBid().price.value_or(0));
        entry.adapter->setSdkSupplier(entry.supplier);
        outside.push_back(std::move(entry));
    }

    std::vector<std::shared_ptr<qor::SdkSupplier>> suppliers;
    // The same supplier pointers go to the integration and stay in `outside`. The winner is found
    // by comparing pointers, as both suppliers carry the tag "api".
    for (const Outside& entry : outside) suppliers.push_back(entry.supplier);
    const auto recorder = std::make_shared<OutsideIntegrationRecorder>();
    qor::ParallelIntegrationInterface::shared().startParallelRequestAndProcessing({}, nullptr, suppliers, recorder);
    say("  integration: %s, winner %s at %lld fen\n", recorder->message.c_str(),
        recorder->winner ? recorder->winner->getAdSpotId().c_str() : "none",
        static_cast<long long>(recorder->winnerPrice));
    say("  report: %s\n", recorder->report ? recorder->report->getSummary().c_str() : "none");
    Outside* winner = nullptr;
    for (Outside& entry : outside) {
        if (entry.supplier == recorder->winner) winner = &entry;
    }
    if (winner == nullptr) {
        // Run here for its printed exchange only; without a winner the round answers false
        // whatever comes of it.
        runKuaishouExchange(service, client);
        return false;
    }

    const auto filled =
        qor::PriceEncryptionHelper::processAdDataWithPrice(winner->adData, static_cast<double>(recorder->winnerPrice));
    if (!filled) return false;
    say("  price: %s, plain %s, encrypted %s\n",
        qor::PriceEncryptionHelper::formatPrice(static_cast<double>(recorder->winnerPrice)).c_str(),
        (*filled)["auction_price"].write().value_or("?").c_str(),
        filled->contains("auction_price_encrypted") ? "written" : "missing");
    // Loaded again with the prices written into its data, so its show URL carries them.
    const std::size_t hitsBefore = service.trackingHits().size();
    winner->adapter->setAdData(*filled);
    const std::optional<qor::QORLoadedAd> priced = winner->adapter->loadAd();
    // If the second load fails, nothing is shown and `exposed` is false, but the steps below still
    // run and print.
    const bool exposed = priced && showOutsideWinner(sdk, *winner->adapter, *priced);
    // The show report reaches the service over the network, so the main loop runs until a new hit
    // on the show path is there or 5 seconds have passed. The loop further down decides what was
    // received.
    qor::platform::MainLoop::shared().runUntil(
        [&] {
            const auto hits = service.trackingHits();
            return std::any_of(hits.begin() + static_cast<std::ptrdiff_t>(hitsBefore), hits.end(),
                               [](const auto& hit) { return hit.path == "/track/api-show"; });
        },
        5);
    const auto hits = service.trackingHits();
    bool decrypted = false;
    for (std::size_t i = hitsBefore; i < hits.size(); ++i) {
        if (hits[i].path != "/track/api-show") continue;
        say("  hit: %s?%s, price decrypted by the service: %s\n", hits[i].path.c_str(), hits[i].query.c_str(),
            hits[i].decryptedPrice.value_or("nothing").c_str());
        // Compares text, so a winner at 150 fen needs exactly "150"; a hit without a decrypted
        // price never matches. With several show hits the last one decides.
        decrypted = hits[i].decryptedPrice == std::to_string(recorder->winnerPrice);
    }
    winner->adapter->destroy();
    // Called before the final condition, so the exchange runs even when the exposure or the price
    // check has failed.
    const bool kuaishou = runKuaishouExchange(service, client);
    say("  snapshots: outside-winner.png\n");
    return exposed && decrypted && kuaishou;
}

}  // namespace qordemo
