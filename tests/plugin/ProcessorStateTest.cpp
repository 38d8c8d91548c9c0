/*
 * Saves, damages and restores the processor's state and checks what survives. A saved state is a
 * four-byte mark, a little-endian length, the parameter tree as XML and a closing zero. Band
 * layout, routing and palette are properties of that tree and are also kept as records, which the
 * getters return; routing and palette go on to the light source. After a restore from another
 * thread, the layout appears only once pending messages are dispatched.
 */
#include "plugin/ProcessorTestSupport.h"
#include "plugin/StateText.h"
#include "platform/ScopedTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace lumavera
{

namespace
{
    using test::plainValue;
    using test::setPlain;

    // Neighbouring bands share an edge, and 180.5 makes the text form carry a fraction. The empty
    // braces clear each name before it is set, which matters because sameBands compares raw bytes.
    BandConfig threeBands()
    {
        BandConfig config;
        config.count = 3;
        config.bands[0] = { 30.0f, 180.5f, {} };
        config.bands[1] = { 180.5f, 2500.0f, {} };
        config.bands[2] = { 2500.0f, 18000.0f, {} };
        setBandName (config.bands[0], "Kick");
        setBandName (config.bands[1], "Voice");
        setBandName (config.bands[2], "Air");
        return config;
    }

    ChannelMap routing()
    {
        auto map = makeDefaultChannelMap();
        map.count = 4;
        // The element types must match the map's arrays, because memcpy converts nothing. The
        // values include -1 in place of a band index and both ends of the brightness range, 0 and
        // 255.
        const int8_t bands[] = { 2, 0, -1, 1 };
        const uint8_t maxima[] = { 255, 10, 128, 0 };
        std::memcpy (map.bandOfLight, bands, sizeof (bands));
        std::memcpy (map.maxBrightness, maxima, sizeof (maxima));
        return map;
    }

    Palette colours()
    {
        Palette palette;
        palette.count = 3;
        palette.colours[0] = 0xff0000;
        palette.colours[1] = 0x00ff88;
        palette.colours[2] = 0x000001;
        return palette;
    }

    juce::MemoryBlock stateOf (LumaveraSyncProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    juce::String treeText (LumaveraSyncProcessor& processor)
    {
        // copyState writes the current parameter values into the tree before copying it, so the
        // text covers the parameters as well as the properties beside them.
        return processor.getParameterTree().copyState().toXmlString();
    }

    // Wraps any text in a blob whose length field the caller may get wrong on purpose. A correct
    // length counts the text without the closing zero: 8 bytes of text give 4 + 4 + 8 + 1 = 17
    // bytes with length 8.
    juce::MemoryBlock blobFor (const juce::String& xml, int lengthField)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt (lengthField);
        out << xml;
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    /** Same count and same bands; entries beyond the count mean nothing. */
    bool sameBands (const BandConfig& a, const BandConfig& b)
    {
        return a.count == b.count
            && std::memcmp (a.bands, b.bands, sizeof (BandDef) * static_cast<size_t> (clampedBandCount (a.count))) == 0;
    }

    struct ProcessorStateTest : ::testing::Test
    {
        // As a fixture member it is in place before the test body builds a processor, and it
        // outlives the body's locals.
        test::ScopedTestHome home;
    };
}

TEST_F (ProcessorStateTest, SavedStateRestoresIntoAFreshInstance)
{
    LumaveraSyncProcessor source;
    setPlain (source, "sensitivity", 2.5f);
    setPlain (source, "effectMode", 3.0f);
    setPlain (source, "optAutoGate", 1.0f);
    setPlain (source, "bandThresh7", 0.333f);
    setPlain (source, "bandGain11", 3.2f);
    source.setBandConfig (threeBands());
    source.setChannelMap (routing());
    source.setPalette (colours());

    const auto blob = stateOf (source);
    // Nine bytes are the mark, the length and the closing zero. The ASSERT stops the test before
    // the unsigned size - 9 below could wrap around.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (blob.getData()) + 4), blob.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (blob.getData())[blob.getSize() - 1], 0);

    LumaveraSyncProcessor restored;
    restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    EXPECT_EQ (test::normalisedValues (restored), test::normalisedValues (source));
    EXPECT_TRUE (sameBands (restored.getBandConfig(), threeBands()));
    EXPECT_EQ (StateText::formatChannelMap (restored.getChannelMap()), StateText::formatChannelMap (routing()));
    EXPECT_EQ (StateText::formatPalette (restored.getPalette()), StateText::formatPalette (colours()));

    // The records reached the threads that use them.
    auto* light = restored.getLightSource();
    ASSERT_NE (light, nullptr);
    EXPECT_EQ (StateText::formatChannelMap (light->channelMaps.read()), StateText::formatChannelMap (routing()));
    EXPECT_EQ (StateText::formatPalette (light->palettes.read()), StateText::formatPalette (colours()));

    EXPECT_EQ (treeText (restored), treeText (source));
}

TEST_F (ProcessorStateTest, BlobsThatAreNotOursChangeNothing)
{
    LumaveraSyncProcessor processor;
    setPlain (processor, "punch", 0.9f);
    processor.setPalette (colours());
    const auto good = stateOf (processor);
    const auto before = treeText (processor);

    const auto xml = juce::String (static_cast<const char*> (good.getData()) + 8);
    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // In order: no data, a header without text, a mark with one wrong byte, a zero and a negative
    // length, text that is not XML, a foreign root, and a good blob cut to 20 bytes. The last
    // keeps the 8-byte header and 12 bytes of XML, too few for a complete root, while its length
    // still claims the whole text.
    const juce::MemoryBlock cases[] = {
        {},
        juce::MemoryBlock ("VC2!\0\0\0\0", 8),
        wrongMagic,
        blobFor (xml, 0),
        blobFor (xml, -5),
        blobFor ("this is no xml", 14),
        blobFor ("<OTHER sensitivity=\"2\"/>", 24),
        juce::MemoryBlock (good.getData(), 20),
    };

    for (const auto& blob : cases)
    {
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (treeText (processor), before);
    }

    // The size looks plausible, so the null pointer has to be caught by itself.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (treeText (processor), before);
}

TEST_F (ProcessorStateTest, LengthBeyondTheDataAndLowerCaseRootAreAccepted)
{
    LumaveraSyncProcessor source;
    setPlain (source, "dynamics", 0.25f);
    const auto good = stateOf (source);
    auto xml = juce::String (static_cast<const char*> (good.getData()) + 8);

    {
        LumaveraSyncProcessor processor;
        // The length claims 1 GiB, far more than follows; the text that is there still has to be
        // read.
        const auto blob = blobFor (xml, 1 << 30);
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_FLOAT_EQ (plainValue (processor, "dynamics"), 0.25f);
    }

    {
        LumaveraSyncProcessor processor;
        const auto lower = xml.replace ("<PARAMS", "<params").replace ("</PARAMS>", "</params>");
        const auto blob = blobFor (lower, lower.getNumBytesAsUTF8());
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_FLOAT_EQ (plainValue (processor, "dynamics"), 0.25f);

        // Saved again under our own type.
        EXPECT_TRUE (juce::String (static_cast<const char*> (stateOf (processor).getData()) + 8).contains ("<PARAMS"));
    }
}

TEST_F (ProcessorStateTest, NonFiniteParameterValuesFallBackToDefaults)
{
    LumaveraSyncProcessor processor;
    // Each value is set away from its default of 1.0, 0.5 or 0.7, so falling back to the default
    // can be told from keeping the current value.
    setPlain (processor, "sensitivity", 3.0f);
    setPlain (processor, "punch", 0.9f);
    setPlain (processor, "dynamics", 0.1f);

    // A stored 0.9 may carry more digits, such as 0.9000000357. The match ends after 0.9, and the
    // added x attribute takes up the remaining digits and the closing quote, which keeps the XML
    // well formed. 1e40 is finite as a double but above the float maximum of about 3.4e38.
    const auto xml = juce::String (static_cast<const char*> (stateOf (processor).getData()) + 8)
                         .replace ("id=\"sensitivity\" value=\"3.0\"", "id=\"sensitivity\" value=\"nan\"")
                         .replace ("id=\"punch\" value=\"0.9", "id=\"punch\" value=\"inf\" x=\"")
                         .replace ("id=\"dynamics\" value=\"0.1", "id=\"dynamics\" value=\"1e40\" x=\"");
    ASSERT_TRUE (xml.contains ("\"nan\""));
    ASSERT_TRUE (xml.contains ("\"inf\""));
    ASSERT_TRUE (xml.contains ("\"1e40\""));

    const auto blob = blobFor (xml, xml.getNumBytesAsUTF8());
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    EXPECT_FLOAT_EQ (processor.getRawValues().sensitivity->load(), 1.0f);
    EXPECT_FLOAT_EQ (processor.getRawValues().punch->load(), 0.5f);
    EXPECT_FLOAT_EQ (processor.getRawValues().dynamics->load(), 0.7f);
}

TEST_F (ProcessorStateTest, MutatedBlobsNeverCrash)
{
    LumaveraSyncProcessor source;
    source.setBandConfig (threeBands());
    source.setChannelMap (routing());
    source.setPalette (colours());
    setPlain (source, "bandGain3", 2.0f);
    const auto good = stateOf (source);

    LumaveraSyncProcessor processor;
    juce::Random random (20261227);

    // Four kinds of damage take turns, 100 rounds each. They share one processor, so a round
    // starts from whatever the last one left, and the fixed seed makes a failing round repeatable.
    for (int round = 0; round < 400; ++round)
    {
        juce::MemoryBlock blob (good);
        // Pointer and size describe the untouched copy. Cutting or replacing the blob below can
        // leave the pointer dangling, so the call after the switch asks the blob again.
        auto* bytes = static_cast<uint8_t*> (blob.getData());
        const int size = static_cast<int> (blob.getSize());

        switch (round % 4)
        {
            case 0: // flip a few bytes, sparing the header now and then
                // The bound is drawn again on each pass. The first pass always runs and i never
                // gets beyond 5, so one to six bytes are written.
                for (int i = 0; i < 1 + random.nextInt (6); ++i)
                    bytes[random.nextInt (size)] = static_cast<uint8_t> (random.nextInt (256));
                break;
            case 1: // cut short
                blob.setSize (static_cast<size_t> (random.nextInt (size)));
                break;
            case 2: // digits turned into hostile numbers inside the properties
            {
                auto text = juce::String (reinterpret_cast<const char*> (bytes) + 8);
                const char* hostile[] = { "nan", "inf", "1e40", "-1e40", "99999999999999999999", "-", "" };
                text = text.replaceFirstOccurrenceOf (juce::String (random.nextInt (10)), hostile[random.nextInt (7)]);
                // The length is taken from the changed text, so a wrong length cannot be what gets
                // the blob refused.
                blob = blobFor (text, text.getNumBytesAsUTF8());
                break;
            }
            default: // random bytes after a valid header
                // Starts at 8 to keep the mark and length valid, and overwrites the closing zero
                // too, so reading cannot rely on a terminator.
                for (int i = 8; i < size; ++i)
                    bytes[i] = static_cast<uint8_t> (random.nextInt (256));
                break;
        }

        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

        // Checked in every round, before the next restore could cover up a NaN or an infinity.
        for (auto* parameter : processor.getParameters())
            ASSERT_TRUE (std::isfinite (parameter->getValue()));

        const auto bands = processor.getBandConfig();
        for (int i = 0; i < clampedBandCount (bands.count); ++i)
            ASSERT_TRUE (std::isfinite (bands.bands[i].lowHz) && std::isfinite (bands.bands[i].highHz));
    }

    // Still in working order.
    processor.setStateInformation (good.getData(), static_cast<int> (good.getSize()));
    EXPECT_EQ (treeText (processor), treeText (source));
}

TEST_F (ProcessorStateTest, DeeplyNestedStateIsRefusedWithoutOverflowingTheStack)
{
    LumaveraSyncProcessor processor;
    setPlain (processor, "punch", 0.9f);
    const auto before = treeText (processor);

    // Every opening tag has its closing tag, so the text is well formed and its 200000 levels are
    // what sets it apart. The shallow punch value of 0.1 comes first; the refusal must cover it
    // too and leave 0.9.
    const auto xml = "<PARAMS><PARAM id=\"punch\" value=\"0.1\"/>" + juce::String::repeatedString ("<a>", 200000)
                   + juce::String::repeatedString ("</a>", 200000) + "</PARAMS>";
    const auto blob = blobFor (xml, xml.getNumBytesAsUTF8());
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    EXPECT_EQ (treeText (processor), before);
}

TEST_F (ProcessorStateTest, RestoreFromAnotherThreadAppliesTheLayoutOnTheMessageThread)
{
    LumaveraSyncProcessor source;
    source.setBandConfig (threeBands());
    const auto blob = stateOf (source);

    LumaveraSyncProcessor processor;
    std::thread host ([&] { processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize())); });
    host.join();

    // Six is the count of a new processor. Three here would mean that the host thread had applied
    // the layout itself.
    EXPECT_EQ (processor.getBandConfig().count, 6); // posted, not yet run
    test::dispatchPendingMessages();
    EXPECT_TRUE (sameBands (processor.getBandConfig(), threeBands()));
}

