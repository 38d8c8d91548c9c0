/*
 * Answers frequent questions about the bridge settings from a kept summary and reads the file
 * again only when its stat stamp differs. get() limits how often the file is looked at, while
 * readNow() skips both the interval and the comparison. Both pass a stamp from look() to
 * readLocked(), which replaces the kept stamp and summary together. One mutex covers all of that
 * state.
 */
#include "bridge/BridgeSettingsCache.h"

#include "platform/CredentialProtection.h"

#include <sys/stat.h>

namespace lumavera
{

namespace
{
    /** The kept values need no credential: protected values stay closed. */
    const CredentialProtection& withoutCredentials()
    {
        static const CredentialProtection none (juce::File(), {}, 0);
        return none;
    }

    std::chrono::steady_clock::time_point steadyNow()
    {
        return std::chrono::steady_clock::now();
    }
}

bool BridgeSettingsCache::Stamp::operator== (const Stamp& other) const noexcept
{
    return isFile == other.isFile && device == other.device && inode == other.inode && size == other.size
        && modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds
        && changedSeconds == other.changedSeconds && changedNanoseconds == other.changedNanoseconds;
}

// An empty clock falls back to steadyNow. The path is built from the file member, so file must
// stay declared before it.
BridgeSettingsCache::BridgeSettingsCache (juce::File settingsFile, Clock clockToUse)
    : file (std::move (settingsFile)),
      path (file == juce::File() ? std::string() : file.getFullPathName().toStdString()),
      clock (clockToUse ? std::move (clockToUse) : Clock (steadyNow))
{
}

BridgeSettingsCache::Stamp BridgeSettingsCache::look() const noexcept
{
    Stamp stamp;
    struct stat info {};

    // Each failure returns the default stamp, so a missing file and a folder compare equal and
    // cause no new reading.
    if (path.empty() || ::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return stamp;

    stamp.isFile = true;
    stamp.device = static_cast<uint64_t> (info.st_dev);
    stamp.inode = static_cast<uint64_t> (info.st_ino);
    stamp.size = static_cast<int64_t> (info.st_size);
    stamp.modifiedSeconds = static_cast<int64_t> (info.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<int64_t> (info.st_mtim.tv_nsec);
    stamp.changedSeconds = static_cast<int64_t> (info.st_ctim.tv_sec);
    stamp.changedNanoseconds = static_cast<int64_t> (info.st_ctim.tv_nsec);
    return stamp;
}

// The caller must hold the lock.
BridgeSettings BridgeSettingsCache::readLocked (const Stamp& stamp, const CredentialProtection& protection)
{
    // The stamp is taken before the content: a change in between shows as a
    // new stamp at the next look, never as a change that is missed.
    kept = stamp;
    summary = {};

    if (! stamp.isFile)
        return {};

    ++reads;
    auto settings = readBridgeSettings (file, protection);

    // A file that cannot be opened or parsed still counts as present.
    summary.present = settings.problem != BridgeSettings::Problem::missing;
    summary.autoConnect = settings.autoConnect;
    summary.channelCount = settings.hasChannelArray ? juce::jmin (settings.channelArraySize, 64) : 0;
    return settings;
}

BridgeSettingsCache::Summary BridgeSettingsCache::get()
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto now = clock();

    if (looked && now - lastLook < lookInterval)
        return summary;

    const bool first = ! looked;
    looked = true;
    // Moves on even when nothing changed: after a look at 0 ms, a call at 249 ms gets the kept
    // values and one at 250 ms looks again.
    lastLook = now;

    const auto stamp = look();

    if (first || stamp != kept)
        readLocked (stamp, withoutCredentials());

    return summary;
}

BridgeSettings BridgeSettingsCache::readNow (const CredentialProtection& protection)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Counts as a look, so get() stays off the disk for the next interval.
    looked = true;
    lastLook = clock();
    return readLocked (look(), protection);
}

int BridgeSettingsCache::getReadCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return reads;
}

} // namespace lumavera
