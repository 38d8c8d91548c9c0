// Loads the built "Lumavera Sync.vst3" the way a host does, through JUCE's
// VST3 hosting, and checks what the host sees.

#include "../../support/ExpectedBusLayouts.h"
#include "../../support/ExpectedParameters.h"
#include "../../support/PrivateDisplay.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

namespace juce
{
// JUCE's own dispatcher of one queued message (Linux message loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
juce::File moduleBundle()
{
    // The module's folder is <bundle>/Contents/x86_64-linux.
    return juce::File (LUMAVERA_VST3_MODULE_DIR).getParentDirectory().getParentDirectory();
}

class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The module's message thread connects to an X display as it loads
        // (to :0 when DISPLAY is unset): give it one of the test's own.
        ASSERT_TRUE (lumavera_test::PrivateDisplay::use()) << "Xvfb did not start";

        const auto bundle = moduleBundle();
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        ASSERT_EQ (bundle.getFileName(), "Lumavera Sync.vst3");

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1) << "one audio effect class";
        description = *found[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** A host's state blob taken apart: the plug-in's own blob inside the VST3
    component state, and what the VST3 wrapper appends after it. */
struct HostState
{
    std::unique_ptr<juce::XmlElement> outer;
    juce::MemoryBlock ours, trailer;
};

HostState splitHostState (const juce::MemoryBlock& state)
{
    HostState parts;
    parts.outer = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));

    if (parts.outer == nullptr)
        return parts;

    juce::MemoryBlock component;
    if (auto* element = parts.outer->getChildByName ("IComponent"))
        component.fromBase64Encoding (element->getAllSubText());

    if (component.getSize() < 9)
        return parts;

    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
    const auto oursSize = juce::jmin (static_cast<size_t> (length) + 9, component.getSize());
    parts.ours = juce::MemoryBlock (component.getData(), oursSize);
    parts.trailer = juce::MemoryBlock (static_cast<const char*> (component.getData()) + oursSize, component.getSize() - oursSize);
    return parts;
}

/** The host blob with the plug-in's own blob replaced. */
juce::MemoryBlock withOwnBlob (const HostState& parts, const juce::MemoryBlock& ours)
{
    juce::MemoryBlock component (ours);
    component.append (parts.trailer.getData(), parts.trailer.getSize());

    juce::XmlElement outer (*parts.outer);
    auto* element = outer.getChildByName ("IComponent");
    element->deleteAllTextElements();
    element->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (outer, state);
    return state;
}

/** The plug-in's own state tree as it saves it through the host. */
std::unique_ptr<juce::XmlElement> ownStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    const auto ours = splitHostState (state).ours;
    return juce::AudioProcessor::getXmlFromBinary (ours.getData(), static_cast<int> (ours.getSize()));
}

// What a VST3 host uses as the id of a parameter with a text id.
juce::String vst3ParamId (const std::string& id)
{
    const auto hash = static_cast<juce::uint32> (juce::String (id).hashCode());
    return juce::String (hash & 0x7fffffffu);
}
} // namespace

TEST_F (HostTest, Identity)
{
    EXPECT_EQ (description.name, "Lumavera Sync");
    EXPECT_EQ (description.descriptiveName, "Lumavera Sync");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.category, "Fx|Analyzer");
    EXPECT_EQ (description.version, "0.1.2");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (instance->getName(), "Lumavera Sync");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");

    // JUCE's VST3 wrapper lists programs only when there are several.
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        EXPECT_EQ (instance->getProgramName (i), "Default");
}

