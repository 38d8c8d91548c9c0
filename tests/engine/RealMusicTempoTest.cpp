#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

// Tempo of real music from Debian game data packages, fetched once into the
// build tree with apt-get download. Skipped where a package cannot be fetched
// (no network or no apt) or a decoder is missing.
namespace
{
using namespace lumavera;
using namespace lumavera::test;

// Kept beside the sources (ignored by git), so the release, sanitizer and
// thread-checking builds of one checkout fetch the packages once.
const juce::File testData = juce::File (LUMAVERA_SOURCE_DIR).getChildFile (".cache/test-data");

// A table grown past this is refused rather than fetched.
constexpr juce::int64 downloadBound = 600 * 1000 * 1000;

bool run (const juce::String& command)
{
    return std::system (command.toRawUTF8()) == 0;
}

juce::String quoted (const juce::String& s)
{
    return "'" + s.replace ("'", "'\\''") + "'";
}

juce::String quoted (const juce::File& f)
{
    return quoted (f.getFullPathName());
}

/** Output of a shell command, or an empty string when it fails. */
juce::String output (const juce::String& command)
{
    juce::TemporaryFile out;

    if (! run (command + " > " + quoted (out.getFile())))
        return {};

    return out.getFile().loadFileAsString();
}

/** Where a package's files are unpacked. */
juce::File unpacked (const juce::String& package)
{
    // lincity-ng-data keeps the folder the older test used.
    const auto dir = testData.getChildFile (package == "lincity-ng-data" ? "lincity-ng" : package);
    return dir.getChildFile ("x");
}

/** Version to fetch: the one the table names, else what the archive now has
    (the file hashes decide whether its files still serve). Empty when apt
    does not know the package; `bytes` gets the download size. */
juce::String fetchableVersion (const juce::String& package, const juce::String& version, juce::int64& bytes)
{
    for (const auto& spec : { package + "=" + version, package })
    {
        // 'URI' file size SHA256:...
        const auto line = output ("apt-get download --print-uris " + quoted (spec) + " 2>/dev/null").trim();
        const auto fields = juce::StringArray::fromTokens (line, " ", "'");

        if (fields.size() >= 3)
        {
            bytes = fields[2].getLargeIntValue();
            return spec;
        }
    }

    return {};
}

/** Downloads and unpacks a package unless it is there already, giving up
    after `seconds`; side-by-side test programs take turns. */
bool fetchPackage (const juce::String& spec, const juce::String& package, int seconds = 240)
{
    juce::InterProcessLock lock ("lumavera-test-data-" + package);
    const juce::InterProcessLock::ScopedLockType hold (lock);
    const auto x = unpacked (package);

    if (x.getChildFile ("usr").isDirectory())
        return true;

    const auto dir = x.getParentDirectory();
    dir.createDirectory();
    run ("cd " + quoted (dir) + " && rm -rf -- *.deb x.part && timeout " + juce::String (std::max (seconds, 1))
         + " apt-get download " + quoted (spec)
         + " >/dev/null 2>&1 && dpkg -x *.deb x.part >/dev/null 2>&1 && mv x.part x && rm -f -- *.deb");
    return x.getChildFile ("usr").isDirectory();
}

juce::String sha256 (const juce::File& f)
{
    return output ("sha256sum " + quoted (f)).upToFirstOccurrenceOf (" ", false, false);
}

/** Mono excerpt at the given rate, decoded by sox; empty on failure. */
std::vector<float> decode (const juce::File& file, double rate, double start = 0.0, double length = 0.0)
{
    juce::TemporaryFile raw (".raw");
    auto command = "sox " + quoted (file) + " -t raw -r " + juce::String (static_cast<int> (rate))
                 + " -e float -b 32 -c 1 " + quoted (raw.getFile());

    if (length > 0.0)
        command << " trim " << start << " " << length;

    if (! run (command + " 2>/dev/null"))
        return {};

    juce::MemoryBlock block;
    raw.getFile().loadFileAsData (block);
    std::vector<float> samples (block.getSize() / sizeof (float));
    std::memcpy (samples.data(), block.getData(), samples.size() * sizeof (float));
    return samples;
}

struct TrackedTempo
{
    double median = 0.0;         // over the second half of the audio
    double fractionWithin = 0.0; // of the second half's frames, within 2 % of the reference
};

/** The tempo the frames report over the second half of the audio. */
TrackedTempo trackedTempo (const std::vector<float>& audio, double rate, double reference = 0.0)
{
    AnalysisRunner runner (rate);
    runner.process (audio, 512);

    std::vector<double> tempi;
    for (size_t i = runner.frames.size() / 2; i < runner.frames.size(); ++i)
        tempi.push_back (runner.frames[i].bpm);

    const auto within = std::count_if (tempi.begin(), tempi.end(),
                                       [reference] (double bpm) { return std::abs (bpm - reference) <= 0.02 * reference; });
    std::sort (tempi.begin(), tempi.end());
    return { tempi[tempi.size() / 2], static_cast<double> (within) / static_cast<double> (tempi.size()) };
}

/** bpm-tools' tempo; its range options are passed through (empty = its
    default range, 84..146 BPM). */
double bpmTools (const juce::File& ogg, const juce::String& range)
{
    return output ("sox " + quoted (ogg) + " -t raw -r 44100 -e float -b 32 -c 1 - 2>/dev/null | bpm " + range)
        .trim()
        .getDoubleValue();
}

struct Track
{
    juce::String package, version, path, sha;
    double start = 0.0, length = 0.0, reference = 0.0;
    juce::String knownMiss; // why the tracker misses this one, if it does
};

std::vector<Track> readTable()
{
    juce::StringArray lines;
    lines.addLines (juce::File (LUMAVERA_SOURCE_DIR).getChildFile ("tests/data/real-music-tempo.tsv").loadFileAsString());
    std::vector<Track> tracks;

    for (const auto& line : lines)
    {
        if (line.startsWith ("#") || line.trim().isEmpty())
            continue;

        const auto f = juce::StringArray::fromTokens (line, "\t", "");

        if (f.size() >= 11)
            tracks.push_back ({ f[0], f[1], f[2], f[3], f[4].getDoubleValue(), f[5].getDoubleValue(), f[10].getDoubleValue(),
                                f[12].trim() });
    }

    return tracks;
}

/** What sox can read for a file: the file itself, or, for a tracker module or
    an Opus file, its rendering or decoding, made once beside it. Empty when
    the tool for it is missing or fails. */
juce::File playable (const juce::File& file, const juce::String& package)
{
    const auto extension = file.getFileExtension().toLowerCase();
    const bool module = extension == ".mod" || extension == ".xm";

    if (! module && extension != ".opus")
        return file;

    juce::InterProcessLock lock ("lumavera-test-data-" + package);
    const juce::InterProcessLock::ScopedLockType hold (lock);
    const auto wav = file.withFileExtension (extension + ".wav");

    if (wav.existsAsFile())
        return wav;

    const auto part = file.withFileExtension (extension + ".part.wav");
    const auto command = module ? "openmpt123 --quiet --render --samplerate 44100 --output-type wav --force -- " + quoted (file)
                                      + " && mv " + quoted (file.getFullPathName() + ".wav") + " " + quoted (part)
                                : "opusdec --quiet " + quoted (file) + " " + quoted (part);

    if (! run (command + " >/dev/null 2>&1") || ! part.moveFileTo (wav))
        return {};

    return wav;
}

/** Fetches what the table needs that is not there yet, within the download
    bound; false (with the reason) when the test cannot go on. */
bool fetchTable (const std::vector<Track>& tracks, juce::String& why)
{
    std::map<juce::String, juce::String> versions;
    for (const auto& t : tracks)
        versions[t.package] = t.version;

    std::map<juce::String, juce::String> toFetch;
    juce::int64 total = 0;

    for (const auto& [package, version] : versions)
    {
        if (unpacked (package).getChildFile ("usr").isDirectory())
            continue;

        juce::int64 bytes = 0;
        const auto spec = fetchableVersion (package, version, bytes);

        if (spec.isEmpty())
        {
            why = "apt does not know " + package;
            return false;
        }

        toFetch[package] = spec;
        total += bytes;
    }

    EXPECT_LE (total, downloadBound) << "the set has grown past its download bound";

    if (total > downloadBound)
    {
        why = "the set has grown past its download bound";
        return false;
    }

    // All downloads together stay well inside the test's time limit.
    const auto deadline = juce::Time::getMillisecondCounter() + 200 * 1000;

    for (const auto& [package, spec] : toFetch)
    {
        const auto left = static_cast<int> ((static_cast<juce::int64> (deadline) - juce::Time::getMillisecondCounter()) / 1000);

        if (left <= 0 || ! fetchPackage (spec, package, left))
        {
            why = package + " could not be fetched in time";
            return false;
        }
    }

    return true;
}

/** Every track of the table at one sample rate (the audio resampled by sox
    where the file has another): within 2 % of its reference, and steady, at
    least 90 % of the frames of the excerpt's second half within 2 %. A track
    the table marks as a known miss is reported with its reason instead; the
    known misses stay within 5 % of the table, so at least 95 % of it holds at
    every rate and it is the same tracks at each. */
void checkTableAt (double rate)
{
    if (! run ("command -v sox >/dev/null && command -v sha256sum >/dev/null"))
        GTEST_SKIP() << "sox or sha256sum missing";

    const auto tracks = readTable();
    ASSERT_GE (tracks.size(), 40u);

    const auto knownMisses = std::count_if (tracks.begin(), tracks.end(), [] (const Track& t) { return t.knownMiss.isNotEmpty(); });
    EXPECT_LE (static_cast<double> (knownMisses), 0.05 * static_cast<double> (tracks.size()));

    juce::String why;

    if (! fetchTable (tracks, why))
        GTEST_SKIP() << why;

    int right = 0;

    for (const auto& t : tracks)
    {
        const auto file = unpacked (t.package).getChildFile (t.path);

        if (sha256 (file) != t.sha)
            GTEST_SKIP() << t.package << " no longer holds " << t.path << " as it was measured";

        const auto source = playable (file, t.package);

        if (source == juce::File())
            GTEST_SKIP() << "openmpt123 or opusdec missing or failing for " << t.path;

        const auto audio = decode (source, rate, t.start, t.length);
        ASSERT_GE (audio.size(), static_cast<size_t> (rate * (t.length - 1.0))) << t.path;

        const auto tempo = trackedTempo (audio, rate, t.reference);
        const bool within = std::abs (tempo.median - t.reference) <= 0.02 * t.reference;
        const bool steady = tempo.fractionWithin >= 0.9;
        right += within && steady ? 1 : 0;

        // Songs of one package share a file name; their folder names them.
        const auto name = file.getFileName() == "song.ogg" ? file.getParentDirectory().getFileName() : file.getFileName();
        std::printf ("%-26s %-30s %5.1f kHz  reference %6.1f  tracked %6.1f  steady %3.0f %%  %s\n", t.package.toRawUTF8(),
                     name.substring (0, 30).toRawUTF8(), rate / 1000.0, t.reference, tempo.median, 100.0 * tempo.fractionWithin,
                     within && steady ? "ok" : (t.knownMiss.isEmpty() ? "WRONG" : "known miss"));

        if (t.knownMiss.isEmpty())
        {
            EXPECT_TRUE (within) << t.path << " at " << rate << " Hz: tracked " << tempo.median << " BPM, reference " << t.reference;
            EXPECT_TRUE (steady) << t.path << " at " << rate << " Hz: only " << 100.0 * tempo.fractionWithin
                                 << " % of the second half within 2 %";
        }
        else
        {
            std::printf ("    %s\n", t.knownMiss.toRawUTF8());
        }
    }

    std::printf ("%d of %zu tracks within 2 %% and steady at %.1f kHz\n", right, tracks.size(), rate / 1000.0);
}
} // namespace

