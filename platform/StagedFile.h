#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace lumavera
{

/** A file written under a hidden temporary name in its target's folder and
    put in place only once it is whole: readers see the old file or the new
    one, never a part. The temporary is created new (O_EXCL, never through a
    link) and private (0600) from its first byte; it is deleted when the
    object goes without having been put in place. */
class StagedFile
{
public:
    enum class Placed
    {
        yes,
        nameTaken,  // something already has the target's name (placeNew only)
        failed
    };

    StagedFile() = default;
    ~StagedFile();
    StagedFile (const StagedFile&) = delete;
    StagedFile& operator= (const StagedFile&) = delete;

    /** Creates the temporary in `folder`, named `prefix` + six random
        characters + `suffix`. Only once per object. */
    bool create (const juce::File& folder, const std::string& prefix, const std::string& suffix);

    /** Writes all the bytes; false when the file cannot take them. */
    bool write (const void* data, size_t size);

    /** Sets the permission bits the file will have in place. */
    bool setMode (int mode);

    /** Flushes the file to disk and renames it over `target`, then flushes
        the folder. On failure the old target is untouched. */
    bool replace (const juce::File& target);

    /** Flushes the file to disk and gives it the name `target` only if
        nothing has that name, then flushes the folder. */
    Placed placeNew (const juce::File& target);

    /** Deletes the temporary, if it is still there. */
    void discard();

    /** Takes an exclusive lock (flock) on the temporary, held until it is put
        in place or discarded, so that removeUnlocked in another process leaves
        it alone. False when the lock is held elsewhere or the temporary's name
        no longer leads to it (another process removed it before the lock). */
    bool lock();

    /** Deletes the regular files in `folder` named as create names its
        temporaries (`prefix`, six letters or digits, `suffix`) that nobody
        holds locked: what a process left that ended before putting its file
        in place. */
    static void removeUnlocked (const juce::File& folder, const std::string& prefix, const std::string& suffix);

    int descriptor() const noexcept { return fd; }
    const std::string& path() const noexcept { return tempPath; }

    /** Writes `target` whole through a staged file in its folder, private to
        the user: the folder is made if missing, `writer` fills the file and
        returns false to give up. Fails, with the old file kept and no
        temporary left, when any step does. */
    static juce::Result writeReplacing (const juce::File& target,
                                        const std::function<bool (StagedFile&)>& writer);

private:
    bool flushToDisk();
    bool closeDescriptor();

    int fd = -1;
    std::string tempPath;
};

} // namespace lumavera
