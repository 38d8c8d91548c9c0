#include "platform/SessionLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumavera
{

namespace
{
    juce::String safeName (const juce::String& name)
    {
        return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.")
                   .trimCharactersAtStart (".");
    }

    juce::String errorText (const char* what, int code)
    {
        return juce::String (what) + ": " + juce::String (std::strerror (code));
    }
}

juce::String SessionLock::pathFor (const juce::String& name)
{
    const auto* runtime = std::getenv ("XDG_RUNTIME_DIR");
    const auto file = safeName (name) + ".lock";

    if (runtime != nullptr && runtime[0] == '/')
        return juce::String (runtime) + "/" + file;

    // Shared folder: the user's id keeps users apart, and the file is checked
    // to be this user's before it is trusted.
    return "/tmp/" + juce::String (static_cast<int> (::getuid())) + "-" + file;
}

SessionLock::SessionLock (const juce::String& name)
    : path (pathFor (name))
{
}

SessionLock::~SessionLock()
{
    exit();
}

SessionLock::Result SessionLock::tryEnter()
{
    if (fd >= 0)
        return Result::acquired;

    error.clear();

    const auto newFd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (newFd < 0)
    {
        error = errorText ("cannot open the session lock file", errno);
        return Result::failed;
    }

    struct stat info {};

    if (::fstat (newFd, &info) != 0)
    {
        error = errorText ("cannot check the session lock file", errno);
        ::close (newFd);
        return Result::failed;
    }

    if (info.st_uid != ::geteuid() || ! S_ISREG (info.st_mode))
    {
        error = "the session lock file " + path + " belongs to someone else";
        ::close (newFd);
        return Result::failed;
    }

    for (;;)
    {
        if (::flock (newFd, LOCK_EX | LOCK_NB) == 0)
        {
            fd = newFd;
            return Result::acquired;
        }

        const auto code = errno;

        if (code == EINTR)
            continue;

        ::close (newFd);

        if (code == EWOULDBLOCK)
            return Result::heldElsewhere;

        error = errorText ("cannot lock the session lock file", code);
        return Result::failed;
    }
}

void SessionLock::exit()
{
    if (fd < 0)
        return;

    ::flock (fd, LOCK_UN);
    ::close (fd);
    fd = -1;
}

} // namespace lumavera