TEST (RealMusicTempo, LincityTracksAgainstBpmTools)
{
    if (! run ("command -v sox >/dev/null && command -v bpm >/dev/null"))
        GTEST_SKIP() << "sox or bpm-tools missing";

    const auto musicDir = unpacked ("lincity-ng-data").getChildFile ("usr/share/games/lincity-ng/music/default");
    juce::int64 bytes = 0;
    auto tracks = musicDir.findChildFiles (juce::File::findFiles, false, "*.ogg");

    if (tracks.size() < 3)
    {
        const auto spec = fetchableVersion ("lincity-ng-data", "2.9~git20150314-5", bytes);

        if (spec.isEmpty() || ! fetchPackage (spec, "lincity-ng-data"))
            GTEST_SKIP() << "lincity-ng-data could not be fetched";

        tracks = musicDir.findChildFiles (juce::File::findFiles, false, "*.ogg");
    }

    ASSERT_EQ (tracks.size(), 3);
    tracks.sort();
    constexpr double rate = 48000.0;

    for (const auto& track : tracks)
    {
        const auto audio = decode (track, rate);
        ASSERT_GT (audio.size(), static_cast<size_t> (rate * 60.0)) << track.getFileName();

        const double tracked = trackedTempo (audio, rate).median;
        const double wide = bpmTools (track, "-m 70 -x 180");
        const double standard = bpmTools (track, "");

        std::printf ("%s: tracked %.1f BPM, bpm-tools %.1f BPM (70..180), %.1f BPM (default range)\n",
                     track.getFileName().toRawUTF8(), tracked, wide, standard);

        // bpm-tools itself is not sure on some tracks (79 or 118.5 on the
        // first): agreement with either of its answers counts, but never a
        // double, half or 3:2 tempo.
        EXPECT_TRUE (std::abs (tracked - wide) <= 3.0 || std::abs (tracked - standard) <= 3.0)
            << track.getFileName() << ": " << tracked << " vs " << wide << " / " << standard;
    }
}

TEST (RealMusicTempo, TrackedTempoMatchesTheReferenceTableAt44kHz)
{
    checkTableAt (44100.0);
}

TEST (RealMusicTempo, TrackedTempoMatchesTheReferenceTableAt48kHz)
{
    checkTableAt (48000.0);
}
