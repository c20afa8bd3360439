/*
 * Runs inlineScripts over a table of small documents and compares the whole list it returns, so
 * order, count and exact text all matter. Each row becomes a test of its own through the
 * parameterized fixture, and an empty list means that no script may be found.
 */
#include "qor/platform/web/InlineScripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor::platform::web {
namespace {

struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> scripts;
};

// GoogleTest finds this overload through the type's namespace and uses it to show a row by its
// name when a test fails.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class InlineScriptsTest : public ::testing::TestWithParam<Case> {};

TEST_P(InlineScriptsTest, FindsTheScriptsABrowserWouldRun) { EXPECT_EQ(inlineScripts(GetParam().html), GetParam().scripts); }

// Some rows depend on finer steps of the scan. In `brokenMarkupIsText`, "< script>" is text
// because a space follows "<", the stray end tag is skipped, and the unterminated quote then
// swallows the rest, including the second script. In `contentIsRawUpToTheEndTag`, "</scripts>"
// does not end the script, but "</script >" does. In `quotedAttributeValuesMayHoldAngleBrackets`,
// the ">" inside the quotes belongs to the value, so the content starts after the later one. A new
// row needs a distinct name to be told apart in failure output.
INSTANTIATE_TEST_SUITE_P(
    Documents, InlineScriptsTest,
    ::testing::Values(
        Case{"documentOrderAcrossHeadAndBody",
             "<!doctype html><html><head><meta charset=\"utf-8\"><script>var a = 1;</script></head>"
             "<body><div>x</div><script>a++;</script></body></html>",
             {"var a = 1;", "a++;"}},
        Case{"tagsAndTypesInAnyCase", "<SCRIPT TYPE=\"Text/JavaScript\">one()</SCRIPT><Script>two()</sCrIpT>",
             {"one()", "two()"}},
        Case{"javaScriptTypesWithParameters",
             "<script type=\"application/javascript; charset=utf-8\">a</script><script type=\"\">b</script>"
             "<script type=' text/ecmascript '>c</script>",
             {"a", "b", "c"}},
        Case{"otherTypesAndExternalScriptsAreNotRun",
             "<script type=\"text/template\"><p>t</p></script><script type=\"module\">m()</script>"
             "<script type=\"application/json\">{}</script><script src=\"https://cdn.example/x.js\">inline()</script>"
             "<script SRC=x.js></script><script>kept()</script>",
             {"kept()"}},
        Case{"commentsAndRawTextHideScriptTags",
             "<!-- <script>hidden()</script> --><style>p::after{content:'<script>no()</script>'}</style>"
             "<textarea><script>no()</script></textarea><title><script>no()</script></title><script>yes()</script>",
             {"yes()"}},
        Case{"contentIsRawUpToTheEndTag",
             "<script>if (a < b && c > d) { s = '<div>'; t = '</scripts>'; }</script >",
             {"if (a < b && c > d) { s = '<div>'; t = '</scripts>'; }"}},
        Case{"quotedAttributeValuesMayHoldAngleBrackets", "<script data-x=\"a>b\" type='text/javascript'>go()</script>",
             {"go()"}},
        Case{"anUnclosedScriptRunsToTheEnd", "<p>x</p><script>tail()", {"tail()"}},
        Case{"theFirstTypeAttributeCounts", "<script type=\"text/javascript\" type=\"text/plain\">first()</script>",
             {"first()"}},
        Case{"anEmptyScriptIsStillAScript", "<script></script>", {""}},
        Case{"brokenMarkupIsText",
             "< script>no()</script><script type=\"unterminated><script>also()</script>",
             {}},
        Case{"plaintextEndsMarkup", "<plaintext><script>no()</script>", {}},
        Case{"emptyDocument", "", {}},
        Case{"aLoneAngleBracketAtTheEnd", "text <", {}}));

}  // namespace
}  // namespace qor::platform::web
