#pragma once

#include "BridgeTestSupport.h"

namespace lumavera::test
{

/** One scripted bridge double on a free loopback port; what reached it is in its log. */
class BridgeDouble
{
public:
    BridgeDouble (const TempDir& temp, const char* stem, const char* mode, const TestCertificate* certificate,
                  const juce::StringArray& prefix = {}, int port = 0)
        : script (temp.dir.getChildFile (juce::String (stem) + "-script.json")),
          log (temp.dir.getChildFile (juce::String (stem) + "-log.jsonl"))
    {
        setScript ("{}");
        auto args = prefix;
        args.addArray ({ python(), doublesDir().getChildFile ("bridge_double.py").getFullPathName(),
                         "--mode", mode, "--port", juce::String (port),
                         "--script", script.getFullPathName(), "--log", log.getFullPathName(),
                         "--ready", temp.dir.getChildFile (juce::String (stem) + "-ready").getFullPathName() });
        if (certificate != nullptr)
            args.addArray ({ "--cert", certificate->cert.getFullPathName(), "--key", certificate->key.getFullPathName() });
        process = std::make_unique<DoubleProcess> (args, temp.dir.getChildFile (juce::String (stem) + "-ready"));
    }

    bool isRunning() const { return process->isRunning(); }
    int getPort() const { return process->getPort(); }

    void setScript (const juce::String& json)
    {
        const auto tmp = script.getSiblingFile (script.getFileName() + ".tmp");
        tmp.replaceWithText (json);
        tmp.moveFileTo (script);
    }

    /** Logged events of one kind ("connection", "handshake", "request"). */
    juce::Array<juce::var> events (const juce::String& kind) const
    {
        juce::Array<juce::var> found;
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        for (const auto& line : lines)
            if (line.isNotEmpty())
                if (auto v = juce::JSON::parse (line); v.getProperty ("event", {}).toString() == kind)
                    found.add (v);
        return found;
    }

    juce::Array<juce::var> requests() const { return events ("request"); }

    /** Waits a little for an event the double logs on its own thread. */
    int waitForEvents (const juce::String& kind, int atLeast, int timeoutMs = 3000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (events (kind).size() < atLeast && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        return events (kind).size();
    }

private:
    juce::File script, log;
    std::unique_ptr<DoubleProcess> process;
};

/** JSON text of a reply for the double's script. */
inline juce::String reply (int status, const juce::String& body)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("status", status);
    o->setProperty ("body", body);
    return juce::JSON::toString (juce::var (o), true);
}

} // namespace lumavera::test
