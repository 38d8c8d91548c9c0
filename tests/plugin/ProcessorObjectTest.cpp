/*
 * Checks what a host can ask of a processor that has not been prepared: its name, MIDI and tail
 * answers, its single program, its buses, the layouts it accepts and the editor it creates. Each
 * test builds its own processor, so no state passes between them.
 */
#include "bridge/LumaveraBus.h"
#include "plugin/LumaveraSyncProcessor.h"

#include "support/ExpectedBusLayouts.h"

#include <gtest/gtest.h>

using namespace lumavera;

TEST (ProcessorObject, Identity)
{
    LumaveraSyncProcessor processor;
    EXPECT_EQ (processor.getName(), "Lumavera Sync");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default") << "hosts list the one program and need a name";

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorObject, BusLayouts)
{
    // The table is a local copy, so the rows added below stay within this test.
    auto cases = lumavera_test::expectedBusLayouts();
    // Only the unit test can ask about disabled buses: a VST3 host never offers them.
    cases.push_back ({ juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), false });
    cases.push_back ({ juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false });

    LumaveraSyncProcessor processor;

    for (const auto& c : cases)
    {
        // One input and one output set, matching the processor's one bus in each direction.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorObject, GenericEditorUntilThePluginWindowExists)
{
    LumaveraSyncProcessor processor;
    // createEditor hands ownership to the caller. The editor holds a reference to its processor,
    // so it is declared later and destroyed first.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (&editor->processor, &processor);
}