TEST_F (ProcessorStateTest, PostedRestoreAfterDestructionDoesNothing)
{
    LumaveraSyncProcessor source;
    source.setBandConfig (threeBands());
    const auto blob = stateOf (source);

    auto processor = std::make_unique<LumaveraSyncProcessor>();
    std::thread host ([&] { processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize())); });
    host.join();
    // The order is the point: the restore is posted, the processor goes, and only then are
    // messages run. A callback holding a bare pointer would use freed memory.
    processor.reset();

    test::dispatchPendingMessages(); // must not touch the destroyed processor
    SUCCEED();
}

TEST_F (ProcessorStateTest, SaveAndRestoreWhileThePagesEdit)
{
    LumaveraSyncProcessor processor;
    processor.setBandConfig (threeBands());
    const auto blob = stateOf (processor);
    ASSERT_TRUE (processor.saveUserPreset ("Edit").wasOk());

    // A foreign root: read and refused by the host thread, never installed.
    const auto foreign = blobFor ("<OTHER/>", 8);

    std::atomic<bool> done { false };
    std::atomic<int> saves { 0 };

    std::thread host ([&]
    {
        juce::Random random (7);

        while (! done.load())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);

            // Every save is a whole, parseable state.
            if (! juce::String (static_cast<const char*> (saved.getData()) + 8).endsWith ("</PARAMS>"))
                ADD_FAILURE() << "torn save";

            // About one pass in four restores a real state and the others a foreign one, so the
            // reading path runs far more often than the tree is replaced.
            if (random.nextInt (4) == 0)
                processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
            else
                processor.setStateInformation (foreign.getData(), static_cast<int> (foreign.getSize()));

            saves.fetch_add (1);
        }
    });

    Palette palette = colours();

    // Runs at least 400 passes and on until the host thread has saved 50 times, so the two really
    // overlap. The break past 100000 ends the loop if the saves come too slowly, and the final
    // check then fails.
    for (int i = 0; i < 400 || saves.load() < 50; ++i)
    {
        palette.colours[0] = static_cast<uint32_t> (i);
        processor.setPalette (palette);
        processor.setChannelMap (routing());
        auto bands = threeBands();
        bands.count = 1 + i % 3;
        processor.setBandConfig (bands);
        processor.applyFactoryLook (i % 6);
        processor.applyShowcaseIfUntouched();
        (void) processor.getChannelMap();

        if (i % 8 == 0)
        {
            // EXPECT and not ASSERT: an early return would destroy the thread object before its
            // join, which terminates the program.
            EXPECT_TRUE (processor.loadUserPreset ("Edit"));
        }

        // Runs what the host thread has posted; otherwise those restores would wait in the queue
        // and never meet the edits.
        test::dispatchPendingMessages();

        if (i > 100000)
            break;
    }

    // Has to come before the join, or the host thread's loop would never end.
    done.store (true);
    host.join();
    EXPECT_GE (saves.load(), 50);
}

