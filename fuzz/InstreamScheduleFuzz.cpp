// VAST bytes become pod ads and breaks, the breaks a validated schedule, and the scheduler runs under a fuzzed
// sequence of content reports and marks. Input: two bytes giving the length of the VAST text, the text, then
// the plan: bytes that place the breaks and bytes that drive the reports.
//
// Checks the scheduler's promises: every break is returned at most once in its life, only while no other is
// active, and only the pre-roll for a first playing report; a suppressed break is never returned, was a mid-roll,
// and stays suppressed; the ad state names the active break while one is; after release nothing is returned.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "qor/formats/instream/QORContentVideoAdScheduler.h"
#include "qor/formats/instream/QORContentVideoSchedule.h"
#include "qor/response/AdResponse.h"
#include "qor/video/QORVASTInlineParser.h"
#include "qor/video/QORVideoDisplayModelMapper.h"

using qor::fuzz::check;

namespace {

// Builds a schedule from one input, then plays a sequence of events against it and compares the
// scheduler with a small model kept alongside. A byte reader hands out the input behind the VAST
// text strictly in order, and the same reader picks ad URLs, places breaks and drives the event
// loop, so the bytes spent on building decide which events follow. Two helpers make an ad and a
// position from those bytes. A schedule the scheduler refuses ends the run early; otherwise the
// model is updated with each event and compared after it.
class Plan {
public:
    Plan(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    // An exhausted plan yields 0 rather than failing, so remaining choices take their zero case: a
    // position becomes a pre-roll and a time becomes -1.
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Three of the eight selectors give times no real player should report; the others read two
    // more bytes. Bytes 3, 10, 6 give 10 + 2 * 0.25 = 10.5, and the largest result is 255.75.
    double time() {
        switch (byte() % 8) {
            case 0: return -1;
            case 1: return std::numeric_limits<double>::quiet_NaN();
            case 2: return std::numeric_limits<double>::infinity();
            default: {
                // Whole seconds first, then the quarter: the operands of + are read in no fixed order.
                const double whole = byte();
                return whole + static_cast<double>(byte() % 4) * 0.25;
            }
        }
    }

private:
    // Borrowed, not copied: the input must outlive the reader.
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

qor::QORVideoAdData scheduleFuzzVideo(const std::string& bidId, const std::optional<qor::QORVASTInlineDocument>& vast,
                                      std::uint8_t urlChoice) {
    static const char* const urls[] = {"https://v.example.com/a.mp4", "http://v.example.com/b.mp4", " ", "ftp://x/y",
                                       "HTTPS://V.EXAMPLE.COM/c.mp4", "https:///nohost.mp4"};
    // The bid starts with a well-formed URL because the mapping has to succeed. The chosen URL is
    // written in afterwards, so blank, http or hostless ones reach the breaks without passing
    // through the mapper.
    qor::Bid bid = qor::Bid::make({.id = bidId,
                                   .impid = "imp",
                                   .title = "t",
                                   .desc = "d",
                                   .video = qor::VideoAsset{.url = "https://v.example.com/a.mp4"}});
    auto data = qor::QORVideoDisplayModelMapper::map(bid, qor::QORVideoPlaybackConfig{}, std::nullopt);
    check(data.has_value());
    data->bidId = bidId;
    // The divisor must equal the number of entries in `urls`.
    data->videoAsset.url = urls[urlChoice % 6];
    data->vastMetadata = vast;
    return *data;
}

qor::QORContentVideoAdBreakPosition scheduleFuzzPosition(Plan& plan) {
    switch (plan.byte() % 4) {
        case 0: return qor::QORContentVideoAdBreakPosition::preRoll();
        case 1: return qor::QORContentVideoAdBreakPosition::postRoll();
        default: return qor::QORContentVideoAdBreakPosition::midRoll(plan.time());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without both length bytes, `size - 2` below would wrap around to a huge value.
    if (size < 2) return 0;
    // High byte first: 1 and 4 ask for 260 bytes. The cap keeps the text inside the input and may
    // leave the plan empty.
    const std::size_t vastLength = std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0]) << 8 | data[1]);
    const std::string_view vastText(reinterpret_cast<const char*>(data + 2), vastLength);
    Plan plan(data + 2 + vastLength, size - 2 - vastLength);

    std::optional<qor::QORVASTInlineDocument> vast;
    // Text that does not parse still gives a useful run: `vast` stays empty, no pod is built, and
    // the single ads carry no metadata.
    if (auto parsed = qor::QORVASTInlineParser::parse(vastText)) vast = *parsed;

