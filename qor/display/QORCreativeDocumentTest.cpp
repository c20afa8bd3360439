/*
 * Checks the page builder from three sides: where the head block lands, which creatives give no
 * document, and whether the two policy constants agree with each other. Placement is compared as
 * whole output strings, so one changed byte elsewhere in the creative fails a row too. The policy
 * is spelled out again here as a list of directives, which means a change to the header's policy
 * needs the same change in this test.
 */
#include "qor/display/QORCreativeDocument.h"

#include <gtest/gtest.h>

#include "qor/platform/url/URL.h"

namespace qor {
namespace {

// A short marker keeps the expected strings readable. It does not begin with the policy element,
// so it is fit for checking placement only.
constexpr std::string_view B = "<!--block-->";

TEST(QORCreativeDocumentTest, TheHeadBlockGoesIntoTheRealHeadElseANewHeadElseANewDocument) {
    const std::string wrapOpen = "<!doctype html><html><head>" + std::string(B) + "</head><body>";
    const std::string wrapClose = "</body></html>";
    // Each pair is a creative and its exact document. Among the rows are a quoted ">" that must
    // not end the head tag early (data-x='a>b'), a head tag cut off at the end of the input, which
    // does not count, so a new head goes in before it, and lookalikes such as htmlx and header,
    // which lead to wrapping.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<html><head><title>t</title></head><body>a</body></html>",
         "<html><head><!--block--><title>t</title></head><body>a</body></html>"},
        {"<HTML><HEAD lang=\"EN\"><Title>t</Title></HEAD></HTML>",
         "<HTML><HEAD lang=\"EN\"><!--block--><Title>t</Title></HEAD></HTML>"},
        {"<head data-x='a>b'>x", "<head data-x='a>b'><!--block-->x"},
        {"<head\n>x", "<head\n><!--block-->x"},
        {"<head/>x", "<head/><!--block-->x"},
        {"<html lang=\"en\"><body>x</body></html>", "<html lang=\"en\"><head><!--block--></head><body>x</body></html>"},
        {"<!-- <head> --><html><body>x</body></html>",
         "<!-- <head> --><html><head><!--block--></head><body>x</body></html>"},
        {"<html><script>var h = '<head>';</script><body>x",
         "<html><head><!--block--></head><script>var h = '<head>';</script><body>x"},
        {"<html><style>/* <head> */ p{color:red}</style>",
         "<html><head><!--block--></head><style>/* <head> */ p{color:red}</style>"},
        {"<htmlx><div>x</div>", wrapOpen + "<htmlx><div>x</div>" + wrapClose},
        {"<div>x</div>", wrapOpen + "<div>x</div>" + wrapClose},
        {"<header>Top</header><p>x</p>", wrapOpen + "<header>Top</header><p>x</p>" + wrapClose},
        {"<body><head></head>x</body>", wrapOpen + "<body><head></head>x</body>" + wrapClose},
        {"<script>document.write('<head>')</script>",
         wrapOpen + "<script>document.write('<head>')</script>" + wrapClose},
        {"<!-- unclosed <head>", wrapOpen + "<!-- unclosed <head>" + wrapClose},
        {"<p>x</p><head", wrapOpen + "<p>x</p><head" + wrapClose},
        {"<html><head", "<html><head><!--block--></head><head"},
        {"  \n<div>x</div>\t ", wrapOpen + "  \n<div>x</div>\t " + wrapClose},
    };
    for (const auto& [creative, document] : cases) {
        EXPECT_EQ(buildMraidCreativeDocument(creative, B), document) << creative;
    }
}

TEST(QORCreativeDocumentTest, RefusedCreativesGiveNoDocument) {
    // The NUL row states its length, 8, because the literal alone would end at the NUL and leave a
    // bare p tag, which is accepted. The last row has 11 bytes of tags around 0x80000 letters:
    // 524,299 bytes against a limit of 524,288.
    for (const std::string& creative : std::vector<std::string>{
             "", "   ", "no markup", "<img src=\"HTTP://x.example/a.png\">", "<a href=\"JavaScript:go()\">x</a>",
             "<p>127.0.0.1</p>", std::string("<p>\0</p>", 8), "<div>" + std::string(0x80000, 'a') + "</div>"}) {
        // The message is cut to 40 characters so that a failure of the oversized row stays
        // readable.
        EXPECT_EQ(buildMraidCreativeDocument(creative), std::nullopt) << creative.substr(0, 40);
    }
    // The https twin of the refused image shows that the scheme, not the image tag, is what
    // refuses it.
    EXPECT_TRUE(buildMraidCreativeDocument("<img src=\"https://x.example/a.png\">").has_value());
}

TEST(QORCreativeDocumentTest, ThePolicyElementOpensTheDefaultHeadBlock) {
    // The directives in their order, each with its sources.
    const std::vector<std::string> directives = {
        "default-src 'none'",
        "img-src https: data:",
        "media-src https:",
        "script-src 'unsafe-inline' https:",
        "style-src 'unsafe-inline' https:",
        "font-src https: data:",
        "connect-src https:",
        "frame-src https:",
        "base-uri 'none'",
        "form-action 'none'",
    };
    std::string policy;
    // The separator goes before each directive but the first, so the joined text has no trailing
    // "; ", just like the constant.
    for (const std::string& directive : directives) policy += (policy.empty() ? "" : "; ") + directive;
    EXPECT_EQ(kCreativeContentSecurityPolicy, policy);
    EXPECT_EQ(kCreativeContentSecurityPolicyElement,
              "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy + "\">\n");
    EXPECT_EQ(buildMraidCreativeDocument("<head></head>"),
              "<head>" + std::string(kCreativeContentSecurityPolicyElement) + "</head>");
}

TEST(QORCreativeDocumentTest, TheBaseURLIsAnHttpsOriginThatNeverResolves) {
    const platform::URL& base = creativeDocumentBaseURL();
    EXPECT_EQ(base.scheme(), "https");
    ASSERT_TRUE(base.host().has_value());
    EXPECT_TRUE(base.host()->ends_with(".invalid")) << base.absoluteString();
    EXPECT_TRUE(base.absoluteString().ends_with("/"));
    // Comparing addresses shows that a second call returns the same object, so a reference kept by
    // a caller stays current.
    EXPECT_EQ(&creativeDocumentBaseURL(), &base);
}

}  // namespace
}  // namespace qor
