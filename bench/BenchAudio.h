#pragma once

#include "tests/support/TestSignals.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>
#include <vector>

namespace lumavera::bench
{

/** Stereo input of the analysis benchmarks, and where it came from. */
struct BenchAudio
{
    std::vector<float> left, right;
    std::string source;

    /** Real music: excerpts of the tracks of the real-music tempo table that
        the tempo test has cached under .cache/test-data of the source tree,
        an equal share of `seconds` from each of the first three packages
        found there, decoded by sox. Where fewer are cached (or sox is
        missing), the varied test signal of the analysis tests, repeated, the
        right channel a tenth of a second behind the left. */
    static BenchAudio musicOrVariedSignal (const juce::File& sourceDir, double rate, double seconds)
    {
        constexpr int wantedTracks = 3;
        const auto wanted = static_cast<size_t> (rate * seconds);
        BenchAudio audio;
        juce::StringArray packages, names;

        juce::StringArray lines;
        lines.addLines (sourceDir.getChildFile ("tests/data/real-music-tempo.tsv").loadFileAsString());

        for (const auto& line : lines)
        {
            if (line.startsWith ("#") || packages.size() == wantedTracks)
                continue;

            // package, version, path in the package, hash, excerpt start and length, ...
            const auto f = juce::StringArray::fromTokens (line, "\t", "");

            if (f.size() < 6 || packages.contains (f[0]))
                continue;

            // The tempo test keeps lincity-ng-data in the folder an older test used.
            const auto folder = f[0] == "lincity-ng-data" ? juce::String ("lincity-ng") : f[0];
            const auto file = sourceDir.getChildFile (".cache/test-data").getChildFile (folder).getChildFile ("x").getChildFile (f[2]);
            const double share = seconds / wantedTracks;

            if (! file.existsAsFile() || f[5].getDoubleValue() < share)
                continue;

            if (decodeStereo (file, rate, f[4].getDoubleValue(), share, audio.left, audio.right))
            {
                packages.add (f[0]);
                names.add (file.getFileName());
            }
        }

        if (packages.size() == wantedTracks && audio.left.size() >= wanted)
        {
            audio.left.resize (wanted);
            audio.right.resize (wanted);
            audio.source = "real music (" + names.joinIntoString (", ").toStdString() + ")";
            return audio;
        }

        const auto varied = test::variedSignal (rate);
        const auto lag = static_cast<size_t> (rate * 0.1);
        audio.left.resize (wanted);
        audio.right.resize (wanted);

        for (size_t i = 0; i < wanted; ++i)
        {
            audio.left[i] = varied[i % varied.size()];
            audio.right[i] = i >= lag ? varied[(i - lag) % varied.size()] : 0.0f;
        }

        audio.source = "varied test signal (no real music cached)";
        return audio;
    }

private:
    /** Appends an excerpt, both channels, at the given rate; false when sox
        fails or gives less than asked. */
    static bool decodeStereo (const juce::File& file, double rate, double start, double length,
                              std::vector<float>& left, std::vector<float>& right)
    {
        juce::ChildProcess sox;
        const juce::StringArray command { "sox", file.getFullPathName(), "-t", "raw", "-r", juce::String (static_cast<int> (rate)),
                                          "-e", "float", "-b", "32", "-c", "2", "-", "trim", juce::String (start), juce::String (length) };

        if (! sox.start (command, juce::ChildProcess::wantStdOut))
            return false;

        juce::MemoryOutputStream raw;
        char chunk[65536];

        for (;;)
        {
            const int n = sox.readProcessOutput (chunk, sizeof (chunk));

            if (n <= 0)
                break;

            raw.write (chunk, static_cast<size_t> (n));
        }

        const auto frames = raw.getDataSize() / (2 * sizeof (float));

        if (! sox.waitForProcessToFinish (10000) || sox.getExitCode() != 0
            || static_cast<double> (frames) < rate * length - 1.0)
            return false;

        const auto* samples = static_cast<const float*> (raw.getData());

        for (size_t i = 0; i < frames; ++i)
        {
            left.push_back (samples[2 * i]);
            right.push_back (samples[2 * i + 1]);
        }

        return true;
    }
};

} // namespace lumavera::bench
