// qor-ad-service: the embedded loopback ad service on its own, for host programs built outside this tree (the
// installed library's example among them). It prints its base URL as the first line of standard output, answers
// the named test placements (TestPlacements; `--list` prints them) and, by ad type, banner requests with an image
// banner and interstitial requests with an image interstitial (pictures and tracking on the service itself), and
// serves until SIGINT or SIGTERM; then it prints the ad requests and tracking hits it received and exits.
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "testing/EmbeddedAdService.h"
#include "testing/TestClips.h"
#include "testing/TestPlacements.h"

using qor::testkit::EmbeddedAdService;

namespace {

constexpr const char* kUsage =
    "usage: qor-ad-service [--list | --help]\n"
    "  Serves test ads on 127.0.0.1 and prints its base URL as the first line; SIGINT or SIGTERM stops it and\n"
    "  prints the ad requests and tracking hits it received.\n"
    "  --list  print the named test placements (a Markdown table) and exit\n"
    "  --help  print this and exit\n";

// The creatives installed beside the program (QOR_AD_SERVICE_CREATIVES is their folder relative to the program's
// own); a program run from its build tree finds none there and reads the source tree's.
void useInstalledCreatives() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return;
    const auto folder = (program.parent_path() / QOR_AD_SERVICE_CREATIVES).lexically_normal();
    if (std::filesystem::is_directory(folder, error)) qor::testkit::setTestMediaFolder(folder);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "qor-ad-service: too many arguments\n%s", kUsage);
        return 2;
    }
    if (argc == 2) {
        const std::string_view option = argv[1];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--list") {
            std::fputs(qor::testkit::testPlacementsMarkdown().c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "qor-ad-service: unknown option %s\n%s", argv[1], kUsage);
        return 2;
    }
    // Blocked before the server's threads start, so that they inherit the mask and sigwait below receives them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    useInstalledCreatives();
    EmbeddedAdService service;
    if (!service.start()) {
        std::fprintf(stderr, "qor-ad-service: could not start the loopback ad service\n");
        return 1;
    }
    qor::testkit::answerTestPlacements(service);
    service.setAdAnswer(EmbeddedAdService::kBannerAdType,
                        service.bannerAnswerHere(EmbeddedAdService::BannerFixture::appImage));
    service.setAdAnswer(EmbeddedAdService::kInterstitialAdType,
                        service.interstitialAnswerHere(EmbeddedAdService::InterstitialFixture::appImage));
    std::printf("%s\n", service.baseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop, &received);

    for (const auto& request : service.adRequests()) std::printf("ad request: %s\n", request.placement.c_str());
    auto hits = service.trackingHits();
    // Hits fired together arrive in any order.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
        return a.path != b.path ? a.path < b.path : a.query < b.query;
    });
    for (const auto& hit : hits) {
        std::printf("tracking hit: %s %s%s%s -> %d\n", hit.method.c_str(), hit.path.c_str(),
                    hit.query.empty() ? "" : "?", hit.query.c_str(), hit.status);
    }
    service.stop();
    return 0;
}
