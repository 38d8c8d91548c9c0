#pragma once

// Keys and certificates that a test makes for itself with the openssl tool:
// a certificate authority with a server certificate for loopback, and a
// signing key pair like the maker's.

#include <juce_core/juce_core.h>

#include <string>

namespace lumavera_test
{

/** Runs a program to its end; true when it exited with 0. */
inline bool runTool (const juce::StringArray& args)
{
    juce::ChildProcess process;

    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (30000))
    {
        process.kill();
        return false;
    }

    return process.getExitCode() == 0;
}

/** A certificate authority of the test's own and a server certificate it
    signed, by default for 127.0.0.1 and localhost. */
struct TestPki
{
    juce::File caCert, caKey, serverCert, serverKey;
    bool ok = false;

    TestPki (const juce::File& dir, const juce::String& stem,
             const juce::String& subjectAltName = "IP:127.0.0.1,DNS:localhost")
        : caCert (dir.getChildFile (stem + "-ca.pem")), caKey (dir.getChildFile (stem + "-ca-key.pem")),
          serverCert (dir.getChildFile (stem + "-server.pem")), serverKey (dir.getChildFile (stem + "-server-key.pem"))
    {
        const auto request = dir.getChildFile (stem + "-server.csr");
        const auto extensions = dir.getChildFile (stem + "-server.ext");
        extensions.replaceWithText ("subjectAltName=" + subjectAltName
                                    + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");

        ok = runTool ({ "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "2", "-subj", "/CN=Lumavera Test CA " + stem,
                        "-keyout", caKey.getFullPathName(), "-out", caCert.getFullPathName() })
             && runTool ({ "openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-subj", "/CN=localhost", "-keyout", serverKey.getFullPathName(),
                           "-out", request.getFullPathName() })
             && runTool ({ "openssl", "x509", "-req", "-in", request.getFullPathName(), "-CA", caCert.getFullPathName(),
                           "-CAkey", caKey.getFullPathName(), "-CAcreateserial", "-days", "2",
                           "-extfile", extensions.getFullPathName(), "-out", serverCert.getFullPathName() });
    }
};

/** An ECDSA P-256 key pair that signs files the way the maker signs packages. */
struct SigningKeyPair
{
    juce::File privateKey, publicKey;
    bool ok = false;

    SigningKeyPair (const juce::File& dir, const juce::String& stem, const juce::String& curve = "prime256v1")
        : privateKey (dir.getChildFile (stem + "-signing.pem")), publicKey (dir.getChildFile (stem + "-signing-pub.pem"))
    {
        ok = runTool ({ "openssl", "ecparam", "-name", curve, "-genkey", "-noout", "-out", privateKey.getFullPathName() })
             && runTool ({ "openssl", "ec", "-in", privateKey.getFullPathName(), "-pubout",
                           "-out", publicKey.getFullPathName() });
    }

    std::string publicPem() const { return publicKey.loadFileAsString().toStdString(); }

    /** The detached signature of the file's bytes (DER), written to `signature`. */
    bool sign (const juce::File& file, const juce::File& signature) const
    {
        return runTool ({ "openssl", "dgst", "-sha256", "-sign", privateKey.getFullPathName(),
                          "-out", signature.getFullPathName(), file.getFullPathName() });
    }

    /** The package's signature for `version`, made as the maker makes it. */
    bool signPackage (const juce::File& package, const juce::String& version, const juce::File& signature) const
    {
        return runTool ({ "bash", juce::String (LUMAVERA_SOURCE_DIR) + "/scripts/sign-package.sh",
                          privateKey.getFullPathName(), package.getFullPathName(), version,
                          signature.getFullPathName() });
    }
};

} // namespace lumavera_test
