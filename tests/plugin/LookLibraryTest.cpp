#include "plugin/LookLibrary.h"
#include "plugin/ProcessorTestSupport.h"
#include "plugin/StateText.h"
#include "platform/ScopedTestHome.h"
#include "platform/UserFolders.h"
#include "support/HalfWayWriter.h"

#include <gtest/gtest.h>

#include <map>

namespace lumavera
{

namespace
{
    using test::parameter;
    using test::plainValue;
    using test::setPlain;

    // Counts what a host would be told while a look is applied. Comparing begun with ended shows
    // whether a gesture was left open.
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }

        int changes = 0, begun = 0, ended = 0;
    };

    /** Moves every parameter away from its default. */
    void moveEverything (LumaveraSyncProcessor& processor)
    {
        // Puts each value on the other side of the middle, at least 0.27 from its default, so a
        // parameter that was not reset cannot pass for one that was.
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 0.77f : 0.13f);
    }

    // The home is built before the test body and destroyed after it, so it outlives every
    // processor that a test creates.
    struct LookLibraryTest : ::testing::Test
    {
        test::ScopedTestHome home;
    };
}

TEST_F (LookLibraryTest, TableAndResetList)
{
    EXPECT_EQ (LookLibrary::getFactoryLookNames(), juce::StringArray ({ "Showcase", "Club", "Techno", "Chill", "Cinematic", "Live Band" }));

    const auto& ids = LookLibrary::getLookParameterIds();
    // Twelve single parameters, then a gain and an effect for each of twelve bands: 12 + 2 * 12 =
    // 36. Band b has its gain at 12 + 2b and its effect at 13 + 2b, so band 11 ends the list at
    // 35.
    ASSERT_EQ (ids.size(), 36);
    EXPECT_EQ (ids[0], "brightnessFloor");
    EXPECT_EQ (ids[11], "optHueBreath");
    EXPECT_EQ (ids[12], "bandGain0");
    EXPECT_EQ (ids[13], "bandEffect0");
    EXPECT_EQ (ids[35], "bandEffect11");

    LumaveraSyncProcessor processor;
    // The ids are plain text, so a misspelt one would show up only here, as a parameter the
    // processor does not have.
    for (const auto& id : ids)
        EXPECT_NE (processor.getParameterTree().getParameter (id), nullptr) << id;

    EXPECT_EQ (processor.getFactoryLookNames(), LookLibrary::getFactoryLookNames());
}

TEST_F (LookLibraryTest, EachLookSetsExactlyItsValuesOnTopOfTheReset)
{
    const auto& ids = LookLibrary::getLookParameterIds();

    for (int index = 0; index < 6; ++index)
    {
        // A new processor for each look, so nothing left by the look before can hide a missing
        // value.
        LumaveraSyncProcessor processor;
        moveEverything (processor);
        // Taken after everything was moved; parameters outside the look and the reset list must
        // still have these values at the end.
        const auto before = test::normalisedValues (processor);

        GestureCounter gestures;
        // Listens only while the look is applied, so the moves above are not counted. The counter
        // is destroyed before the processor and must therefore be removed again.
        processor.addListener (&gestures);
        processor.applyFactoryLook (index);
        processor.removeListener (&gestures);

        const auto& look = LookLibrary::getFactoryLooks()[static_cast<size_t> (index)];
        std::map<juce::String, float> expected;

        for (const auto& [id, value] : look.settings)
            expected[id] = value;

        const auto params = processor.getParameters();

        for (int i = 0; i < params.size(); ++i)
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
            ASSERT_NE (p, nullptr);
            const auto id = p->getParameterID();

            // The look's own values are tested first because an id can also be in the reset list,
            // and then the look wins. Its settings are plain values and need converting to the 0
            // to 1 scale.
            if (auto found = expected.find (id); found != expected.end())
                EXPECT_FLOAT_EQ (p->getValue(), p->convertTo0to1 (found->second)) << look.name << " " << id;
            else if (ids.contains (id))
                EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << look.name << " " << id;
            else
                EXPECT_FLOAT_EQ (p->getValue(), before[static_cast<size_t> (i)]) << look.name << " " << id;
        }

        // One complete gesture per parameter set.
        EXPECT_EQ (gestures.begun, ids.size() + static_cast<int> (look.settings.size())) << look.name;
        EXPECT_EQ (gestures.ended, gestures.begun) << look.name;
    }
}

