#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Test signals of the analysis tests and benchmarks: plain sample vectors,
// deterministic, with no dependency on the program's code, so a host-side
// program that loads the built module can use them too.
namespace lumavera::test
{

/** Deterministic white noise in -1..1. */
class Noise
{
public:
    explicit Noise (uint32_t seed = 12345) : state (seed) {}

    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (static_cast<int32_t> (state)) / 2147483648.0f;
    }

private:
    uint32_t state;
};

inline std::vector<float> sine (double hz, double seconds, double rate, float amplitude)
{
    std::vector<float> out (static_cast<size_t> (seconds * rate));

    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * static_cast<float> (std::sin (2.0 * 3.14159265358979 * hz * static_cast<double> (i) / rate));

    return out;
}

inline std::vector<float> noise (double seconds, double rate, float amplitude, uint32_t seed = 1)
{
    Noise gen (seed);
    std::vector<float> out (static_cast<size_t> (seconds * rate));

    for (auto& s : out)
        s = amplitude * gen.next();

    return out;
}

inline void append (std::vector<float>& to, const std::vector<float>& more)
{
    // Resized, then copied: GCC 12 warns of bounds it cannot see in an
    // inlined insert of one vector into another.
    const auto at = to.size();
    to.resize (at + more.size());
    std::copy (more.begin(), more.end(), to.begin() + static_cast<std::ptrdiff_t> (at));
}

/** Clicks (a short decaying 1.5 kHz burst) on every beat. */
inline std::vector<float> clickTrack (double bpm, double seconds, double rate)
{
    std::vector<float> out (static_cast<size_t> (seconds * rate), 0.0f);
    const double period = rate * 60.0 / bpm;
    const int clickLength = static_cast<int> (rate * 0.01);

    for (double t = 0.0; t < static_cast<double> (out.size()); t += period)
    {
        const auto start = static_cast<size_t> (t);

        for (int n = 0; n < clickLength && start + static_cast<size_t> (n) < out.size(); ++n)
            out[start + static_cast<size_t> (n)] = 0.8f * std::exp (-n / (rate * 0.002))
                                                  * static_cast<float> (std::sin (2.0 * 3.14159265358979 * 1500.0 * n / rate));
    }

    return out;
}

/** Drum voices added into a buffer from a start sample on. */
inline void addKick (std::vector<float>& out, size_t start, double rate, float level = 0.9f)
{
    double phase = 0.0;

    for (size_t n = 0; n < static_cast<size_t> (rate * 0.25) && start + n < out.size(); ++n)
    {
        const double ts = static_cast<double> (n) / rate;
        phase += 2.0 * 3.14159265358979 * (50.0 + 100.0 * std::exp (-ts / 0.03)) / rate;
        out[start + n] += static_cast<float> (level * std::exp (-ts / 0.08) * std::sin (phase));
    }
}

inline void addSnare (std::vector<float>& out, size_t start, double rate, Noise& gen)
{
    for (size_t n = 0; n < static_cast<size_t> (rate * 0.15); ++n)
    {
        const double ts = static_cast<double> (n) / rate;
        const float v = static_cast<float> (0.5 * std::exp (-ts / 0.04)) * gen.next()
                      + static_cast<float> (0.3 * std::exp (-ts / 0.05) * std::sin (2.0 * 3.14159265358979 * 190.0 * ts));

        if (start + n < out.size())
            out[start + n] += v;
    }
}

inline void addHat (std::vector<float>& out, size_t start, double rate, Noise& gen, float level = 0.15f)
{
    float previous = 0.0f;

    for (size_t n = 0; n < static_cast<size_t> (rate * 0.04); ++n)
    {
        const float white = gen.next();
        const float high = white - previous; // crude high-pass
        previous = white;

        if (start + n < out.size())
            out[start + n] += level * static_cast<float> (std::exp (-static_cast<double> (n) / (rate * 0.01))) * high;
    }
}

/** A simple rock beat: kick on 1 and 3 (on every beat with
    kickOnEveryBeat), snare on 2 and 4, closed hi-hat on every eighth. */
inline std::vector<float> drumLoop (double bpm, double seconds, double rate, bool kickOnEveryBeat = false)
{
    std::vector<float> out (static_cast<size_t> (seconds * rate), 0.0f);
    const double eighth = rate * 30.0 / bpm;
    Noise gen (777);
    int step = 0;

    for (double t = 0.0; t < static_cast<double> (out.size()); t += eighth, ++step)
    {
        const auto start = static_cast<size_t> (t);
        const int beatStep = step % 8;

        if (beatStep == 0 || beatStep == 4 || (kickOnEveryBeat && beatStep % 2 == 0))
            addKick (out, start, rate);

        if (beatStep == 2 || beatStep == 6)
            addSnare (out, start, rate, gen);

        addHat (out, start, rate, gen);
    }

    return out;
}

/** A drum pattern of one bar, repeated: `pulses` steps of equal length, each
    step's voices given by a character of the three strings ('x' plays, 'o'
    plays softly, anything else rests), the bar lasting `beats` beats. */
inline std::vector<float> drumPattern (double bpm, double beats, const char* kicks, const char* snares, const char* hats,
                                       double seconds, double rate)
{
    std::vector<float> out (static_cast<size_t> (seconds * rate), 0.0f);
    const int pulses = static_cast<int> (std::strlen (hats));
    const double step = rate * 60.0 / bpm * beats / pulses;
    Noise gen (778);

    for (int i = 0; static_cast<double> (i) * step < static_cast<double> (out.size()); ++i)
    {
        const auto start = static_cast<size_t> (static_cast<double> (i) * step);
        const int at = i % pulses;

        if (kicks[at] == 'x' || kicks[at] == 'o')
            addKick (out, start, rate, kicks[at] == 'x' ? 0.9f : 0.5f);

        if (snares[at] == 'x')
            addSnare (out, start, rate, gen);

        if (hats[at] == 'x' || hats[at] == 'o')
            addHat (out, start, rate, gen, hats[at] == 'x' ? 0.15f : 0.08f);
    }

    return out;
}

/** Noise, a tone, silence, clicks and a drum loop in a row: something of
    everything the analysis reacts to. */
inline std::vector<float> variedSignal (double rate)
{
    std::vector<float> s;
    append (s, noise (0.5, rate, 0.3f));
    append (s, sine (440.0, 0.6, rate, 0.5f));
    append (s, std::vector<float> (static_cast<size_t> (rate * 0.4), 0.0f));
    append (s, clickTrack (128.0, 1.0, rate));
    append (s, drumLoop (100.0, 1.0, rate));
    return s;
}

} // namespace lumavera::test
