/*
 * Compares the public key pin that our code computes for a PEM certificate with the one the
 * openssl command line tool arrives at. For each key type a throwaway certificate is made in a
 * temporary folder through shell, then both pins are worked out from that same file. Input that
 * holds no usable certificate must give an empty pin.
 */
#include "platform/CurlHttp.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using namespace lumavera;

namespace
{
// Gives the trimmed output of the script, or an empty string if it could not start or ended with
// an error. The output is read to its end before the wait, so a full pipe cannot hold the child
// up. Trimming removes the line end that base64 and echo add, which would spoil the comparisons.
juce::String shell (const juce::String& script)
{
    juce::ChildProcess p;
    if (! p.start (juce::StringArray { "/bin/sh", "-c", script }, juce::ChildProcess::wantStdOut))
        return {};
    const auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (30000);
    return p.getExitCode() == 0 ? out.trim() : juce::String();
}
}

// The pin handed back at pairing must be exactly what curl checks later, so it is
// compared with the openssl tool's own reckoning for the key types bridges use.
TEST (CurlHttp, PinOfACertificateMatchesTheOpensslReckoning)
{
    const auto dir = lumavera_test::makeTempFolder ("lumavera-pin-test");
    ASSERT_TRUE (dir.isDirectory());

    // Each entry holds several options and goes into the command without quotes, so that the shell
    // splits it into words.
    const char* keyTypes[] = { "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1", "-newkey rsa:2048",
                               "-newkey ec -pkeyopt ec_paramgen_curve:secp384r1" };
    for (const auto* keyType : keyTypes)
    {
        const auto cert = dir.getChildFile ("cert.pem").getFullPathName();
        const auto key = dir.getChildFile ("key.pem").getFullPathName();
        // The error output is thrown away, so the echoed ok is what marks success.
        ASSERT_TRUE (shell (juce::String ("openssl req -x509 ") + keyType + " -nodes -days 1 -subj /CN=001788fffe000000"
                            " -keyout '" + key + "' -out '" + cert + "' 2>/dev/null && echo ok") == "ok") << keyType;

        // The pin is the SHA-256 of the public key in DER form, in base64 behind "sha256//". It
        // covers the key alone, not the rest of the certificate.
        const auto expected = "sha256//" + shell ("openssl x509 -in '" + cert + "' -pubkey -noout | openssl pkey -pubin"
                                                  " -outform der | openssl dgst -sha256 -binary | base64");
        EXPECT_EQ (juce::String (publicKeyPinOfPemCertificate (juce::File (cert).loadFileAsString().toStdString())),
                   expected) << keyType;
    }

    dir.deleteRecursively();

    EXPECT_EQ (publicKeyPinOfPemCertificate (""), "");
    EXPECT_EQ (publicKeyPinOfPemCertificate ("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"), "");
}
