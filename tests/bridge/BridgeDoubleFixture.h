/*
 * Launches a Python bridge double as a separate process and deals with it through files: a script
 * file sets what it answers, and a log of one JSON object per line shows what reached it. The
 * fixture class adds a certificate, aims the bridge endpoints at the port the double got and
 * supplies a configuration that matches both. The port is known only once the double is up, so the
 * endpoints are set in SetUp, after the members are built.
 */
#pragma once

#include "BridgeTestSupport.h"

#include "bridge/BridgeConfig.h"

#include <gtest/gtest.h>

namespace lumavera::test
{

/** One scripted bridge double on a free loopback port; what reached it is in its log. */
class BridgeDouble
{
public:
    BridgeDouble (const TempDir& temp, const char* stem, const char* mode, const TestCertificate* certificate,
                  const juce::StringArray& prefix = {}, int port = 0, const juce::String& host = {})
        : script (temp.dir.getChildFile (juce::String (stem) + "-script.json")),
          log (temp.dir.getChildFile (juce::String (stem) + "-log.jsonl"))
    {
        // Written before the launch, so the path given as --script already holds valid JSON when
        // the process starts.
        setScript ("{}");
        // The prefix comes ahead of the interpreter, so it can name a command that runs the
        // double.
        auto args = prefix;
        args.addArray ({ python(), doublesDir().getChildFile ("bridge_double.py").getFullPathName(),
                         "--mode", mode, "--port", juce::String (port),
                         "--script", script.getFullPathName(), "--log", log.getFullPathName(),
                         "--ready", temp.dir.getChildFile (juce::String (stem) + "-ready").getFullPathName() });
        if (certificate != nullptr)
            args.addArray ({ "--cert", certificate->cert.getFullPathName(), "--key", certificate->key.getFullPathName() });
        if (host.isNotEmpty())
            args.addArray ({ "--host", host });
        process = std::make_unique<DoubleProcess> (args, temp.dir.getChildFile (juce::String (stem) + "-ready"));
    }

    bool isRunning() const { return process->isRunning(); }
    int getPort() const { return process->getPort(); }

    void setScript (const juce::String& json)
    {
        // The text is completed under a sibling name and then moved, so a half-written script
        // never stands under the name the double was given.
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
        // The whole log is parsed afresh on each call. A line that is not yet complete parses to a
        // void value, has no "event" and is passed over until a later call.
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
        // Counted once more after the loop: the result may exceed atLeast, or fall short of it
        // after a timeout, so the caller has to check it.
        return events (kind).size();
    }

private:
    juce::File script, log;
    std::unique_ptr<DoubleProcess> process;
};

/** An HTTPS bridge double with its own certificate, every bridge call of the
    test pointed at it, and the configuration a paired bridge has. */
class BridgeDoubleTest : public ::testing::Test
{
public:
    static constexpr const char* areasPath = "/clip/v2/resource/entertainment_configuration";
    static constexpr const char* areaId = "1a8d99cc-967b-44f2-9202-43f976c0fa6b";

protected:
    // The order matters: the certificate is written into temp, and the double needs both.
    // Destruction runs backwards, so the double goes before its files.
    TempDir temp;
    TestCertificate certificate { temp.dir, "bridge" };
    BridgeDouble bridge { temp, "https", "tls", &certificate };
    std::unique_ptr<ScopedEndpoints> endpoints;

    void SetUp() override
    {
        ASSERT_TRUE (bridge.isRunning()) << "bridge double did not start";
        // A SHA-256 digest is 32 bytes, which is 44 base64 characters; with the 8 of "sha256//"
        // that makes 52.
        ASSERT_TRUE (certificate.pin.startsWith ("sha256//") && certificate.pin.length() == 52) << certificate.pin;
        BridgeEndpoints e;
        e.httpsPort = bridge.getPort();
        endpoints = std::make_unique<ScopedEndpoints> (e);
    }

    BridgeConfig pairedConfig() const
    {
        BridgeConfig c;
        c.bridgeIp = "127.0.0.1";
        c.username = "app-key-123";
        c.clientKey = "00112233445566778899AABBCCDDEEFF";
        c.entertainmentConfigId = areaId;
        c.channelCount = 1;
        c.certificatePin = certificate.pin;
        return c;
    }
};

/** JSON text of a reply for the double's script. */
inline juce::String reply (int status, const juce::String& body)
{
    // The var takes over the reference-counted object. The body stays a string, so JSON inside it
    // is escaped and not nested.
    auto* o = new juce::DynamicObject();
    o->setProperty ("status", status);
    o->setProperty ("body", body);
    return juce::JSON::toString (juce::var (o), true);
}

} // namespace lumavera::test
