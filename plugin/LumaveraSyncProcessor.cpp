/*
 * Builds and tears down the plug-in's processor and answers the host's questions about its name,
 * state and channel layout. The constructor ties the parts together with references and callbacks,
 * so they reach the processor's channel count, audio flag and gate statistics without knowing its
 * type. A band layout goes from the saved state through a callback into bandConfigs. Teardown runs
 * in a fixed order, ending the users of a part before the part itself.
 */
#include "plugin/LumaveraSyncProcessor.h"

#include "bridge/LumaveraBus.h"
#include "plugin/ModuleShutdownHook.h"
#include "plugin/ParameterLayout.h"

namespace lumavera
{

namespace
{
    // Called while the analysis member is initialised, which works because raw is declared, and so
    // built, before it.
    AudioAnalysis::Parameters analysisParameters (const RawParameterValues& raw)
    {
        AudioAnalysis::Parameters p;
        p.sensitivity = raw.sensitivity;
        p.aggressiveness = raw.aggressiveness;
        p.optTempoTrack = raw.optTempoTrack;

        for (int i = 0; i < maxBands; ++i)
        {
            p.bandGain[i] = raw.bandGain[i];
            p.bandThresh[i] = raw.bandThresh[i];
        }

        return p;
    }
}

// Members are initialised in the header's order, not the order written here. bandConfigs comes
// after savedState, whose callback publishes into it, so that callback must not run until
// construction has got past both.
LumaveraSyncProcessor::LumaveraSyncProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      raw (parameters),
      bus (LumaveraBus::getShared()),
      lightSource (bus->addSource()),
      savedState (parameters, lightSource,
                  { [this] (const BandConfig& config) { bandConfigs.publish (config); },
                    [this] { return getChannelCount(); } }),
      looks (parameters, savedState),
      showControl (*bus, parameters, raw, savedState, looks,
                   { [this] { return audioActive.load(); },
                     [this] { return readGateStatistics(); } }),
      bandConfigs (makeDefaultBandConfig()),
      analysis (analysisParameters (raw), audioActive)
{
    ModuleShutdownHook::install();
    analysis.setLightSource (lightSource);
    // Replaces the default layout given to bandConfigs above with the one the saved state holds.
    bandConfigs.publish (savedState.getBandConfig());

    // Started last, so the first tick finds every part built; ticks come about four times a
    // second.
    startTimer (250);
}

LumaveraSyncProcessor::~LumaveraSyncProcessor()
{
    // Pages bind to the parameter tree: they go before anything else does.
    dialogs.closeAll();
    stopTimer();

    // Derived-state work posted earlier finds no processor from here on, not
    // even the light source that goes next.
    savedState.cancelPostedWork();
    // Turns every weak reference to this processor null while its members still exist.
    masterReference.clear();

    if (lightSource != nullptr)
    {
        // The analysis lets go of the light source before the bus removes it, so it is not left
        // with a stale pointer.
        analysis.setLightSource (nullptr);
        bus->removeSource (lightSource);
        lightSource = nullptr;
    }

    captureScratch = {};

    systemAudioSwitch.release();

    bus.reset();
}

const juce::String LumaveraSyncProcessor::getName() const
{
    return "Lumavera Sync";
}

void LumaveraSyncProcessor::releaseResources()
{
}

void LumaveraSyncProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    savedState.getStateInformation (destData);
}

void LumaveraSyncProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    savedState.setStateInformation (data, sizeInBytes);
}

// Input and output must match, as mono or stereo. A stereo output with the input disabled is
// refused by the first test, and two disabled buses by the second.
bool LumaveraSyncProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

} // namespace lumavera

// JUCE's plug-in entry: the VST3 wrapper and the standalone holder both build
// the processor through it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new lumavera::LumaveraSyncProcessor();
}
