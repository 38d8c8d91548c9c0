#pragma once

// `openssl s_server` as a DTLS 1.2 PSK peer on 127.0.0.1; what it decrypts
// lands in its output file, which the tests read back.

#include "TestProcess.h"

namespace lumavera::testing
{

class OpensslPeer
{
public:
    OpensslPeer (std::string identityIn, std::string pskHexIn)
        : identity (std::move (identityIn)), pskHex (std::move (pskHexIn)),
          output (juce::File::createTempFile (".openssl-peer.log"))
    {
    }

    ~OpensslPeer()
    {
        process.terminate();
        output.deleteFile();
    }

    /** Starts the server and waits until it listens. `prefix` runs it through
        another command first (for example `ip netns exec NAME`). */
    bool start (int portNumber, const std::vector<std::string>& prefix = {})
    {
        port = portNumber;
        std::vector<std::string> args = prefix;
        for (const auto* a : { "openssl", "s_server", "-dtls1_2", "-nocert" })
            args.emplace_back (a);

        args.insert (args.end(), { "-accept", "127.0.0.1:" + std::to_string (port),
                                   "-psk", pskHex, "-psk_identity", identity,
                                   "-cipher", "PSK-AES128-GCM-SHA256" });

        if (! process.start (args, output.getFullPathName().toStdString()))
            return false;

        return waitFor ([this] { return output.loadFileAsString().contains ("ACCEPT"); }, 10000);
    }

    juce::MemoryBlock received() const
    {
        juce::MemoryBlock data;
        output.loadFileAsData (data);
        return data;
    }

    juce::String log() const { return output.loadFileAsString(); }

private:
    std::string identity, pskHex;
    juce::File output;
    TestProcess process;
    int port = 0;
};

} // namespace lumavera::testing
