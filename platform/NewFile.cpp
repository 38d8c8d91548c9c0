/*
 * Creates a file and writes it through one descriptor. fd tells whether it is open, while filePath
 * stays set after close, so remove can still find the file to delete.
 */
#include "platform/NewFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumavera
{

NewFile::~NewFile()
{
    close();
}

NewFile::Created NewFile::create (const std::string& path)
{
    // A closed object still holds its filePath, so it refuses another create until remove clears
    // it.
    if (fd >= 0 || ! filePath.empty() || path.empty())
        return Created::failed;

    int opened = -1;

    do
        opened = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    while (opened < 0 && errno == EINTR);

    if (opened < 0)
        return errno == EEXIST ? Created::nameTaken : Created::failed;

    fd = opened;
    filePath = path;
    return Created::yes;
}

bool NewFile::write (const char* data, size_t size)
{
    if (fd < 0)
        return false;

    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        // The system may take only part: if 60 of 100 bytes went out, the next round starts at
        // byte 60 with 40 left.
        data += written;
        size -= static_cast<size_t> (written);
    }

    return true;
}

bool NewFile::close()
{
    if (fd < 0)
        return true;

    // A close that reports an error may still have freed the descriptor:
    // it is never retried.
    const bool closed = ::close (fd) == 0;
    fd = -1;
    return closed;
}

void NewFile::remove()
{
    close();

    if (! filePath.empty())
        ::unlink (filePath.c_str());

    filePath.clear();
}

} // namespace lumavera