TEST_F (LookLibraryTest, TechnoAndLookSequences)
{
    LumaveraSyncProcessor processor;
    // Looks are chosen by their place in the list of names, so 2 is Techno, and 0 and 3 below are
    // Showcase and Chill.
    processor.applyFactoryLook (2);
    EXPECT_EQ (plainValue (processor, "effectMode"), 1.0f);
    EXPECT_EQ (plainValue (processor, "bandEffect0"), 1.0f);
    EXPECT_EQ (plainValue (processor, "optRoamCalm"), 0.0f);
    EXPECT_EQ (plainValue (processor, "optHueBreath"), 0.0f);
    EXPECT_NEAR (plainValue (processor, "strobeThreshold"), 0.7f, 1e-6f);

    // Two looks in a row show what carries over: a value that Chill neither resets nor sets stays
    // as Showcase left it.
    processor.applyFactoryLook (0);
    processor.applyFactoryLook (3);
    EXPECT_EQ (plainValue (processor, "optAutoGate"), 1.0f); // not in the reset list
    EXPECT_EQ (plainValue (processor, "optAutoStrobe"), 0.0f);
    EXPECT_NEAR (plainValue (processor, "strobeThreshold"), 0.8f, 1e-6f);
    EXPECT_NEAR (plainValue (processor, "bandGain0"), 1.0f, 1e-6f);
    EXPECT_NEAR (plainValue (processor, "bandGain1"), 1.0f, 1e-6f);

    const auto before = test::normalisedValues (processor);
    // With six looks, 6 and -1 are the first indexes outside the range. Both must be ignored
    // completely, without even the reset.
    processor.applyFactoryLook (6);
    processor.applyFactoryLook (-1);
    EXPECT_EQ (test::normalisedValues (processor), before);
}

TEST_F (LookLibraryTest, ShowcaseOnlyOnceAndOnlyOnAnUntouchedLook)
{
    LumaveraSyncProcessor processor;
    auto& state = processor.getParameterTree().state;

    // One look parameter moved by a thousandth of its range: nothing.
    auto& punch = parameter (processor, "punch");
    punch.setValueNotifyingHost (punch.getDefaultValue() + 0.001f);
    EXPECT_FALSE (processor.applyShowcaseIfUntouched());
    // A refusal must leave no mark, or the call further down could no longer apply the look.
    EXPECT_FALSE (state.hasProperty ("showcaseApplied"));

    // Non-look parameters do not count.
    punch.setValueNotifyingHost (punch.getDefaultValue());
    // Moved on purpose, to show that a parameter outside the reset list does not block the
    // showcase.
    setPlain (processor, "sensitivity", 4.0f);

    EXPECT_TRUE (processor.applyShowcaseIfUntouched());
    EXPECT_TRUE (static_cast<bool> (state.getProperty ("showcaseApplied")));
    EXPECT_NEAR (plainValue (processor, "punch"), 0.6f, 1e-6f);
    EXPECT_EQ (plainValue (processor, "optAutoGate"), 1.0f);

    // Later connections never apply it again, even after a reset.
    processor.resetLookParameters();
    // The look parameters are back at their defaults here, so the mark alone makes this call
    // refuse.
    EXPECT_FALSE (processor.applyShowcaseIfUntouched());
    EXPECT_NEAR (plainValue (processor, "punch"), 0.5f, 1e-6f);

    // The mark travels with the saved state.
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    LumaveraSyncProcessor restored;
    // The mark is part of the state, so a reopened project does not get the showcase a second
    // time.
    restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_FALSE (restored.applyShowcaseIfUntouched());
}

