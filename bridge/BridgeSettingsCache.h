#pragma once

#include "bridge/BridgeSettingsFile.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace lumavera
{

class CredentialProtection;

/** What the processor's timer and the pages ask of the bridge settings file
    many times a second (may the show start by itself, how many lights), kept
    from the last reading of the file.

    The file is looked at (its modification time in nanoseconds, change time,
    size, inode and device) at most once per lookInterval, and read again only
    when one of them changed: a rewrite of the same size within one second
    still shows in the nanoseconds, and a file put in place by a rename in the
    inode. Between looks a caller gets the kept values without touching the
    disk and without allocating. A start of the show reads the file afresh
    with readNow, which keeps what it found as well.
*/
class BridgeSettingsCache
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds lookInterval { 250 };

    /** What the kept reading says. */
    struct Summary
    {
        bool present = false;     // the file exists and is a file, not a folder
        bool autoConnect = true;  // "autoConnect"; true when absent or not a JSON object
        int channelCount = 0;     // elements of "channelIds", at most 64; 0 when it is no array
    };

    /** Keeps the given file; the clock is the steady clock unless a test
        brings its own. Reads nothing yet. */
    explicit BridgeSettingsCache (juce::File settingsFile = getBridgeSettingsFile(), Clock clock = {});

    /** The kept values, refreshed first when the interval has passed since
        the last look and the file changed. Any thread. */
    Summary get();

    /** Reads the file now, opening the credentials with the given protection,
        and keeps what it found. */
    BridgeSettings readNow (const CredentialProtection& protection);

    const juce::File& getFile() const noexcept { return file; }

    /** Readings of the file's content so far (looks at its stamp not counted). */
    int getReadCount() const;

private:
    /** What stat says of the file; equal stamps mean an unchanged file. */
    struct Stamp
    {
        bool isFile = false;
        uint64_t device = 0, inode = 0;
        int64_t size = 0;
        int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
        int64_t changedSeconds = 0, changedNanoseconds = 0;

        bool operator== (const Stamp& other) const noexcept;
        bool operator!= (const Stamp& other) const noexcept { return ! operator== (other); }
    };

    Stamp look() const noexcept;
    BridgeSettings readLocked (const Stamp& stamp, const CredentialProtection& protection);

    const juce::File file;
    const std::string path;   // kept in the file system's form, so a look allocates nothing
    const Clock clock;

    mutable std::mutex lock;
    bool looked = false;
    std::chrono::steady_clock::time_point lastLook;
    Stamp kept;
    Summary summary;
    int reads = 0;

    JUCE_DECLARE_NON_COPYABLE (BridgeSettingsCache)
};

} // namespace lumavera
