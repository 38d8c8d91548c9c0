#include "platform/BoundedJson.h"

#include <gtest/gtest.h>

// Text from outside reaches the recursive JSON parser only within the
// caller's limits: nesting deep enough to overflow a thread's stack is
// refused before the parser sees it.
namespace
{
using namespace lumavera;

TEST (BoundedJson, ParsesOnlyWithinTheLimits)
{
    const BoundedJson::Limits limits { 64, 3 };

    struct Case { const char* what; juce::String text; bool parsed; };
    const Case cases[] = {
        { "flat object", R"({"a":1})", true },
        { "three levels", R"({"a":[{"b":2}]})", true },
        { "four levels", R"({"a":[{"b":[]}]})", false },
        { "brackets inside strings", R"({"a":"[[[[{{{{"})", true },
        { "escaped quote keeps the string open", R"({"a":"\"[[[["})", true },
        { "over the size", "[" + juce::String::repeatedString ("1,", 40) + "1]", false },
        { "not JSON", "<html>", false },
        { "empty", "", false },
        { "65535 nested arrays", juce::String::repeatedString ("[", 65535), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (! BoundedJson::parse (c.text, limits).isVoid(), c.parsed) << c.what;

    EXPECT_EQ ((int) BoundedJson::parse (R"({"a":[{"b":2}]})", limits)["a"][0]["b"], 2);
    EXPECT_TRUE (BoundedJson::nestingWithin (juce::String::repeatedString ("[", 32), 32));
    EXPECT_FALSE (BoundedJson::nestingWithin (juce::String::repeatedString ("[", 33), 32));
}

} // namespace