TEST_F (LookLibraryTest, PresetsSaveListLoadAndDelete)
{
    // There are no presets yet, and that must give an empty list.
    EXPECT_TRUE (LookLibrary::getUserPresetNames().isEmpty());
    EXPECT_EQ (LookLibrary::getPresetsFolder(), home.presetsFolder());

    LumaveraSyncProcessor processor;
    // Saved out of order and in mixed case, so the sorted list below cannot come from the order of
    // saving.
    for (const auto* name : { "beta", "Alpha", "gamma" })
        ASSERT_TRUE (processor.saveUserPreset (name).wasOk()) << name;

    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ({ "Alpha", "beta", "gamma" }));

    // Only .xml files directly in the folder count.
    home.presetsFolder().getChildFile ("notes.txt").replaceWithText ("x");
    home.presetsFolder().getChildFile ("sub").createDirectory();
    home.presetsFolder().getChildFile ("sub").getChildFile ("deep.xml").replaceWithText ("<PARAMS/>");
    // The ending must be lower case: this file is well formed but does not appear in the list.
    home.presetsFolder().getChildFile ("Upper.XML").replaceWithText ("<PARAMS/>");
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ({ "Alpha", "beta", "gamma" }));

    // The file is the whole state in the framework's text form.
    const auto text = home.presetsFolder().getChildFile ("Alpha.xml").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS")) << text.substring (0, 60);

    // Save, change, load: everything comes back, layout and palette included.
    setPlain (processor, "sensitivity", 2.0f);
    auto bands = makeDefaultBandConfig();
    bands.count = 2;
    processor.setBandConfig (bands);
    Palette palette;
    palette.count = 1;
    palette.colours[0] = 0x123456;
    processor.setPalette (palette);
    ASSERT_TRUE (processor.saveUserPreset ("Mine").wasOk());
    // The snapshot holds what both "Mine" and the second "beta" contain, and is compared with the
    // other processor after it has loaded.
    const auto saved = test::normalisedValues (processor);

    ASSERT_TRUE (processor.saveUserPreset ("beta").wasOk()); // second save replaces the first
    // "Mine" comes last because sorting ignores case; by character code it would stand before
    // "beta".
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ({ "Alpha", "beta", "gamma", "Mine" }));

    LumaveraSyncProcessor other;
    // Moved first, so that the load has to bring this value back as well.
    setPlain (other, "punch", 0.1f);
    ASSERT_TRUE (other.loadUserPreset ("beta"));
    EXPECT_EQ (test::normalisedValues (other), saved);
    EXPECT_EQ (other.getBandConfig().count, 2);
    EXPECT_EQ (StateText::formatPalette (other.getPalette()), "1:123456");
    // The palette has to reach the light source too, not just the processor's own state.
    EXPECT_EQ (other.getLightSource()->palettes.read().colours[0], 0x123456u);

    EXPECT_FALSE (other.loadUserPreset ("missing"));

    // The pages delete and list through the processor.
    ASSERT_TRUE (other.deleteUserPreset ("beta").wasOk());
    EXPECT_TRUE (other.deleteUserPreset ("beta").wasOk()); // already gone: no error
    EXPECT_EQ (other.getUserPresetNames(), juce::StringArray ({ "Alpha", "gamma", "Mine" }));

    // No temporary file was left behind.
    EXPECT_EQ (home.presetsFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 5);
}

TEST_F (LookLibraryTest, PresetFilesOfOtherKindsAreRefused)
{
    LumaveraSyncProcessor processor;
    setPlain (processor, "dynamics", 0.2f);
    // Made by hand because the files below are written directly, without saving a preset first.
    home.presetsFolder().createDirectory();

    // The root name differs from the usual PARAMS only in case, and this file is accepted further
    // down.
    home.presetsFolder().getChildFile ("lower.xml").replaceWithText (
        "<?xml version=\"1.0\"?><params><PARAM id=\"dynamics\" value=\"0.9\"/></params>");
    home.presetsFolder().getChildFile ("foreign.xml").replaceWithText ("<OTHER><PARAM id=\"dynamics\" value=\"0.9\"/></OTHER>");
    home.presetsFolder().getChildFile ("broken.xml").replaceWithText ("not xml at all");

    // Well formed but nested 200,000 levels deep, which a parser that calls itself for each level
    // could not survive on a normal stack.
    home.presetsFolder().getChildFile ("deep.xml").replaceWithText (
        "<PARAMS>" + juce::String::repeatedString ("<a>", 200000) + juce::String::repeatedString ("</a>", 200000) + "</PARAMS>");

    EXPECT_FALSE (processor.loadUserPreset ("foreign"));
    EXPECT_FALSE (processor.loadUserPreset ("broken"));
    EXPECT_FALSE (processor.loadUserPreset ("deep")); // refused before the parser recurses
    // The files would have set 0.9, so the old 0.2 shows that a refused load changes nothing.
    EXPECT_NEAR (plainValue (processor, "dynamics"), 0.2f, 1e-6f);

    // A preset without a band layout keeps the current one.
    auto bands = makeDefaultBandConfig();
    // Set to 3 so that the layout can be told from the default after loading a preset that has
    // none.
    bands.count = 3;
    processor.setBandConfig (bands);
    EXPECT_TRUE (processor.loadUserPreset ("lower"));
    EXPECT_NEAR (plainValue (processor, "dynamics"), 0.9f, 1e-6f);
    EXPECT_EQ (processor.getBandConfig().count, 3);
}

