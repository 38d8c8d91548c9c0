/*
 * Runs a Python responder as a child process for one test and reads back what it logged. The
 * constructor writes the script into the test's folder, starts the process and waits for its ready
 * file, which gives the port. A test then passes that port through loopbackEndpoints to the
 * discovery code and looks at events afterwards. Script and log live in the TempDir, so that
 * folder has to outlive the double.
 */
#pragma once

#include "BridgeTestSupport.h"

namespace lumavera::test
{

/** An mDNS or SSDP responder double on a free loopback port (or, inside a
    namespace, on the real group and port). */
class DiscoveryDouble
{
public:
    // File names come from the protocol alone, so one mDNS and one SSDP double can share a folder,
    // but two of the same protocol would overwrite each other's files.
    DiscoveryDouble (const TempDir& temp, const char* protocol, const juce::String& script,
                     const juce::StringArray& prefix = {}, const juce::String& group = {}, int port = 0)
        : log (temp.dir.getChildFile (juce::String (protocol) + "-log.jsonl"))
    {
        const auto scriptFile = temp.dir.getChildFile (juce::String (protocol) + "-script.json");
        scriptFile.replaceWithText (script);
        const auto ready = temp.dir.getChildFile (juce::String (protocol) + "-ready");
        // The prefix has to come first: ScopedNetns::exec ({}) gives "ip netns exec <name>", and
        // the Python command then runs inside that namespace.
        auto args = prefix;
        args.addArray ({ python(), doublesDir().getChildFile ("discovery_double.py").getFullPathName(),
                         "--protocol", protocol, "--port", juce::String (port),
                         "--script", scriptFile.getFullPathName(), "--log", log.getFullPathName(),
                         "--ready", ready.getFullPathName() });
        if (group.isNotEmpty())
            args.addArray ({ "--group", group });
        process = std::make_unique<DoubleProcess> (args, ready);
    }

    bool isRunning() const { return process->isRunning(); }
    int getPort() const { return process->getPort(); }

    juce::Array<juce::var> events (const juce::String& kind) const
    {
        juce::Array<juce::var> found;
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        // A line that doesn't parse gives a void var, whose event reads as empty text, so it is
        // passed over for any non-empty kind.
        for (const auto& line : lines)
            if (auto v = juce::JSON::parse (line); v.getProperty ("event", {}).toString() == kind)
                found.add (v);
        return found;
    }

private:
    juce::File log;
    std::unique_ptr<DoubleProcess> process;
};

/** One bridge of the mDNS double's script. */
inline juce::String bridgeEntry (const char* instance, const char* host, const char* ip,
                                 const char* browse = "[\"ptr\",\"srv\",\"a\"]", bool resolve = true,
                                 int delayMs = 0, int repeat = 1)
{
    // browse is pasted in as raw JSON and the other texts are not escaped, so callers must pass
    // browse as a valid array and names without quotes.
    return juce::String ("{\"instance\":\"") + instance + "\",\"host\":\"" + host + "\",\"ip\":\"" + ip
         + "\",\"browse\":" + browse + ",\"resolve\":" + (resolve ? "true" : "false")
         + ",\"delay_ms\":" + juce::String (delayMs) + ",\"repeat\":" + juce::String (repeat) + "}";
}

/** Discovery pointed at doubles on loopback ports. */
inline BridgeEndpoints loopbackEndpoints (int mdnsPort, int ssdpPort)
{
    BridgeEndpoints e;
    e.mdnsGroup = "127.0.0.1";
    e.mdnsPort = mdnsPort;
    e.ssdpGroup = "127.0.0.1";
    e.ssdpPort = ssdpPort;
    return e;
}

} // namespace lumavera::test
