#pragma once

#include <cstddef>
#include <string>

namespace lumavera
{

/** A file that this process creates itself and writes through its own
    descriptor: never a file that was there before and never the target of a
    symbolic link put in its place (O_CREAT | O_EXCL | O_NOFOLLOW). The path is
    used exactly as given. The descriptor is closed when the object goes; the
    file stays unless remove() was called. */
class NewFile
{
public:
    enum class Created
    {
        yes,
        nameTaken,  // something (a file, a folder, a link) has that name
        failed      // the folder cannot be written, or another error
    };

    NewFile() = default;
    ~NewFile();
    NewFile (const NewFile&) = delete;
    NewFile& operator= (const NewFile&) = delete;

    /** Creates the file, readable by everyone and writable by the user (less
        the umask). Only once per object. */
    Created create (const std::string& path);

    /** Writes all the bytes; false when the file cannot take them. */
    bool write (const char* data, size_t size);

    /** Closes the descriptor; false when the system reports that written data
        was lost. */
    bool close();

    /** Closes and deletes the file, if one was created. */
    void remove();

    bool isOpen() const noexcept { return fd >= 0; }
    bool wasCreated() const noexcept { return ! filePath.empty(); }
    const std::string& path() const noexcept { return filePath; }

private:
    int fd = -1;
    std::string filePath;
};

} // namespace lumavera
