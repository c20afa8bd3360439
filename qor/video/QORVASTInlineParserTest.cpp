/*
 * Builds small VAST documents as strings, hands them to QORVASTInlineParser::parse and checks
 * either the exact error or the fields that were read. The helpers nest: the output of companion()
 * goes into the last argument of ad(), and the output of ad() into vast(). One table holds
 * documents that must be refused, the next test reads ads, pods and companions, and the last
 * repeats the reading with text in CDATA sections. Text is inserted without escaping, so a case
 * can place markup wherever it needs it.
 */
#include "qor/video/QORVASTInlineParser.h"

#include <gtest/gtest.h>

#include <string>

namespace qor {
namespace {

using Error = QORVASTInlineParseError;

// Both attribute strings follow a tag name directly, so a non-empty one must begin with a space: "
// sequence=\"1\"" gives <Ad sequence="1">, while an empty one leaves the plain tag. The duration
// may itself hold CDATA markup, and extra becomes a sibling of the Creative that holds the Linear
// element.
std::string ad(const std::string& attributes, const std::string& linear, const std::string& duration,
               const std::string& extra = "") {
    return "<Ad" + attributes + "><InLine><Creatives><Creative><Linear" + linear + "><Duration>" + duration +
           "</Duration></Linear></Creative>" + extra + "</Creatives></InLine></Ad>";
}

// The default version is one the parser accepts, so a case that leaves it out is judged by its
// body alone.
std::string vast(const std::string& body, const std::string& version = "4.0") {
    return "<VAST version=\"" + version + "\">" + body + "</VAST>";
}

// Wraps the companion in a Creative of its own, so several results can be joined and passed
// together as the extra argument of ad().
std::string companion(const std::string& attributes, const std::string& content) {
    return "<Creative><CompanionAds><Companion" + attributes + ">" + content + "</Companion></CompanionAds></Creative>";
}

// The type is in upper case here and expected back as image/png, so the MIME type must be matched
// without regard to case and stored in lower case.
const std::string kImage = R"(<StaticResource creativeType="IMAGE/PNG">https://cdn.example.com/c.png</StaticResource>)";

// The name serves the failure message alone; text is the whole document, not a fragment.
struct ErrorCase {
    const char* name;
    std::string text;
    Error expected;
};

TEST(QORVASTInlineParserTest, Refusals) {
    // Some cases fix an order or a boundary. Empty input shares its error with input one byte over
    // 1 MiB (1,048,577). The wrapper case also has version 3.0, so the wrapper must be noticed
    // before the version. The mixed-case DocType must be caught as well. In the last long-text
    // case 5,000 spaces stand before the CDATA section and 5,000 inside it, so the pieces count
    // together, and they count before trimming, since only eight characters would remain.
    const std::vector<ErrorCase> cases = {
        {"empty", "", Error::payloadTooLarge},
        {"too large", std::string(1'048'577, ' '), Error::payloadTooLarge},
        {"doctype", "<!DocType vast>" + vast(""), Error::unsafeXML},
        {"entity", vast("<!ENTITY x 'y'>"), Error::unsafeXML},
        {"wrapper before version", vast("<Ad><Wrapper/></Ad>", "3.0"), Error::wrapperNotResolved},
        {"version 4", vast("", "4"), Error::unsupportedVersion},
        {"version 4.4", vast("", "4.4"), Error::unsupportedVersion},
        {"version 4.0.1", vast("", "4.0.1"), Error::unsupportedVersion},
        {"version 3.0", vast("", "3.0"), Error::unsupportedVersion},
        {"version 4.x", vast("", "4.x"), Error::unsupportedVersion},
        {"no version", "<VAST></VAST>", Error::unsupportedVersion},
        {"not XML", vast("<Ad>"), Error::malformedXML},
        {"eleven ads",
         [] {
             // The sequences run from 1 to 11 without a gap and each ad is valid, which leaves the
             // number of ads as the reason for refusal.
             std::string body;
             for (int i = 1; i <= 11; ++i) body += ad(" sequence=\"" + std::to_string(i) + "\"", "", "00:00:05");
             return vast(body);
         }(),
         Error::invalidAdPod},
        {"pod 1 and 3", vast(ad(" sequence=\"1\"", "", "00:00:05") + ad(" sequence=\"3\"", "", "00:00:05")),
         Error::invalidAdPod},
        {"pod member without sequence", vast(ad(" sequence=\"1\"", "", "00:00:05") + ad("", "", "00:00:05")),
         Error::invalidAdPod},
        {"sequence 0", vast(ad(" sequence=\"0\"", "", "00:00:05")), Error::invalidAdPod},
        {"sequence abc", vast(ad(" sequence=\"abc\"", "", "00:00:05")), Error::invalidAdPod},
        {"zero duration", vast(ad("", "", "00:00:00")), Error::malformedXML},
        {"duration 15", vast(ad("", "", "15")), Error::malformedXML},
        {"duration 24:00:00", vast(ad("", "", "24:00:00")), Error::malformedXML},
        {"duration 00:00:60", vast(ad("", "", "00:00:60")), Error::malformedXML},
        // A sign is malformed wherever it stands, also on a zero that would read as 0.
        {"duration -00:00:05", vast(ad("", "", "-00:00:05")), Error::malformedXML},
        {"duration 00:-0:05", vast(ad("", "", "00:-0:05")), Error::malformedXML},
        {"duration 00:00:+5", vast(ad("", "", "00:00:+5")), Error::malformedXML},
        {"duration 00:00:5e0", vast(ad("", "", "00:00:5e0")), Error::malformedXML},
        {"duration outside Linear", vast("<Ad><InLine><Duration>00:00:05</Duration><Linear></Linear></InLine></Ad>"),
         Error::malformedXML},
        {"no InLine", vast("<Ad><Linear><Duration>00:00:05</Duration></Linear></Ad>"), Error::malformedXML},
        {"skip beyond duration", vast(ad("", " skipoffset=\"00:00:31\"", "00:00:30.5")), Error::invalidSkipOffset},
        {"skip 120%", vast(ad("", " skipoffset=\"120%\"", "00:00:30.5")), Error::invalidSkipOffset},
        {"skip -00:00:01", vast(ad("", " skipoffset=\"-00:00:01\"", "00:00:30.5")), Error::invalidSkipOffset},
        {"skip -0%", vast(ad("", " skipoffset=\"-0%\"", "00:00:30.5")), Error::invalidSkipOffset},
        {"plain-HTTP companion",
         vast(ad(
             "", "", "00:00:05",
             companion(" width=\"300\" height=\"250\"",
                       R"(<StaticResource creativeType="image/png">http://cdn.example.com/c.png</StaticResource>)"))),
         Error::unsafeCompanion},
        {"companion on localhost",
         vast(ad("", "", "00:00:05",
                 companion(" width=\"300\" height=\"250\"",
                           R"(<StaticResource creativeType="image/png">https://localhost/c.png</StaticResource>)"))),
         Error::unsafeCompanion},
        {"companion with HTML",
         vast(ad("", "", "00:00:05",
                 companion(" width=\"300\" height=\"250\"", kImage + "<HTMLResource>x</HTMLResource>"))),
         Error::unsafeCompanion},
        {"plain-HTTP companion in CDATA",
         vast(ad(
             "", "", "00:00:05",
             companion(
                 " width=\"300\" height=\"250\"",
                 R"(<StaticResource creativeType="image/png"><![CDATA[http://cdn.example.com/c.png]]></StaticResource>)"))),
         Error::unsafeCompanion},
        {"unsafe tracking URL in CDATA",
         vast(ad("", "", "00:00:05",
                 companion(" width=\"300\" height=\"250\"",
                           kImage + "<CompanionClickTracking><![CDATA[https://user@t.example.com/c]]>"
                                    "</CompanionClickTracking>"))),
         Error::unsafeCompanion},
        {"too long CDATA", vast(ad("", "", "<![CDATA[00:00:05" + std::string(9000, ' ') + "]]>")), Error::malformedXML},
        {"too long text and CDATA together",
         vast(ad("", "", std::string(5000, ' ') + "<![CDATA[00:00:05" + std::string(5000, ' ') + "]]>")),
         Error::malformedXML},
        {"companion without size", vast(ad("", "", "00:00:05", companion("", kImage))), Error::unsafeCompanion},
        {"too long text", vast(ad("", "", "00:00:05" + std::string(9000, ' '))), Error::malformedXML},
        {"nested too deep",
         [] {
             // Every element is closed, so the text is well formed, and 100,000 pairs of seven
             // bytes make 700,000 bytes, below the size limit. The depth alone must therefore
             // cause the refusal, and it must do so before a recursive reader could exhaust the
             // stack.
             std::string open, close;
             for (int i = 0; i < 100'000; ++i) {
                 open += "<a>";
                 close += "</a>";
             }
             return vast(open + close);
         }(),
         Error::malformedXML},
        {"21 companions",
         [] {
             // Each companion would be accepted alone, as it has a size and an https image, so the
             // refusal comes from their number.
             std::string companions;
             for (int i = 0; i < 21; ++i) companions += companion(" width=\"300\" height=\"250\"", kImage);
             return vast(ad("", "", "00:00:05", companions));
         }(),
         Error::unsafeCompanion},
    };
    for (const auto& c : cases) {
        auto parsed = QORVASTInlineParser::parse(c.text);
        // The fatal form is needed: calling error() on a result that holds a value is undefined
        // behaviour. It also ends the test at the first document that is wrongly accepted.
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error(), c.expected) << c.name;
    }
}

// Covers the accepted side of the same rules, including tolerated spelling: differing case in
// names, a namespace prefix and blanks around values.
TEST(QORVASTInlineParserTest, ReadsAdsSkipOffsetsAndCompanions) {
    struct SkipCase {
        std::string offset;
        std::optional<std::int64_t> skip;
    };
    // Percentages are taken of the 30.5 second duration and rounded up to whole seconds: 25% is
    // 7.625 and gives 8, 100% is 30.5 and gives 31. The blanks around 0% are ignored, and the
    // result is a present 0, not an absent offset.
    for (const auto& c : std::vector<SkipCase>{{"25%", 8}, {"00:00:05", 5}, {"100%", 31}, {" 0% ", 0}}) {
        auto parsed = QORVASTInlineParser::parse(vast(ad("", " SkipOffset=\"" + c.offset + "\"", "00:00:30.5"), "4.3"));
        ASSERT_TRUE(parsed) << c.offset;
        ASSERT_EQ(parsed->ads.size(), 1u);
        EXPECT_EQ(parsed->ads[0].skipAfterSeconds, c.skip) << c.offset;
        // 30.5 is stored as 31, yet an offset of 00:00:31 is refused for the same duration above,
        // so the limit check must use the exact time and not the rounded one.
        EXPECT_EQ(parsed->ads[0].durationSeconds, 31);
    }

    // The ads stand in the order 2, 1 and must come out sorted by sequence. The second one also
    // shows what is tolerated: a prefixed upper-case tag, a Linear directly below InLine and
    // single digits in 0:0:15.
    auto pod =
        QORVASTInlineParser::parse(vast(ad(" id=\" second \" sequence=\"2\"", "", "00:00:15.2") +
                                        "<vast:AD sequence=\"1\" id=\"first\">"
                                        "<InLine><Linear><Duration>0:0:15</Duration></Linear></InLine></vast:AD>"));
    ASSERT_TRUE(pod);
    ASSERT_EQ(pod->ads.size(), 2u);
    EXPECT_EQ(pod->ads[0].adId, "first");
    EXPECT_EQ(pod->ads[1].adId, "second");
    // 15.2 becomes 16, which tells rounding up from rounding to the nearest second.
    EXPECT_EQ(pod->ads[1].durationSeconds, 16);
    EXPECT_EQ(pod->ads[1].skipAfterSeconds, std::nullopt);
    EXPECT_TRUE(pod->isAdPod());

    // A blank sequence counts as none, so this is a single ad and not a broken pod, whereas 0 or
    // abc is refused.
    auto withCompanion = QORVASTInlineParser::parse(
        vast(ad(" sequence=\" \"", "", "00:00:05",
                companion(" id=\"c1\" width=\"300\" height=\"250\"",
                          kImage + "<CompanionClickThrough> https://land.example.com </CompanionClickThrough>"
                                   "<TrackingEvents><Tracking event=\"creativeView\">https://t.example.com/v</Tracking>"
                                   "<Tracking event=\"start\">https://t.example.com/s</Tracking></TrackingEvents>"
                                   "<CompanionClickTracking>https://t.example.com/c</CompanionClickTracking>"))));
    ASSERT_TRUE(withCompanion);
    ASSERT_EQ(withCompanion->ads.size(), 1u);
    EXPECT_EQ(withCompanion->ads[0].sequence, std::nullopt);
    ASSERT_EQ(withCompanion->ads[0].companions.size(), 1u);
    const QORVASTCompanionAd& c = withCompanion->ads[0].companions[0];
    EXPECT_EQ(c.id, "c1");
    EXPECT_EQ(c.width, 300);
    EXPECT_EQ(c.mimeType, "image/png");
    EXPECT_EQ(c.imageURL, "https://cdn.example.com/c.png");
    EXPECT_EQ(c.clickThroughURL, "https://land.example.com");
    // The document also carries a start event; it is passed over without making the companion
    // unsafe.
    EXPECT_EQ(c.creativeViewTrackingURLs, std::vector<std::string>{"https://t.example.com/v"});
    EXPECT_EQ(c.clickTrackingURLs, std::vector<std::string>{"https://t.example.com/c"});

    // A document without ads is a valid result with an empty list, not an error.
    auto empty = QORVASTInlineParser::parse(vast("", "4.2"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->ads.empty());
    EXPECT_FALSE(empty->isAdPod());
    // vast("") is 27 bytes long, so 1,048,549 spaces bring the text to exactly 1 MiB: the limit
    // itself is still allowed, and so are blanks before the root element.
    EXPECT_TRUE(QORVASTInlineParser::parse(std::string(1'048'576 - vast("").size(), ' ') + vast("")));
}

TEST(QORVASTInlineParserTest, ReadsTextInCDATASectionsLikeOtherText) {
    struct Case {
        const char* name;
        std::string staticResource;  // content of StaticResource
        std::string expectedURL;
    };
    const std::vector<Case> cases = {
        {"one section", "<![CDATA[https://cdn.example.com/c.png]]>", "https://cdn.example.com/c.png"},
        {"section between line breaks", "\n  <![CDATA[ https://cdn.example.com/c.png\n ]]>\n",
         "https://cdn.example.com/c.png"},
        {"unescaped ampersand", "<![CDATA[https://cdn.example.com/c.png?w=300&h=250]]>",
         "https://cdn.example.com/c.png?w=300&h=250"},
        {"two sections", "<![CDATA[https://cdn.example.com]]><![CDATA[/c.png]]>", "https://cdn.example.com/c.png"},
        {"text then section", "https://cdn.example.com<![CDATA[/c.png?a=1&b=2]]>",
         "https://cdn.example.com/c.png?a=1&b=2"},
        {"section then escaped text", "<![CDATA[https://cdn.example.com/c.png]]>?a=1&amp;b=2",
         "https://cdn.example.com/c.png?a=1&b=2"},
    };
    for (const auto& c : cases) {
        // The duration, click and tracking texts are in CDATA too, so each case checks every kind
        // of text the parser keeps; 00:00:09.5 is rounded up to 10.
        auto parsed = QORVASTInlineParser::parse(vast(ad(
            "", "", "<![CDATA[00:00:09.5]]>",
            companion(" width=\"300\" height=\"250\"",
                      "<StaticResource creativeType=\"image/png\">" + c.staticResource +
                          "</StaticResource>"
                          "<CompanionClickThrough><![CDATA[https://land.example.com/?q=a&r=b]]></CompanionClickThrough>"
                          "<TrackingEvents><Tracking event=\"creativeView\"> <![CDATA[https://t.example.com/v]]> "
                          "</Tracking></TrackingEvents>"
                          "<CompanionClickTracking><![CDATA[https://t.example.com/c]]></CompanionClickTracking>"))));
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a result that holds a value.
        ASSERT_TRUE(parsed) << c.name << ": error " << static_cast<int>(parsed.error());
        ASSERT_EQ(parsed->ads.size(), 1u) << c.name;
        EXPECT_EQ(parsed->ads[0].durationSeconds, 10) << c.name;
        ASSERT_EQ(parsed->ads[0].companions.size(), 1u) << c.name;
        const QORVASTCompanionAd& companionAd = parsed->ads[0].companions[0];
        EXPECT_EQ(companionAd.imageURL, c.expectedURL) << c.name;
        EXPECT_EQ(companionAd.clickThroughURL, "https://land.example.com/?q=a&r=b") << c.name;
        EXPECT_EQ(companionAd.creativeViewTrackingURLs, std::vector<std::string>{"https://t.example.com/v"}) << c.name;
        EXPECT_EQ(companionAd.clickTrackingURLs, std::vector<std::string>{"https://t.example.com/c"}) << c.name;
    }
}

}  // namespace
}  // namespace qor