TEST_F (ProcessorStateTest, DerivedStateFollowsTheTree)
{
    LumaveraSyncProcessor processor;
    processor.setChannelMap (routing());
    processor.setPalette (colours());

    // A state without routing or palette: the bus keeps its routing, the
    // palette returns to the default colours, getChannelMap spreads again.
    LumaveraSyncProcessor bare;
    const auto blob = stateOf (bare);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    auto* light = processor.getLightSource();
    EXPECT_EQ (StateText::formatChannelMap (light->channelMaps.read()), StateText::formatChannelMap (routing()));
    EXPECT_EQ (light->palettes.read().count, 0);
    EXPECT_EQ (processor.getChannelMap().count, processor.getChannelCount());
    EXPECT_EQ (processor.getPalette().count, 0);
}

TEST_F (ProcessorStateTest, FewerBandsPullTheRoutingIn)
{
    LumaveraSyncProcessor processor;
    auto& state = processor.getParameterTree().state;

    auto four = makeDefaultBandConfig();
    four.count = 4;
    processor.setBandConfig (four);
    // Without a stored routing there is nothing to pull in, and changing the layout must not
    // create one.
    EXPECT_FALSE (state.hasProperty ("channelMap"));

    auto map = makeDefaultChannelMap();
    map.count = 3;
    map.bandOfLight[0] = 5;
    map.bandOfLight[1] = -1;
    map.bandOfLight[2] = 2;
    // Back to the six default bands, so that 5 is a valid index when the map is stored.
    processor.setBandConfig (makeDefaultBandConfig());
    processor.setChannelMap (map);

    processor.setBandConfig (four);
    // Four bands end at index 3, so 5 becomes 3, while -1 and 2 stay. The text holds the count,
    // the band of each light, then the maximum of each light.
    EXPECT_EQ (state.getProperty ("channelMap").toString(), "3:3,-1,2;255,255,255");
    EXPECT_EQ (StateText::formatChannelMap (processor.getLightSource()->channelMaps.read()), "3:3,-1,2;255,255,255");
    EXPECT_EQ (state.getProperty ("bandConfig").toString(), StateText::formatBandConfig (four));
}

