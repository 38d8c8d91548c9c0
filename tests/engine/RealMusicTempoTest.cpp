#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

// Tempo of real music: the three GPL-2+ tracks of Debian's lincity-ng-data,
// fetched once into the build tree. Skipped where the package cannot be
// fetched (no network or no apt) or sox and bpm-tools are missing.
namespace
{
using namespace lumavera;
using namespace lumavera::test;

const juce::File dataDir = juce::File (LUMAVERA_BINARY_DIR).getChildFile ("test-data/lincity-ng");

bool run (const juce::String& command)
{
    return std::system (command.toRawUTF8()) == 0;
}

juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName().replace ("'", "'\\''") + "'";
}

juce::Array<juce::File> fetchTracks()
{
    const auto musicDir = dataDir.getChildFile ("x/usr/share/games/lincity-ng/music/default");
    auto tracks = musicDir.findChildFiles (juce::File::findFiles, false, "*.ogg");

    if (tracks.size() < 3)
    {
        dataDir.createDirectory();
        run ("cd " + quoted (dataDir) + " && timeout 180 apt-get download lincity-ng-data >/dev/null 2>&1"
             " && dpkg -x lincity-ng-data_*.deb x >/dev/null 2>&1");
        tracks = musicDir.findChildFiles (juce::File::findFiles, false, "*.ogg");
    }

    tracks.sort();
    return tracks;
}

std::vector<float> decode (const juce::File& ogg, double rate, const juce::File& raw)
{
    if (! run ("sox " + quoted (ogg) + " -t raw -r " + juce::String (static_cast<int> (rate))
               + " -e float -b 32 -c 1 " + quoted (raw) + " 2>/dev/null"))
        return {};

    juce::MemoryBlock block;
    raw.loadFileAsData (block);
    std::vector<float> samples (block.getSize() / sizeof (float));
    std::memcpy (samples.data(), block.getData(), samples.size() * sizeof (float));
    return samples;
}

/** bpm-tools' tempo; its range options are passed through (empty = its
    default range, 84..146 BPM). */
double bpmTools (const juce::File& ogg, const juce::String& range)
{
    const auto out = dataDir.getChildFile ("bpm.txt");
    if (! run ("sox " + quoted (ogg) + " -t raw -r 44100 -e float -b 32 -c 1 - 2>/dev/null | bpm " + range + " > "
               + quoted (out)))
        return 0.0;

    return out.loadFileAsString().trim().getDoubleValue();
}

bool sameTempoOrOctave (double a, double b, double tolerance)
{
    for (double ratio : { 1.0, 2.0, 0.5 })
        if (std::abs (a - b * ratio) <= tolerance)
            return true;

    return false;
}
} // namespace

TEST (RealMusicTempo, LincityTracksAgainstBpmTools)
{
    if (! run ("command -v sox >/dev/null && command -v bpm >/dev/null"))
        GTEST_SKIP() << "sox or bpm-tools missing";

    const auto tracks = fetchTracks();

    if (tracks.size() < 3)
        GTEST_SKIP() << "lincity-ng-data could not be fetched";

    constexpr double rate = 48000.0;

    for (const auto& track : tracks)
    {
        const auto audio = decode (track, rate, dataDir.getChildFile ("track.raw"));
        ASSERT_GT (audio.size(), static_cast<size_t> (rate * 60.0)) << track.getFileName();

        AnalysisRunner runner (rate);
        runner.process (audio, 512);

        // The tempo the frames report over the second half of the track.
        std::vector<double> tempi;
        for (size_t i = runner.frames.size() / 2; i < runner.frames.size(); ++i)
            tempi.push_back (runner.frames[i].bpm);

        std::sort (tempi.begin(), tempi.end());
        const double tracked = tempi[tempi.size() / 2];
        const double wide = bpmTools (track, "-m 70 -x 180");
        const double standard = bpmTools (track, "");

        std::printf ("%s: tracked %.1f BPM (final %.1f), bpm-tools %.1f BPM (70..180), %.1f BPM (default range)\n",
                     track.getFileName().toRawUTF8(), tracked, runner.frames.back().bpm, wide, standard);

        // bpm-tools itself is not sure on some tracks (79 or 118.5 on the
        // first): agreement with either of its answers counts.
        EXPECT_TRUE (sameTempoOrOctave (tracked, wide, 3.0) || sameTempoOrOctave (tracked, standard, 3.0))
            << track.getFileName() << ": " << tracked << " vs " << wide << " / " << standard;
    }
}
