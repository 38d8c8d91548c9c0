#include "plugin/LumaveraSyncProcessor.h"

#include "bridge/LumaveraBus.h"
#include "engine/SystemAudioCapture.h"

namespace lumavera
{

namespace
{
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

LumaveraSyncProcessor::LumaveraSyncProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      raw (parameters),
      bus (LumaveraBus::getShared()),
      bandConfigMessage (makeDefaultBandConfig()),
      bandConfigs (makeDefaultBandConfig()),
      analysis (analysisParameters (raw), audioActive)
{
    lightSource = bus->addSource();
    analysis.setLightSource (lightSource);

    bandConfigs.publish (bandConfigMessage);

    startTimer (250);
}

LumaveraSyncProcessor::~LumaveraSyncProcessor()
{
    stopTimer();

    if (lightSource != nullptr)
    {
        analysis.setLightSource (nullptr);
        bus->removeSource (lightSource);
        lightSource = nullptr;
    }

    // Derived-state work posted earlier finds no processor from here on.
    masterReference.clear();

    captureScratch = {};

    if (systemAudio != nullptr)
    {
        systemAudio->stop();
        systemAudio.reset();
    }

    bus.reset();
}

const juce::String LumaveraSyncProcessor::getName() const
{
    return "Lumavera Sync";
}

void LumaveraSyncProcessor::releaseResources()
{
}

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
