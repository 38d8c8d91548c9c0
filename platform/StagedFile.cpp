/*
 * Writes a file under a temporary name and moves it to its target's name by rename or hard link.
 * The open descriptor and the temporary's path carry the state between calls: create sets both,
 * the writing steps need the descriptor, and replace or placeNew clear both on success. Whatever
 * path is left then belongs to discard, which the destructor runs. Locking works across processes:
 * lock marks a temporary as in use through flock, and removeUnlocked deletes matching files whose
 * lock it can take itself.
 */
#include "platform/StagedFile.h"

#include "platform/UserFolders.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumavera
{

namespace
{
    // A rename changes the folder and not the file, so the folder needs its own fsync before the
    // new name is sure to survive a power loss.
    bool syncFolder (const std::string& folder)
    {
        const int dir = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (dir < 0)
            return false;

        const bool synced = ::fsync (dir) == 0;
        ::close (dir);
        return synced;
    }

    // "/a/b.xml" gives "/a", "/b.xml" gives "/" and a bare "b.xml" gives ".", so the result can be
    // opened as a folder in each case.
    std::string folderOf (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? std::string (".") : path.substr (0, slash == 0 ? 1 : slash);
    }

    bool sameFile (const struct stat& a, const struct stat& b)
    {
        // Inode numbers are unique only within one device, so both have to match.
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    /** prefix + the six characters mkostemps puts in + suffix. */
    bool isTemporaryName (const std::string& name, const std::string& prefix, const std::string& suffix)
    {
        constexpr size_t randomLength = 6;

        // The length is compared first, which keeps name.size() - suffix.size() from wrapping
        // below zero. With prefix ".Club.xml." and suffix ".tmp" a name must have 10 + 6 + 4 = 20
        // characters.
        if (name.size() != prefix.size() + randomLength + suffix.size()
            || name.compare (0, prefix.size(), prefix) != 0
            || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return false;

        for (size_t i = prefix.size(); i < prefix.size() + randomLength; ++i)
            if (! std::isalnum (static_cast<unsigned char> (name[i])))
                return false;

        return true;
    }
}

StagedFile::~StagedFile()
{
    discard();
}

bool StagedFile::create (const juce::File& folder, const std::string& prefix, const std::string& suffix)
{
    // Refused while a temporary is still held, since overwriting fd and tempPath would leak the
    // descriptor and leave the old file behind.
    if (fd >= 0 || ! tempPath.empty() || folder == juce::File())
        return false;

    const auto pattern = folder.getChildFile (juce::String (prefix) + "XXXXXX" + juce::String (suffix))
                             .getFullPathName().toStdString();
    // mkostemps writes the chosen characters over the six X in place, so it needs a writable,
    // null-terminated copy. The suffix length tells it where the X end.
    std::vector<char> name (pattern.begin(), pattern.end());
    name.push_back (0);

    // mkostemps opens with O_CREAT | O_EXCL and mode 0600, whatever the umask.
    const int opened = ::mkostemps (name.data(), (int) suffix.size(), O_CLOEXEC);

    if (opened < 0)
        return false;

    fd = opened;
    tempPath = name.data();
    return true;
}

bool StagedFile::write (const void* data, size_t size)
{
    if (fd < 0)
        return false;

    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        // The system may take fewer bytes than asked: with 4 of 10 written, the pointer moves on
        // by 4 and the loop asks for the other 6.
        bytes += written;
        size -= static_cast<size_t> (written);
    }

    return true;
}

bool StagedFile::setMode (int mode)
{
    return fd >= 0 && ::fchmod (fd, static_cast<mode_t> (mode)) == 0;
}

bool StagedFile::flushToDisk()
{
    return fd >= 0 && ::fsync (fd) == 0;
}

bool StagedFile::closeDescriptor()
{
    // Already closed counts as success, so discard can run after replace has closed the file.
    // Closing also gives up a lock taken on this descriptor.
    if (fd < 0)
        return true;

    // A close that reports an error may still have freed the descriptor:
    // it is never retried.
    const bool closed = ::close (fd) == 0;
    fd = -1;
    return closed;
}

bool StagedFile::replace (const juce::File& target)
{
    const auto targetPath = target.getFullPathName().toStdString();

    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (! flushToDisk() || ! closeDescriptor())
        return false;

    if (::rename (tempPath.c_str(), targetPath.c_str()) != 0)
        return false;

    // With the path cleared, discard has nothing to unlink. The file is already in place here, so
    // the result of the folder sync does not change the answer.
    tempPath.clear();
    syncFolder (folderOf (targetPath));
    return true;
}

StagedFile::Placed StagedFile::placeNew (const juce::File& target)
{
    const auto targetPath = target.getFullPathName().toStdString();

    // The descriptor stays open until the file has its name, so after nameTaken the caller can try
    // again with another target.
    if (tempPath.empty() || ! flushToDisk())
        return Placed::failed;

    int result = ::renameat2 (AT_FDCWD, tempPath.c_str(), AT_FDCWD, targetPath.c_str(), RENAME_NOREPLACE);

    // File systems without RENAME_NOREPLACE: a hard link never replaces
    // either, and the temporary name is then dropped.
    if (result != 0 && errno == EINVAL)
    {
        result = ::link (tempPath.c_str(), targetPath.c_str());

        if (result == 0)
            ::unlink (tempPath.c_str());
    }

    // Both renameat2 and link report a name in use as EEXIST, so one test serves either way.
    if (result != 0)
        return errno == EEXIST ? Placed::nameTaken : Placed::failed;

    tempPath.clear();
    closeDescriptor();
    syncFolder (folderOf (targetPath));
    return Placed::yes;
}

void StagedFile::discard()
{
    closeDescriptor();

    if (! tempPath.empty())
        ::unlink (tempPath.c_str());

    tempPath.clear();
}

bool StagedFile::lock()
{
    if (fd < 0 || tempPath.empty() || ::flock (fd, LOCK_EX | LOCK_NB) != 0)
        return false;

    // Another process may have removed the temporary between create and the lock. The lock would
    // then sit on a file without a name, which comparing the descriptor's file with the one at the
    // path shows.
    struct stat opened {}, named {};
    return ::fstat (fd, &opened) == 0 && ::lstat (tempPath.c_str(), &named) == 0 && sameFile (opened, named);
}

void StagedFile::removeUnlocked (const juce::File& folder, const std::string& prefix, const std::string& suffix)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());

    if (dir == nullptr)
        return;

    // Opening, checking and deleting relative to this descriptor keeps them in the folder that was
    // listed, even if its path changes meanwhile. It belongs to dir, and closedir closes it.
    const int dirFd = ::dirfd (dir);

    while (const auto* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);

        if (! isTemporaryName (name, prefix, suffix))
            continue;

        // Never through a link; a FIFO of that name must not block the open.
        const int file = ::openat (dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

        if (file < 0)
            continue;

        // The name is checked again under the lock: it must still be the file
        // that was locked, not one made in its place meanwhile.
        struct stat opened {}, named {};

        if (::fstat (file, &opened) == 0 && S_ISREG (opened.st_mode) && ::flock (file, LOCK_EX | LOCK_NB) == 0
            && ::fstatat (dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile (opened, named))
            ::unlinkat (dirFd, name.c_str(), 0);

        ::close (file);
    }

    ::closedir (dir);
}

juce::Result StagedFile::writeReplacing (const juce::File& target, const std::function<bool (StagedFile&)>& writer)
{
    const auto failed = juce::Result::fail ("Could not write " + target.getFullPathName());
    const auto folder = target.getParentDirectory();

    // A folder in the file's place would take the rename; it is no file to replace.
    if (target.isDirectory() || ! createFolderForWriting (folder))
        return failed;

    StagedFile file;

    // The steps stop at the first that fails, and the destructor of file then removes the
    // temporary. For "Club.xml" its name is ".Club.xml.", six characters and ".tmp".
    if (! file.create (folder, "." + target.getFileName().toStdString() + ".", ".tmp")
        || ! writer (file)
        || ! file.replace (target))
        return failed;

    return juce::Result::ok();
}

} // namespace lumavera
