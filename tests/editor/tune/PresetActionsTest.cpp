// The tune page's preset decisions on a fake processor: which look a choice
// applies, what Save and Del do with the name, and that a failure is told.

#include "editor/tune/PresetActions.h"

#include <gtest/gtest.h>

namespace lumavera
{
namespace
{

// Runs PresetActions against a host that writes down each changing call as text, so a decision is
// checked by the exact list of calls it caused. Save and delete answer with the result a test puts
// in next, which must be set before the action runs. The outcome that PresetActions returns is
// then checked for the list refresh, the name to show and the failure text.
struct FakeHost : PresetActions::Host
{
    juce::StringArray getFactoryLookNames() override { return { "Showcase", "Club" }; }
    juce::StringArray getUserPresetNames() override { return {}; }
    void applyFactoryLook (int index) override { calls.add ("apply " + juce::String (index)); }
    // Loading reports success whatever next holds; only save and delete can be made to fail.
    bool loadUserPreset (const juce::String& name) override { calls.add ("load " + name); return true; }
    juce::Result saveUserPreset (const juce::String& name) override { calls.add ("save " + name); return next; }
    juce::Result deleteUserPreset (const juce::String& name) override { calls.add ("delete " + name); return next; }
    void resetLookParameters() override { calls.add ("reset"); }

    juce::StringArray calls;
    juce::Result next = juce::Result::ok();
};

TEST (PresetActions, AChoiceAppliesALookOrLoadsAPresetByItsName)
{
    struct Case { int id; const char* text; const char* call; };
    // Ids 1 to 999 are factory looks at index id - 1, so 6 applies look 5 and the text is not
    // used. From 1000 on the text alone names the preset, so 1003 loads "Other". Id 0 means
    // nothing is selected. The host lists just two looks, yet 999 still reaches it as index 998:
    // the index is passed on without a check against the list.
    const Case cases[] = {
        { 1, "Showcase", "apply 0" }, { 6, "Live Band", "apply 5" }, { 999, "x", "apply 998" },
        { 1000, "Mine", "load Mine" }, { 1003, "Other", "load Other" }, { 0, "", nullptr },
    };

    for (const auto& c : cases)
    {
        FakeHost host;
        PresetActions (host).choose (c.id, c.text);
        // The whole list is compared, so an extra call fails as surely as a missing one.
        EXPECT_EQ (host.calls, c.call != nullptr ? juce::StringArray (c.call) : juce::StringArray()) << c.id;
    }
}

TEST (PresetActions, SaveTrimsTheNameAndTellsEveryFailure)
{
    struct Case
    {
        const char* typed;
        juce::Result result;
        const char* saved;  // null: nothing saved
        const char* shown;  // selected in the box afterwards
        const char* failure;
    };
    // A name that is blank after trimming never reaches the host and is no failure. The "a/b" row
    // does reach it: the refusal comes from the host's result, not from PresetActions.
    const Case cases[] = {
        { "Mine", juce::Result::ok(), "save Mine", "Mine", "" },
        { "  Night set \t", juce::Result::ok(), "save Night set", "Night set", "" },
        { "", juce::Result::ok(), nullptr, "", "" },
        { "   ", juce::Result::ok(), nullptr, "", "" },
        { "a/b", juce::Result::fail ("A preset name cannot contain / or \\."), "save a/b", "",
          "A preset name cannot contain / or \\." },
        { "Mine", juce::Result::fail ("Could not write /x/Mine.xml"), "save Mine", "", "Could not write /x/Mine.xml" },
    };

    for (const auto& c : cases)
    {
        FakeHost host;
        host.next = c.result;
        const auto outcome = PresetActions (host).save (c.typed);

        EXPECT_EQ (host.calls, c.saved != nullptr ? juce::StringArray (c.saved) : juce::StringArray()) << c.typed;
        // After any save that ran, the list is read again: it shows what is on disk.
        EXPECT_EQ (outcome.refreshList, c.saved != nullptr) << c.typed;
        // A failed save leaves the name empty, so the box does not show a preset that was not
        // stored.
        EXPECT_EQ (outcome.nameToShow, juce::String (c.shown)) << c.typed;
        EXPECT_EQ (outcome.failure, juce::String (c.failure)) << c.typed;
    }
}

TEST (PresetActions, DeleteGoesOnlyToTheSelectedUserPreset)
{
    struct Case { int id; const char* text; juce::Result result; const char* call; const char* failure; };
    // The id decides first: "Club" with id 2 is a factory look and stays. A user id with an empty
    // text has no name to delete, so it makes no call either.
    const Case cases[] = {
        { 1000, "Mine", juce::Result::ok(), "delete Mine", "" },
        { 1001, "Mine", juce::Result::fail ("Could not delete /x/Mine.xml"), "delete Mine", "Could not delete /x/Mine.xml" },
        { 1000, "", juce::Result::ok(), nullptr, "" },
        { 2, "Club", juce::Result::ok(), nullptr, "" },
        { 0, "", juce::Result::ok(), nullptr, "" },
    };

    for (const auto& c : cases)
    {
        FakeHost host;
        host.next = c.result;
        const auto outcome = PresetActions (host).deleteSelected (c.id, c.text);

        EXPECT_EQ (host.calls, c.call != nullptr ? juce::StringArray (c.call) : juce::StringArray()) << c.id;
        // The refresh follows the call and not its success, so the failed delete in the second row
        // asks for it too.
        EXPECT_EQ (outcome.refreshList, c.call != nullptr) << c.id;
        EXPECT_TRUE (outcome.nameToShow.isEmpty()) << c.id;
        EXPECT_EQ (outcome.failure, juce::String (c.failure)) << c.id;
    }

    FakeHost host;
    PresetActions (host).reset();
    EXPECT_EQ (host.calls, juce::StringArray ("reset"));
}

} // namespace
} // namespace lumavera