TEST_F (HostTest, ParametersWithIdsNamesRangesAndDefaults)
{
    const auto expected = lumavera_test::expectedParameters();
    const auto& params = instance->getParameters();

    // The VST3 wrapper adds its own bypass switch after ours.
    ASSERT_EQ (static_cast<size_t> (params.size()), expected.size() + 1);
    EXPECT_EQ (params.getLast()->getName (100), "Bypass");

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[static_cast<int> (i)]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), vst3ParamId (e.id));
        EXPECT_EQ (p->getName (100).toStdString(), e.name);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_NEAR (p->getDefaultValue(), e.normalisedDefault(), 1e-5);
        EXPECT_NEAR (p->getValue(), e.normalisedDefault(), 1e-5);

        // The ends of the range, as the plug-in itself writes them.
        const auto low = p->getText (0.0f, 64), high = p->getText (1.0f, 64);
        switch (e.kind)
        {
            case 'f':
                EXPECT_EQ (low, juce::String (e.lo, 3));
                EXPECT_EQ (high, juce::String (e.hi, 3));
                break;
            case 'i':
                EXPECT_EQ (low, juce::String (static_cast<int> (e.lo)));
                EXPECT_EQ (high, juce::String (static_cast<int> (e.hi)));
                break;
            case 'c':
                EXPECT_EQ (low.toStdString(), e.choices.front());
                EXPECT_EQ (high.toStdString(), e.choices.back());
                EXPECT_EQ (p->getNumSteps(), static_cast<int> (e.choices.size()));
                break;
            default:
                EXPECT_EQ (p->getNumSteps(), 2);
                break;
        }
    }
}

TEST_F (HostTest, BusLayouts)
{
    auto cases = lumavera_test::expectedBusLayouts();

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (HostTest, AudioPassesThroughBitIdentical)
{
    constexpr double rate = 48000.0;
    constexpr int totalSamples = static_cast<int> (rate * 30);

    for (int blockSize : { 64, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        instance->releaseResources();
        instance->setRateAndBufferSizeDetails (rate, blockSize);
        instance->prepareToPlay (rate, blockSize);

        std::mt19937 random (static_cast<unsigned> (blockSize));
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        juce::AudioBuffer<float> block (2, blockSize), original (2, blockSize);
        juce::MidiBuffer midi;
        int64_t differing = 0;

        for (int done = 0; done < totalSamples; done += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    original.setSample (ch, i, noise (random));

            block.makeCopyOf (original, true);
            instance->processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                differing += std::memcmp (block.getReadPointer (ch), original.getReadPointer (ch),
                                          sizeof (float) * static_cast<size_t> (blockSize)) != 0;
        }

        EXPECT_EQ (differing, 0) << "blocks whose output differs from the input";
    }

    instance->releaseResources();
}

TEST_F (HostTest, StateTravelsWithTheHostProject)
{
    const auto expected = lumavera_test::expectedParameters();
    auto& params = instance->getParameters();

    // Move a float, a choice and a band switch away from their defaults.
    const std::map<std::string, float> changed = { { "punch", 0.9f }, { "strobePattern", 0.75f }, { "bandAutoGate11", 0.0f } };
    for (size_t i = 0; i < expected.size(); ++i)
        if (auto it = changed.find (expected[i].id); it != changed.end())
            params[static_cast<int> (i)]->setValueNotifyingHost (it->second);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    juce::String error;
    auto restored = format.createInstanceFromDescription (description, 48000.0, 512, error);
    ASSERT_NE (restored, nullptr) << error;
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto index = static_cast<int> (i);
        EXPECT_NEAR (restored->getParameters()[index]->getValue(), params[index]->getValue(), 1e-4)
            << expected[i].id;
    }
}

TEST_F (HostTest, BandLayoutRoutingAndPaletteTravelWithTheHostProject)
{
    const auto expected = lumavera_test::expectedParameters();
    auto& params = instance->getParameters();
    params[1]->setValueNotifyingHost (0.25f);  // masterBrightness
    params[9]->setValueNotifyingHost (1.0f);   // effectMode

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const auto parts = splitHostState (state);
    ASSERT_GT (parts.ours.getSize(), 9u);
    ASSERT_EQ (std::memcmp (parts.ours.getData(), "VC2!", 4), 0);

    // The structured settings as the plug-in's pages store them.
    auto xml = juce::AudioProcessor::getXmlFromBinary (parts.ours.getData(), static_cast<int> (parts.ours.getSize()));
    ASSERT_NE (xml, nullptr);
    const std::map<juce::String, std::string> properties = {
        { "bandConfig", "3;30,180.5,Kick;180.5,2500,Voice;2500,18000,\xc3\x9c" "ber" },
        { "channelMap", "4:2,0,-1,1;255,10,128,0" },
        { "palette", "3:ff0000,00ff88,000001" },
        { "showcaseApplied", "1" },
    };
    for (const auto& [name, value] : properties)
        xml->setAttribute (name, juce::String::fromUTF8 (value.c_str()));

    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);

    juce::String error;
    auto restored = format.createInstanceFromDescription (description, 48000.0, 512, error);
    ASSERT_NE (restored, nullptr) << error;
    const auto blob = withOwnBlob (parts, edited);
    restored->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (restored->getParameters()[static_cast<int> (i)]->getValue(),
                     params[static_cast<int> (i)]->getValue(), 1e-4) << expected[i].id;

    // Saved again by the fresh instance: the same tree, properties included.
    const auto back = ownStateOf (*restored);
    ASSERT_NE (back, nullptr);
    for (const auto& [name, value] : properties)
        EXPECT_EQ (back->getStringAttribute (name), juce::String::fromUTF8 (value.c_str())) << name;
    EXPECT_TRUE (back->isEquivalentTo (xml.get(), false));
}

