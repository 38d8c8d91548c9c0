// Loads the built "Lumavera Sync.vst3" the way a host does, through JUCE's
// VST3 hosting, and checks what the host sees.

#include "../support/ExpectedBusLayouts.h"
#include "../support/ExpectedParameters.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <random>

namespace
{
juce::File moduleBundle()
{
    // The module's folder is <bundle>/Contents/x86_64-linux.
    return juce::File (LUMAVERA_VST3_MODULE_DIR).getParentDirectory().getParentDirectory();
}

// Gives each test a newly created instance at 48000 Hz with blocks of 512, so parameters moved in
// one test cannot affect another. The tests reach the plug-in only through the hosting classes,
// never through its own types.
class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto bundle = moduleBundle();
        // A fatal failure in SetUp keeps the test body from running, which is why the tests can
        // use the instance without a null check.
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        ASSERT_EQ (bundle.getFileName(), "Lumavera Sync.vst3");

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1) << "one audio effect class";
        // Copied because the array owns the descriptions and deletes them when SetUp returns.
        description = *found[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        // Also runs after a failed SetUp; resetting an empty pointer does nothing.
        instance.reset();
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// What a VST3 host uses as the id of a parameter with a text id.
juce::String vst3ParamId (const std::string& id)
{
    // The top bit is cleared so that the id is never negative: a hash of -1 becomes 0xffffffff and
    // then 2147483647. The host sees this number as decimal text, not the text id.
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
    // Written out by hand, so a new plug-in version needs a change here too.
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
        // Only the hosted parameter type gives access to the id; a null result would mean the host
        // sees a parameter without one.
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[static_cast<int> (i)]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), vst3ParamId (e.id));
        EXPECT_EQ (p->getName (100).toStdString(), e.name);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_NEAR (p->getDefaultValue(), e.normalisedDefault(), 1e-5);
        // Nothing has touched the new instance yet, so the current value must equal the default,
        // both on the 0 to 1 scale.
        EXPECT_NEAR (p->getValue(), e.normalisedDefault(), 1e-5);

        // The ends of the range, as the plug-in itself writes them.
        const auto low = p->getText (0.0f, 64), high = p->getText (1.0f, 64);
        // The kind decides how the ends are written: 'f' with three decimals, so 0.5 reads
        // "0.500", 'i' as a whole number, and 'c' as the first and last choice, with one step per
        // choice. The remaining kind is checked only for having two steps.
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
        // Only asks whether the layout would be accepted; the instance keeps its current one, so
        // the order of the cases does not matter.
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (HostTest, AudioPassesThroughBitIdentical)
{
    constexpr double rate = 48000.0;
    // 1,440,000 samples for each block size. The loop rounds up to whole blocks, so size 4096 runs
    // 352 of them.
    constexpr int totalSamples = static_cast<int> (rate * 30);

    for (int blockSize : { 64, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        // The same instance serves all sizes, so it is released before the new size is set and
        // prepared again before any audio.
        instance->releaseResources();
        instance->setRateAndBufferSizeDetails (rate, blockSize);
        instance->prepareToPlay (rate, blockSize);

        // Seeded with the block size, so each size gets its own noise, the same on every run.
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

            // Processing overwrites the block in place, so the input is kept apart for the
            // comparison.
            block.makeCopyOf (original, true);
            instance->processBlock (block, midi);

            // Compares bytes, not numbers, so even 0.0 turning into -0.0 counts as a difference.
            // Each channel of a block that differs adds one.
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
    // Finds the parameters by position in the expected list, because the hosted ones carry only
    // the hashed id.
    for (size_t i = 0; i < expected.size(); ++i)
        if (auto it = changed.find (expected[i].id); it != changed.end())
            params[static_cast<int> (i)]->setValueNotifyingHost (it->second);

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    juce::String error;
    // The second instance starts from the defaults, so the three moved values can only reach it
    // through the saved state.
    auto restored = format.createInstanceFromDescription (description, 48000.0, 512, error);
    ASSERT_NE (restored, nullptr) << error;
    restored->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // Compares all of the plug-in's own parameters, so one that moved without reason is found too.
    // The wrapper's bypass at the end of the list is left out.
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto index = static_cast<int> (i);
        EXPECT_NEAR (restored->getParameters()[index]->getValue(), params[index]->getValue(), 1e-4)
            << expected[i].id;
    }
}
