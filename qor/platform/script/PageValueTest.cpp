#include "qor/platform/script/PageValue.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <vector>

namespace qor::platform::script {
namespace {

// The conversion needs a script context only; no page, display or engine process. Never in a program that runs web
// views: a bare context made first keeps the engine started later from loading pages.
class PageValueTest : public ::testing::Test {
protected:
    ~PageValueTest() override { g_object_unref(context_); }

    std::optional<JsonValue> convert(const std::string& script) {
        JSCValue* value = jsc_context_evaluate(context_, script.data(), static_cast<gssize>(script.size()));
        EXPECT_EQ(jsc_context_get_exception(context_), nullptr) << script;
        auto json = jsonOfPageValue(value);
        EXPECT_EQ(jsc_context_get_exception(context_), nullptr) << "left pending by " << script;
        g_object_unref(value);
        return json;
    }

    JSCContext* context_ = jsc_context_new();
};

TEST_F(PageValueTest, JsonRulesAndWhatCannotBeHandedOn) {
    struct Case {
        std::string script;
        std::optional<std::string> json;
    };
    const std::vector<Case> cases = {
        {"undefined", "null"},
        {"[1, undefined, NaN, 'x']", R"([1,null,null,"x"])"},
        {"({a: undefined, b: 2.5, f() {}})", R"({"b":2.5})"},
        {R"(({__qorJson: '{"a":1}'}))", R"({"a":1})"},
        // The marked text is read whole: what follows a NUL is not dropped to leave a readable prefix.
        {R"(({__qorJson: '{"a":1}\u0000junk'}))", std::nullopt},
        {"({__qorJson: 5})", std::nullopt},
        {"({__qorJson: '{'})", std::nullopt},
        {"(function () {})", std::nullopt},
        {"10n", std::nullopt},
        {"(() => { const o = {}; o.o = o; return o; })()", std::nullopt},
        {"({toJSON() { throw new Error('no'); }})", std::nullopt},
        {"new Proxy({}, {get() { throw 1; }})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto json = convert(c.script);
        if (!c.json) {
            EXPECT_FALSE(json.has_value()) << c.script << " gave " << json->write().value_or("?");
            continue;
        }
        ASSERT_TRUE(json.has_value()) << c.script;
        EXPECT_EQ(*json, *JsonValue::parse(*c.json)) << c.script;
    }
    EXPECT_EQ(jsonOfPageValue(nullptr), JsonValue{});
}

}  // namespace
}  // namespace qor::platform::script
