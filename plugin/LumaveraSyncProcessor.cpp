#include "plugin/LumaveraSyncProcessor.h"

#include "bridge/LumaveraBus.h"
#include "engine/HannWindow.h"
#include "engine/SystemAudioCapture.h"
#include "plugin/ModuleShutdownHook.h"

namespace lumavera
{

LumaveraSyncProcessor::LumaveraSyncProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout()),
      raw (parameters),
      bus (LumaveraBus::getShared()),
      fft (std::make_unique<juce::dsp::FFT> (fftOrder)),
      window (makeHannWindow (fftSize)),
      bandConfigMessage (makeDefaultBandConfig()),
      bandConfigs (makeDefaultBandConfig()),
      bandConfigAudio (makeDefaultBandConfig())
{
    ModuleShutdownHook::install();
    lightSource = bus->addSource();

    bandConfigs.publish (bandConfigMessage);
    bandConfigAudio = bandConfigs.read();

    startTimer (250);
}

LumaveraSyncProcessor::~LumaveraSyncProcessor()
{
    stopTimer();

    if (lightSource != nullptr)
    {
        bus->removeSource (lightSource);
        lightSource = nullptr;
    }

    // Derived-state work posted earlier finds no processor from here on.
    masterReference.clear();

    window = {};
    fft.reset();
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