TEST_F (ProcessorStateTest, ReadsReturnTheRecordsAndRefreshesRenewThem)
{
    LumaveraSyncProcessor processor;
    processor.setBandConfig (threeBands());
    processor.setChannelMap (routing());
    processor.setPalette (colours());
    ASSERT_TRUE (processor.saveUserPreset ("Records").wasOk());

    // Reads come from the records, not from the tree's text.
    auto& state = processor.getParameterTree().state;
    // Written straight into the tree, past the setters, so the text and the records now disagree.
    state.setProperty ("bandConfig", "1;10,20,X", nullptr);
    state.setProperty ("channelMap", "1:0;255", nullptr);
    state.setProperty ("palette", "1:abcdef", nullptr);
    EXPECT_TRUE (sameBands (processor.getBandConfig(), threeBands()));
    EXPECT_EQ (StateText::formatChannelMap (processor.getChannelMap()), StateText::formatChannelMap (routing()));
    EXPECT_EQ (StateText::formatPalette (processor.getPalette()), StateText::formatPalette (colours()));

    // A refresh takes them from the tree again.
    processor.applyDerivedState();
    EXPECT_EQ (processor.getBandConfig().count, 1);
    EXPECT_EQ (StateText::formatChannelMap (processor.getChannelMap()), "1:0;255");
    EXPECT_EQ (StateText::formatPalette (processor.getPalette()), "1:abcdef");

    // So does a preset load, and the records reach the bus.
    ASSERT_TRUE (processor.loadUserPreset ("Records"));
    EXPECT_TRUE (sameBands (processor.getBandConfig(), threeBands()));
    EXPECT_EQ (StateText::formatChannelMap (processor.getChannelMap()), StateText::formatChannelMap (routing()));
    EXPECT_EQ (StateText::formatPalette (processor.getPalette()), StateText::formatPalette (colours()));
    EXPECT_EQ (StateText::formatChannelMap (processor.getLightSource()->channelMaps.read()),
               StateText::formatChannelMap (routing()));

    // A record holds what its stored text reads back as.
    Palette loud;
    // The count exceeds maxBands and the colour has bits above the low 24. Neither survives
    // storing, so the getter returns maxBands and 0x123456, not the values passed in.
    loud.count = 40;
    loud.colours[0] = 0xff123456u;
    processor.setPalette (loud);
    EXPECT_EQ (processor.getPalette().count, maxBands);
    EXPECT_EQ (processor.getPalette().colours[0], 0x123456u);
    EXPECT_EQ (state.getProperty ("palette").toString(), StateText::formatPalette (processor.getPalette()));
}

} // namespace lumavera
