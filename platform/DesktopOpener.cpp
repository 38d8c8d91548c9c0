#include "platform/DesktopOpener.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumavera
{

namespace
{
    std::mutex& spawnerLock()
    {
        static std::mutex lock;
        return lock;
    }

    DesktopOpener::Spawner& currentSpawner()
    {
        static DesktopOpener::Spawner spawner;
        return spawner;
    }

    bool spawn (const std::vector<std::string>& argv)
    {
        DesktopOpener::Spawner spawner;

        {
            const std::lock_guard<std::mutex> guard (spawnerLock());
            spawner = currentSpawner();
        }

        return spawner ? spawner (argv) : DesktopOpener::spawnDetached (argv);
    }

    constexpr const char* opener = "xdg-open";
}

bool DesktopOpener::isOpenableWebAddress (const juce::String& url)
{
    if (! url.startsWith ("https://") || url.length() <= 8)
        return false;

    for (auto c : url)
        if (c <= 0x20 || c == 0x7f)
            return false;

    return true;
}

bool DesktopOpener::openWebPage (const juce::String& url)
{
    if (! isOpenableWebAddress (url))
        return false;

    return spawn ({ opener, url.toStdString() });
}

bool DesktopOpener::openFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty() || ! file.existsAsFile())
        return false;

    // A path that starts with a dash would read as an option; ours never
    // does, since it is absolute.
    if (! juce::File::isAbsolutePath (path))
        return false;

    return spawn ({ opener, path.toStdString() });
}

void DesktopOpener::setSpawner (Spawner spawner)
{
    const std::lock_guard<std::mutex> guard (spawnerLock());
    currentSpawner() = std::move (spawner);
}

bool DesktopOpener::spawnDetached (const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;

    // Everything the children need is made before the fork: after it only
    // async-signal-safe calls may run.
    std::vector<char*> args;

    for (const auto& a : argv)
        args.push_back (const_cast<char*> (a.c_str()));

    args.push_back (nullptr);

    int report[2];

    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();

    if (child < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }

    if (child == 0)
    {
        // The middle child leaves at once, so the opener belongs to init and
        // never becomes a zombie of the host.
        ::setsid();

        const pid_t grandchild = ::fork();

        if (grandchild == 0)
            ::execvp (args[0], args.data());

        if (grandchild <= 0)
        {
            const int error = errno;
            (void) ! ::write (report[1], &error, sizeof (error));
            ::_exit (127);
        }

        ::_exit (0);
    }

    ::close (report[1]);
    int status = 0;

    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    // The pipe closes without a word when exec succeeded.
    int error = 0;
    ssize_t got = 0;

    do
        got = ::read (report[0], &error, sizeof (error));
    while (got < 0 && errno == EINTR);

    ::close (report[0]);
    return got == 0;
}

} // namespace lumavera
