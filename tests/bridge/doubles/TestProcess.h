#pragma once

// Small helpers for tests that run real peers and child processes.

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include "../../support/WaitFor.h"

extern char** environ;

namespace lumavera::testing
{

/** A UDP socket bound to a port of the kernel's choosing on 127.0.0.1, and
    that port. */
inline std::pair<int, int> boundLoopbackUdp()
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    socklen_t length = sizeof (address);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
    return { fd, ntohs (address.sin_port) };
}

/** A UDP port on 127.0.0.1 that nothing answers on, held by this process
    until it ends: a free port given up again could be taken by a peer of a
    test running alongside, whose stream would then connect. */
inline int silentUdpPort()
{
    return boundLoopbackUdp().second; // the socket stays open, never read
}

/** A UDP port on 127.0.0.1 that was free a moment ago: for a peer to listen
    on, or to see a stream refused. */
inline int freeUdpPort()
{
    const auto [fd, port] = boundLoopbackUdp();
    ::close (fd);
    return port;
}

/** A child process, its output going to a file; killed and reaped when the
    object goes. */
class TestProcess
{
public:
    TestProcess() = default;
    ~TestProcess() { terminate(); }

    bool start (const std::vector<std::string>& args, const std::string& outputPath,
                const std::vector<std::string>& extraEnvironment = {})
    {
        // The child's input stays open until closeInput or the end: some
        // peers quit at end of input.
        int inputPipe[2] = { -1, -1 };
        if (::pipe2 (inputPipe, O_CLOEXEC) != 0)
            return false;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, inputPipe[0], 0);
        posix_spawn_file_actions_addopen (&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
            environment.emplace_back (*e);
        for (auto& e : extraEnvironment)
            environment.push_back (e);

        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (const_cast<char*> (e.c_str()));
        envp.push_back (nullptr);

        const auto result = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        ::close (inputPipe[0]);
        input = inputPipe[1];

        if (result != 0)
        {
            pid = -1;
            closeInput();
        }

        return pid > 0;
    }

    /** Waits up to `timeoutMs` for the child to end; its exit code, or -1. */
    int waitForExit (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

        while (pid > 0)
        {
            int status = 0;
            const auto done = ::waitpid (pid, &status, WNOHANG);

            if (done == pid)
            {
                pid = -1;
                return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            }

            if (juce::Time::getMillisecondCounter() > end)
                return -1;

            juce::Thread::sleep (10);
        }

        return -1;
    }

    /** The child sees the end of its input. */
    void closeInput()
    {
        if (input >= 0)
            ::close (input);
        input = -1;
    }

    void terminate()
    {
        closeInput();

        if (pid <= 0)
            return;

        ::kill (pid, SIGTERM);

        if (waitForExit (2000) == -1 && pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        pid = -1;
    }

    bool isRunning() const noexcept { return pid > 0; }

private:
    pid_t pid = -1;
    int input = -1;
};

using lumavera_test::waitFor;

/** The HueStream frames in a byte stream, in order. */
inline std::vector<std::vector<uint8_t>> findHueStreamFrames (const juce::MemoryBlock& data, int channelCount)
{
    std::vector<std::vector<uint8_t>> frames;
    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    const auto size = data.getSize();
    const size_t frameSize = 52 + 7 * static_cast<size_t> (channelCount);

    for (size_t i = 0; i + frameSize <= size;)
    {
        if (std::memcmp (bytes + i, "HueStream", 9) == 0)
        {
            frames.emplace_back (bytes + i, bytes + i + frameSize);
            i += frameSize;
        }
        else
        {
            ++i;
        }
    }

    return frames;
}

} // namespace lumavera::testing
