/*
 * Loads fixture files through the code that reads them in use and compares the outcome with text
 * lists stored beside them. The two processor tests differ in the way in, one a raw state blob and
 * the other a preset file in a temporary home. Both then meet in one shared helper that checks
 * parameter values first and the band, channel and palette settings second. The bridge test needs
 * no processor and compares against literals.
 */
#include "plugin/ProcessorTestSupport.h"
#include "platform/ScopedTestHome.h"

#include "bridge/BridgeSettingsFile.h"
#include "plugin/StateText.h"
#include "platform/CredentialProtection.h"

#include <gtest/gtest.h>

// Files written by version 0.1.2 must keep loading to the same values: a saved
// project, a user preset and a bridge.json with plain credentials. The value
// lists beside them were read back by that version.
namespace
{
using namespace lumavera;
using namespace lumavera::test;

juce::File fixture (const char* name)
{
    return juce::File (LUMAVERA_SOURCE_DIR).getChildFile ("tests/fixtures").getChildFile (name);
}

/** "id=value" per line, as the fixtures list them. */
std::map<juce::String, float> readValues (const char* name)
{
    std::map<juce::String, float> values;
    juce::StringArray lines;
    lines.addLines (fixture (name).loadFileAsString());

    // Lines without "=" are skipped, and a repeated id keeps its last value. "punch=0.5" would
    // become the key "punch" with 0.5.
    for (const auto& line : lines)
        if (line.contains ("="))
            values[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false).getFloatValue();

    return values;
}

void expectLoadedAs (LumaveraSyncProcessor& processor, const char* valuesName, const char* derivedName)
{
    const auto expected = readValues (valuesName);
    // A missing fixture reads as empty text, so without this count the loop below would pass
    // having compared nothing. A failure here leaves only this helper, not the calling test.
    ASSERT_EQ (expected.size(), 70u);

    for (const auto& [id, value] : expected)
        EXPECT_NEAR (plainValue (processor, id), value, 1.0e-5f) << id;

    // Line order matters: bands, then channel map, then palette. A line that isn't there reads as
    // an empty string.
    juce::StringArray derived;
    derived.addLines (fixture (derivedName).loadFileAsString());
    EXPECT_EQ (StateText::formatBandConfig (processor.getBandConfig()), derived[0]);
    EXPECT_EQ (StateText::formatChannelMap (processor.getChannelMap()), derived[1]);
    EXPECT_EQ (StateText::formatPalette (processor.getPalette()), derived[2]);
}

TEST (StoredFormats, SavedStateOfTheFirstReleaseLoadsToTheSameValues)
{
    // Declared before the processor so that it outlives it.
    ScopedTestHome home;
    juce::MemoryBlock blob;
    ASSERT_TRUE (fixture ("state-v0.1.2.bin").loadFileAsData (blob));

    LumaveraSyncProcessor processor;
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    dispatchPendingMessages();
    expectLoadedAs (processor, "state-values.txt", "state-derived.txt");
    // The bytes c3 a4 are "ä" in UTF-8, so this catches a name decoded with the wrong encoding.
    EXPECT_STREQ (processor.getBandConfig().bands[1].name, "B\xc3\xa4ss");
}

TEST (StoredFormats, UserPresetOfTheFirstReleaseLoadsToTheSameValues)
{
    ScopedTestHome home;
    ASSERT_TRUE (home.presetsFolder().createDirectory());
    // The file name without ".xml" is the name the preset is loaded by below.
    ASSERT_TRUE (fixture ("preset-v0.1.2.xml").copyFileTo (home.presetsFolder().getChildFile ("Fixture Look.xml")));

    LumaveraSyncProcessor processor;
    ASSERT_TRUE (processor.loadUserPreset ("Fixture Look"));
    dispatchPendingMessages();
    expectLoadedAs (processor, "preset-values.txt", "preset-derived.txt");
}

TEST (StoredFormats, BridgeSettingsWithPlainCredentialsStillRead)
{
    ScopedTestHome home;
    const auto settings = readBridgeSettings (fixture ("bridge-plain.json"), CredentialProtection::forCurrentUser());

    ASSERT_EQ (settings.problem, BridgeSettings::Problem::none);
    EXPECT_EQ (settings.config.bridgeIp, "192.168.1.40");
    EXPECT_EQ (settings.config.username, "appKEYfixture0123456789abcdefABCDEF0123");
    EXPECT_EQ (settings.config.clientKey, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ (settings.config.entertainmentConfigId, "1a2b3c4d-0000-4000-8000-00000000abcd");
    EXPECT_EQ (settings.config.certificatePin, "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    EXPECT_FALSE (settings.autoConnect);
    EXPECT_TRUE (settings.isComplete());
    ASSERT_EQ (settings.config.channelCount, 5);
    // Unsorted on purpose of the check: order must survive, as must 0 and 255, the ends of the
    // uint8_t range.
    const uint8_t ids[] = { 3, 7, 0, 12, 255 };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (settings.config.channelIds[i], ids[i]) << i;
}
} // namespace
