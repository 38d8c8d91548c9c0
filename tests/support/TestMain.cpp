#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// Processors start timers and post messages, so every test program runs with
// JUCE's message manager set up on the main thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
