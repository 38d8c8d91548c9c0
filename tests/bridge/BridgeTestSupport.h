#pragma once

#include "bridge/BridgeEndpoints.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace lumavera::test
{

inline juce::File doublesDir()
{
    return juce::File (LUMAVERA_SOURCE_DIR).getChildFile ("tests/bridge/doubles");
}

inline juce::String python()
{
    return juce::File ("/usr/bin/python3").existsAsFile() ? "/usr/bin/python3" : "python3";
}

/** A folder of its own for one test, removed at the end. */
struct TempDir
{
    juce::File dir = lumavera_test::makeTempFolder ("lumavera-bridge-test");
    TempDir() = default;
    ~TempDir() { dir.deleteRecursively(); }
    juce::File operator[] (const char* name) const { return dir.getChildFile (name); }
};

/** Runs a command to its end; its output as text, or nothing when it failed. */
inline bool runCommand (const juce::StringArray& args, juce::String* output = nullptr, int timeoutMs = 30000)
{
    juce::ChildProcess process;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const auto text = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return false;
    }
    if (output != nullptr)
        *output = text;
    return process.getExitCode() == 0;
}

inline bool runShell (const juce::String& script, juce::String* output = nullptr)
{
    return runCommand ({ "/bin/sh", "-c", script }, output);
}

/** A self-signed certificate like a bridge's (named by an id, not an address) and
    the pin of its key worked out by the openssl tool. */
struct TestCertificate
{
    juce::File cert, key;
    juce::String pin;

    /** A certificate made some other way, from its files (no pin worked out). */
    TestCertificate (juce::File certFile, juce::File keyFile) : cert (std::move (certFile)), key (std::move (keyFile)) {}

    TestCertificate (const juce::File& dir, const char* stem)
        : cert (dir.getChildFile (juce::String (stem) + ".pem")),
          key (dir.getChildFile (juce::String (stem) + "-key.pem"))
    {
        const bool made = runCommand ({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                                        "-subj", "/CN=ecb5fafffe123456", "-keyout", key.getFullPathName(),
                                        "-out", cert.getFullPathName() });
        EXPECT_TRUE (made) << "openssl req failed";

        juce::String out;
        runShell ("openssl x509 -in '" + cert.getFullPathName() + "' -pubkey -noout"
                  " | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64", &out);
        pin = "sha256//" + out.trim();
    }
};

/** Waits until the file holds text, for at most timeoutMs. */
inline juce::String waitForFile (const juce::File& file, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (file.existsAsFile())
            if (auto text = file.loadFileAsString().trim(); text.isNotEmpty())
                return text;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return {};
}

/** A double started as a child process; it writes its port to a ready file and
    is killed when this goes. */
class DoubleProcess
{
public:
    DoubleProcess (juce::StringArray args, const juce::File& readyFile)
    {
        readyFile.deleteFile();
        started = process.start (args, 0);
        if (started)
            port = waitForFile (readyFile).getIntValue();
    }

    ~DoubleProcess()
    {
        if (started)
            process.kill();
    }

    bool isRunning() const { return started && port > 0; }
    int getPort() const { return port; }

private:
    juce::ChildProcess process;
    bool started = false;
    int port = 0;
};

/** Points the bridge calls somewhere else for the lifetime of this object. */
struct ScopedEndpoints
{
    BridgeEndpoints saved = getBridgeEndpoints();
    explicit ScopedEndpoints (const BridgeEndpoints& e) { setBridgeEndpoints (e); }
    ~ScopedEndpoints() { setBridgeEndpoints (saved); }
};

/** A TCP port on 127.0.0.1 that refuses every connection: bound but not listening,
    so nothing else can take it while the test runs. */
struct RefusingPort
{
    int fd = -1;
    int port = 0;

    RefusingPort()
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t len = sizeof (a);
        if (fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0
            && ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &len) == 0)
            port = ntohs (a.sin_port);
    }

    ~RefusingPort()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

/** A network namespace of the test's own, with loopback up (multicast routed to
    it), removed at the end. Empty name when namespaces are not available. */
class ScopedNetns
{
public:
    ScopedNetns()
    {
        static std::atomic<int> counter { 0 };
        const auto candidate = "lv4-" + juce::String ((int) ::getpid()) + "-" + juce::String (counter++);
        if (::geteuid() != 0)
            return;
        if (! runCommand ({ "ip", "netns", "add", candidate }))
            return;
        created = candidate;
        if (runCommand ({ "ip", "netns", "exec", candidate, "ip", "link", "set", "lo", "up" })
            && runCommand ({ "ip", "netns", "exec", candidate, "ip", "link", "set", "lo", "multicast", "on" })
            && runCommand ({ "ip", "netns", "exec", candidate, "ip", "route", "add", "224.0.0.0/4", "dev", "lo" }))
            name = candidate;
    }

    ~ScopedNetns()
    {
        if (created.isNotEmpty())
            runCommand ({ "ip", "netns", "del", created });
    }

    bool isAvailable() const { return name.isNotEmpty(); }
    const juce::String& getName() const { return name; }

    /** Command-line prefix that runs a program inside the namespace. */
    juce::StringArray exec (juce::StringArray args) const
    {
        args.insert (0, name);
        args.insert (0, "exec");
        args.insert (0, "netns");
        args.insert (0, "ip");
        return args;
    }

    /** Runs fn on a thread that has joined the namespace. */
    bool runInside (const std::function<void()>& fn) const
    {
        bool joined = false;
        std::thread worker ([&] {
            const int fd = ::open (("/var/run/netns/" + name).toRawUTF8(), O_RDONLY | O_CLOEXEC);
            joined = fd >= 0 && ::setns (fd, CLONE_NEWNET) == 0;
            if (fd >= 0)
                ::close (fd);
            if (joined)
                fn();
        });
        worker.join();
        return joined;
    }

private:
    juce::String created, name;
};

} // namespace lumavera::test
