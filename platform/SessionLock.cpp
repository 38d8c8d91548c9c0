/*
 * Holds the lock by binding a Unix stream socket to an abstract name: the bind itself is the test,
 * and nothing here listens or connects. The constructor only cleans the name, tryEnter creates the
 * socket and keeps it in fd when the bind succeeds, and exit, which the destructor also calls,
 * closes it. A non-negative fd therefore means that this object holds the lock.
 */
#include "platform/SessionLock.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumavera
{

namespace
{
    // Room in sun_path after the leading zero byte of an abstract name.
    constexpr int maxNameBytes = static_cast<int> (sizeof (sockaddr_un::sun_path)) - 1;

    juce::String errorText (const char* what, int code)
    {
        return juce::String (what) + ": " + juce::String (std::strerror (code));
    }
}

juce::String SessionLock::addressNameFor (const juce::String& name)
{
    // Only ASCII is kept, so characters and bytes count the same and the cut to maxNameBytes
    // cannot split a character.
    const auto safe = name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.");
    return safe.substring (0, maxNameBytes);
}

SessionLock::SessionLock (const juce::String& name)
    : addressName (addressNameFor (name))
{
}

SessionLock::~SessionLock()
{
    exit();
}

SessionLock::Result SessionLock::tryEnter()
{
    // A second bind to our own name would fail with EADDRINUSE and look like another holder.
    if (fd >= 0)
        return Result::acquired;

    error.clear();

    if (addressName.isEmpty())
    {
        error = "the session lock has no name";
        return Result::failed;
    }

    const auto newFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (newFd < 0)
    {
        error = errorText ("cannot create the session lock", errno);
        return Result::failed;
    }

    // A zero byte first puts the name in the abstract namespace: no file,
    // and the kernel frees it with the socket.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto* utf8 = addressName.toRawUTF8();
    const auto length = std::strlen (utf8);
    std::memcpy (address.sun_path + 1, utf8, length);
    // The size must stop at the end of the name, because every byte counted in it belongs to an
    // abstract name, trailing zeros included. For "sync" it is the offset of sun_path plus 5.
    const auto size = static_cast<socklen_t> (offsetof (sockaddr_un, sun_path) + 1 + length);

    if (::bind (newFd, reinterpret_cast<const sockaddr*> (&address), size) == 0)
    {
        fd = newFd;
        return Result::acquired;
    }

    // Read before close, which may overwrite errno.
    const auto code = errno;
    ::close (newFd);

    if (code == EADDRINUSE)
        return Result::heldElsewhere;

    error = errorText ("cannot take the session lock", code);
    return Result::failed;
}

void SessionLock::exit()
{
    if (fd < 0)
        return;

    ::close (fd);
    fd = -1;
}

} // namespace lumavera