    // One pod break from the document's ads (by their sequences), then single-ad breaks from the plan.
    std::vector<qor::QORContentVideoAdBreak> breaks;
    if (vast && !vast->ads.empty()) {
        std::vector<qor::QORContentVideoPodAd> pod;
        for (std::size_t i = 0; i < vast->ads.size(); ++i) {
            const auto& ad = vast->ads[i];
            pod.emplace_back(ad.adId.empty() ? "ad" + std::to_string(i) : ad.adId, ad.sequence.value_or(1),
                             scheduleFuzzVideo("bid-" + std::to_string(i), vast, plan.byte()));
            const auto& made = pod.back();
            // Companions come from the first VAST ad with the same sequence.
            for (const auto& candidate : vast->ads) {
                if (candidate.sequence.value_or(1) == made.sequence) {
                    check(made.companions == candidate.companions);
                    break;
                }
            }
        }
        auto made = qor::QORContentVideoAdBreak::make("pod", scheduleFuzzPosition(plan), pod);
        // A refused pod is simply left out, and the run goes on with the single breaks.
        if (made) {
            for (std::size_t i = 1; i < made->podAds().size(); ++i) {
                // Accepted pod ads come sorted and without gaps or repeats, such as 2, 3, 4; the
                // starting number is not checked.
                check(made->podAds()[i - 1].sequence + 1 == made->podAds()[i].sequence);
            }
            breaks.push_back(*made);
        }
    }
    const int singles = plan.byte() % 6;
    for (int i = 0; i < singles; ++i) {
        // Up to five breaks share eight possible ids, so repeated ids as well as blank ones reach
        // the schedule's validation.
        const std::string id = (plan.byte() % 5 == 0) ? " " : "b" + std::to_string(plan.byte() % 8);
        breaks.emplace_back(id, scheduleFuzzPosition(plan),
                            scheduleFuzzVideo("s" + std::to_string(i), vast, plan.byte()));
    }

    auto scheduler = qor::QORContentVideoAdScheduler::make(breaks);
    if (!scheduler) {
        check(!scheduler.error().description().empty());
        return 0;
    }
    std::map<std::string, qor::QORContentVideoAdBreakPosition::Kind> kinds;
    for (const auto& b : scheduler->adBreaks()) kinds[b.id()] = b.position().kind;
    // The map merges equal ids, so matching sizes show that as many distinct ids came out as
    // breaks went in.
    check(kinds.size() == breaks.size());

    using Kind = qor::QORContentVideoAdPlaybackState::Kind;
    std::set<std::string> returned;
    std::set<std::string> suppressedEver;
    std::optional<std::string> active;
    bool released = false;
    bool observed = false;
    while (!plan.empty()) {
        const std::uint8_t op = plan.byte() % 10;
        if (op <= 5) {
            static const qor::QORContentPlaybackState states[] = {
                qor::QORContentPlaybackState::playing, qor::QORContentPlaybackState::playing,
                qor::QORContentPlaybackState::paused,  qor::QORContentPlaybackState::completed,
                qor::QORContentPlaybackState::idle,    qor::QORContentPlaybackState::playing};
            const auto state = states[op];
            const double t = plan.time();
            // Worked out before the update, which changes the scheduler. A playing report at -1 or
            // NaN does not count, so a later one at 30 is still the first.
            const bool firstObservation = state == qor::QORContentPlaybackState::playing && !observed && !active &&
                                          std::isfinite(t) && t >= 0 && !released;
            const auto due = scheduler->updateContentPlayback(state, t);
            if (firstObservation) observed = true;
            if (due) {
                check(!released && !active);
                check(returned.insert(due->id()).second);
                check(!suppressedEver.contains(due->id()));
                if (firstObservation) check(due->position().kind == qor::QORContentVideoAdBreakPosition::Kind::preRoll);
                active = due->id();
                check(scheduler->adState() == qor::QORContentVideoAdPlaybackState::ready(due->id()));
            }
        } else if (op == 6) {
            // A refused start is tolerated; only an accepted one must show as playing.
            const bool accepted = active && scheduler->markAdStarted(*active);
            if (accepted) check(scheduler->adState().is(Kind::playing, *active));
        } else if (op == 7 || op == 8) {
            // With a break active, three of four choices aim at it; the rest name an arbitrary id,
            // which may still match.
            const std::string id = active && plan.byte() % 4 != 0 ? *active : "b" + std::to_string(plan.byte() % 8);
            const bool accepted = op == 7 ? scheduler->markAdCompleted(id) : scheduler->markAdFailed(id);
            // Acceptance depends only on the id being the active one, so a break may complete or
            // fail without ever having been marked started.
            check(accepted == (active && *active == id));
            if (accepted) active.reset();
        } else if (plan.byte() % 8 == 0) {
            // Needs a second byte divisible by 8, so most runs get some way before releasing.
            scheduler->release();
            released = true;
            active.reset();
            check(scheduler->adState() == qor::QORContentVideoAdPlaybackState::released());
        }
        if (released) {
            check(scheduler->suppressedBreakIds().empty() && scheduler->activeAdBreak() == nullptr);
            // The loop goes on after release so that later reports and marks are tried on the
            // released scheduler too.
            continue;
        }
        for (const auto& id : scheduler->suppressedBreakIds()) {
            check(kinds[id] == qor::QORContentVideoAdBreakPosition::Kind::midRoll && !returned.contains(id));
            suppressedEver.insert(id);
        }
        // Together with the loop above, this makes the scheduler's set equal to the model's: an id
        // that dropped out would fail here.
        for (const auto& id : suppressedEver) check(scheduler->suppressedBreakIds().contains(id));
        check((scheduler->activeAdBreak() != nullptr) == active.has_value());
        if (active) {
            check(scheduler->activeAdBreak()->id() == *active);
            check(scheduler->adState().breakId == *active &&
                  (scheduler->adState().kind == Kind::ready || scheduler->adState().kind == Kind::playing));
        }
    }
    return 0;
}
