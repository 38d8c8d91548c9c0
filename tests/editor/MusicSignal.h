#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cmath>

namespace lumavera::test
{

/** A few bars of something like dance music at 124 BPM, made up on the
    spot: kick on every beat, a bass line, a pad chord, hats between the
    beats and a snare on two and four. The same seed gives the same audio. */
class MusicSignal
{
public:
    explicit MusicSignal (double sampleRate, juce::int64 seed = 7) : rate (sampleRate), random (seed) {}

    void render (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto s = next();
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, s);
        }
    }

private:
    float next()
    {
        const double t = static_cast<double> (sample++) / rate;
        const double beat = t * 124.0 / 60.0;
        const double inBeat = (beat - std::floor (beat)) * 60.0 / 124.0; // seconds since the beat
        const int beatNumber = static_cast<int> (beat);
        const double twoPi = juce::MathConstants<double>::twoPi;

        // Kick: a falling sine, 110 to 48 Hz.
        kickPhase += twoPi * (48.0 + 62.0 * std::exp (-inBeat * 30.0)) / rate;
        const double kick = std::sin (kickPhase) * std::exp (-inBeat * 9.0);

        // Bass: a soft saw following the bar, on the off-beats.
        const double bassHz = (beatNumber / 4) % 2 == 0 ? 55.0 : 73.4;
        bassPhase += bassHz / rate;
        const double saw = 2.0 * (bassPhase - std::floor (bassPhase)) - 1.0;
        bassLow += (saw - bassLow) * 0.05;
        const double offBeat = std::fmod (beat + 0.5, 1.0) * 60.0 / 124.0;
        const double bass = bassLow * std::exp (-offBeat * 4.0);

        // Pad: an A minor chord.
        double pad = 0.0;
        for (double hz : { 220.0, 261.6, 329.6, 440.0 })
            pad += std::sin (twoPi * hz * t);

        // Hats: bright noise between the beats; snare on two and four.
        const double noise = random.nextFloat() * 2.0f - 1.0f;
        const double bright = noise - lastNoise;
        lastNoise = noise;
        const double hats = bright * std::exp (-offBeat * 60.0);
        const double snare = beatNumber % 2 == 1 ? (noise * 0.6 + std::sin (twoPi * 185.0 * t)) * std::exp (-inBeat * 14.0) : 0.0;

        return static_cast<float> (0.5 * kick + 0.35 * bass + 0.04 * pad + 0.12 * hats + 0.18 * snare);
    }

    double rate;
    juce::Random random;
    juce::int64 sample = 0;
    double kickPhase = 0.0, bassPhase = 0.0, bassLow = 0.0, lastNoise = 0.0;
};

} // namespace lumavera::test