TEST_F (HostTest, DamagedStateBlobsChangeNothing)
{
    instance->getParameters()[6]->setValueNotifyingHost (0.9f); // punch

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    const auto parts = splitHostState (state);
    ASSERT_GT (parts.ours.getSize(), 9u);

    juce::String error;
    auto target = format.createInstanceFromDescription (description, 48000.0, 512, error);
    ASSERT_NE (target, nullptr) << error;
    target->getParameters()[3]->setValueNotifyingHost (0.5f); // zoneCount
    const auto before = ownStateOf (*target);
    ASSERT_NE (before, nullptr);

    std::mt19937 random (20261227u);
    auto below = [&random] (size_t n) { return static_cast<size_t> (random() % std::max<size_t> (n, 1)); };

    for (int round = 0; round < 120; ++round)
    {
        juce::MemoryBlock ours (parts.ours);
        auto* bytes = static_cast<uint8_t*> (ours.getData());

        switch (round % 4)
        {
            case 0: ours.setSize (below (ours.getSize() - 1)); break;    // cut short, the zero byte at least
            case 1: bytes[below (4)] ^= 0x20; break;                      // wrong magic
            case 2: ours.setSize (0); break;                              // empty
            default:                                                      // random bytes after the header
                for (size_t i = 8; i < ours.getSize(); ++i)
                    bytes[i] = static_cast<uint8_t> (random());
                break;
        }

        const auto blob = withOwnBlob (parts, ours);
        target->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

        const auto after = ownStateOf (*target);
        ASSERT_NE (after, nullptr) << "round " << round;
        ASSERT_TRUE (after->isEquivalentTo (before.get(), false)) << "round " << round;
    }

    // Still restores a good state afterwards.
    target->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_NEAR (target->getParameters()[6]->getValue(), 0.9f, 1e-4);
}

TEST_F (HostTest, EditorOpensOnScreenAtItsSizeAndCloses)
{
    // The host's window embeds the plug-in's through X, on the test's own
    // display (set up before the module loaded).
    ASSERT_TRUE (instance->hasEditor());

    lumavera_test::PrivateDisplay::keepGoingOnXErrors();

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 680); // the plug-in's own window, not a generic editor
    EXPECT_EQ (editor->getHeight(), 560);

    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Let the host's message loop run for a moment with the plug-in's view
    // attached to the host's window (attaching happens as the host's window
    // goes on screen).
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);

    EXPECT_TRUE (editor->isOnDesktop());
    EXPECT_EQ (editor->getWidth(), 680);
    EXPECT_EQ (editor->getHeight(), 560);

    // A picture of the display where the host's window stands, to look at:
    // the plug-in's own window drawn inside it.
    const auto picture = juce::File (LUMAVERA_ARTEFACTS_DIR).getChildFile ("plugin-in-host.png");
    picture.getParentDirectory().createDirectory();
    picture.deleteFile();
    juce::ChildProcess grab;
    if (grab.start (juce::StringArray { "sh", "-c", "xwd -silent -root | convert xwd:- -crop 680x560+40+40 +repage 'png:"
                                                        + picture.getFullPathName() + "'" }))
        grab.waitForProcessToFinish (20000);
    EXPECT_TRUE (picture.existsAsFile()) << picture.getFullPathName();

    editor.reset();
    EXPECT_EQ (instance->getActiveEditor(), nullptr);

    // The plug-in keeps working after its window closed.
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->prepareToPlay (48000.0, 512);
    instance->processBlock (buffer, midi);
    instance->releaseResources();
}