TEST_F (LookLibraryTest, HostileNamesAreRefusedAndTouchNothingOutside)
{
    LumaveraSyncProcessor processor;
    // One good preset gives the listings at the end something to compare with: it must still be
    // there, and alone.
    ASSERT_TRUE (processor.saveUserPreset ("keep").wasOk());

    // Something a traversal would hit.
    const auto bridge = home.settingsFolder().getChildFile ("bridge.xml");
    // The path that "../bridge" plus the ending .xml would lead to from the presets folder.
    bridge.replaceWithText ("<PARAMS/>");

    const juce::String names[] = {
        "", "   ", "../bridge", "..", ".", ".hidden", "a/b", "a\\b", "/tmp/evil", "bad\nname",
        juce::String ("tab\tname"), juce::String::charToString (0x7f), juce::String::repeatedString ("x", 300),
    };

    for (const auto& name : names)
    {
        const auto saved = processor.saveUserPreset (name);
        EXPECT_TRUE (saved.failed()) << name;
        EXPECT_TRUE (saved.getErrorMessage().isNotEmpty()) << name;
        EXPECT_FALSE (processor.loadUserPreset (name)) << name;
        // Deleting must fail for a bad name, while a good name whose file is already gone counts
        // as success.
        EXPECT_TRUE (processor.deleteUserPreset (name).failed()) << name;
        EXPECT_TRUE (LookLibrary::checkPresetName (name).failed()) << name;
    }

    EXPECT_TRUE (bridge.existsAsFile());
    EXPECT_FALSE (juce::File ("/tmp/evil.xml").exists());
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ({ "keep" }));
    // Counts folders as well, so a "/" in a name that had created a subfolder would be noticed.
    EXPECT_EQ (home.presetsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // The longest name that is accepted also saves; one byte more is refused.
    const auto longest = juce::String::repeatedString ("x", 237);
    EXPECT_TRUE (processor.saveUserPreset (longest).wasOk());
    EXPECT_TRUE (processor.loadUserPreset (longest));
    EXPECT_TRUE (LookLibrary::checkPresetName (longest + "x").failed());

    // Ordinary names with dots, blanks and other scripts are fine.
    for (const auto* name : { "Live v2.1", "a..b", "Caf\xc3\xa9 Nacht", "~home" })
        EXPECT_TRUE (processor.saveUserPreset (juce::String::fromUTF8 (name)).wasOk()) << name;
}

TEST_F (LookLibraryTest, SavingWhereNoFolderCanBeMadeFailsAndListsNothing)
{
    // A file where the settings folder should be.
    home.configHome.createDirectory();
    // Both the folder for presets and its parent are now impossible to create, since a plain file
    // holds that path.
    home.settingsFolder().replaceWithText ("not a folder");

    LumaveraSyncProcessor processor;
    const auto saved = processor.saveUserPreset ("Mine");
    EXPECT_TRUE (saved.failed());
    // The caller needs a reason to show, so a failure without a message is not enough.
    EXPECT_TRUE (saved.getErrorMessage().isNotEmpty());
    EXPECT_TRUE (LookLibrary::getUserPresetNames().isEmpty());
    EXPECT_FALSE (processor.loadUserPreset ("Mine"));
    // The failed save must not have replaced or removed the user's file.
    EXPECT_TRUE (home.settingsFolder().existsAsFile());
}

TEST_F (LookLibraryTest, EveryFailedSaveKeepsTheOldPresetAndLeavesNoTemporary)
{
    LumaveraSyncProcessor processor;
    const auto mine = home.presetsFolder().getChildFile ("Mine.xml");
    const auto failure = "Could not write " + mine.getFullPathName();

    // A file where the presets folder should be.
    ASSERT_TRUE (createUserSettingsFolder());
    ASSERT_TRUE (home.presetsFolder().replaceWithText ("not a folder"));
    EXPECT_EQ (processor.saveUserPreset ("Mine").getErrorMessage(), failure);
    EXPECT_EQ (home.presetsFolder().loadFileAsString(), "not a folder");
    ASSERT_TRUE (home.presetsFolder().deleteFile());

    // A folder where the preset file should be, empty or not.
    for (const bool empty : { true, false })
    {
        ASSERT_TRUE (mine.createDirectory());
        if (! empty)
        {
            ASSERT_TRUE (mine.getChildFile ("inside").replaceWithText ("x"));
        }
        EXPECT_EQ (processor.saveUserPreset ("Mine").getErrorMessage(), failure) << empty;
        EXPECT_TRUE (mine.isDirectory());
        ASSERT_TRUE (mine.deleteRecursively());
    }

    // A write that fails half way: the old preset stays as it was.
    ASSERT_TRUE (processor.saveUserPreset ("Mine").wasOk());
    const auto before = mine.loadFileAsString();
    const auto xml = processor.getParameterTree().copyState().createXml();
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("changed", 1);

    lumavera_test::HalfWayWriter halfWay;
    const auto result = LookLibrary::writePresetFile (mine, *xml, halfWay.writer());

    EXPECT_EQ (result.getErrorMessage(), failure);
    EXPECT_EQ (halfWay.calls, 1);
    EXPECT_EQ (halfWay.modeWhileWriting, 0600) << "private from the first byte";
    EXPECT_TRUE (halfWay.stagedPath.startsWith (home.presetsFolder().getFullPathName() + "/.Mine.xml."));
    EXPECT_FALSE (juce::File (halfWay.stagedPath).exists());
    EXPECT_EQ (mine.loadFileAsString(), before);
    EXPECT_EQ (home.presetsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (LookLibrary::getUserPresetNames(), juce::StringArray ({ "Mine" }));
}

} // namespace lumavera
