/*
 * Checks PackageSignature against the openssl command line tool as an independent reference. Keys,
 * signatures and digests are made by that tool in a temporary folder, then handed to verify and
 * sha256HexOfFile, whose answers must agree with it. The Base64 test needs no files and compares
 * against fixed pairs. Verification answers with a plain false on bad input, and the two other
 * functions with an empty string.
 */
#include "platform/PackageSignature.h"
#include "support/TempFolder.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

// A package is opened only when its detached signature of the message that
// names it verifies against the maker's key; every other case must fail
// closed.
namespace
{
using namespace lumavera;
using lumavera_test::SigningKeyPair;

// Removes the folder, and the private keys in it, also when a failed ASSERT leaves the test early.
struct SignatureFolder
{
    juce::File dir = lumavera_test::makeTempFolder ("lumavera-signature-test");
    ~SignatureFolder() { dir.deleteRecursively(); }
};

// The size is passed explicitly because signatures and DER keys may contain zero bytes. A file
// that cannot be read gives an empty string.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

TEST (PackageSignature, OnlyTheMakersP256SignatureOfThisMessageVerifies)
{
    SignatureFolder folder;
    const auto& dir = folder.dir;
    // The stranger differs from the maker in the key alone, the third pair in the curve.
    const SigningKeyPair maker (dir, "maker"), stranger (dir, "stranger"), p384 (dir, "p384", "secp384r1");
    ASSERT_TRUE (maker.ok && stranger.ok && p384.ok);

    // Both line ends belong to the signed bytes, so dropping the last one must break the
    // signature.
    const std::string message = "Lumavera Sync 0.2.0.0\n"
                                "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n";
    const auto messageFile = dir.getChildFile ("message");
    ASSERT_TRUE (messageFile.replaceWithData (message.data(), message.size()));

    const auto makerSig = dir.getChildFile ("maker.sig"), strangerSig = dir.getChildFile ("stranger.sig"),
               p384Sig = dir.getChildFile ("p384.sig");
    ASSERT_TRUE (maker.sign (messageFile, makerSig) && stranger.sign (messageFile, strangerSig)
                 && p384.sign (messageFile, p384Sig));

    const auto derKey = dir.getChildFile ("maker-pub.der");
    ASSERT_TRUE (lumavera_test::runTool ({ "openssl", "ec", "-pubin", "-in", maker.publicKey.getFullPathName(),
                                           "-outform", "der", "-out", derKey.getFullPathName() }));

    // The RSA signature is genuine and made over the same message with SHA-256, so the kind of key
    // is the only ground for refusing it.
    const auto rsaKey = dir.getChildFile ("rsa.pem"), rsaPub = dir.getChildFile ("rsa-pub.pem"),
               rsaSig = dir.getChildFile ("rsa.sig");
    ASSERT_TRUE (lumavera_test::runTool ({ "openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                                           "-out", rsaKey.getFullPathName() })
                 && lumavera_test::runTool ({ "openssl", "pkey", "-in", rsaKey.getFullPathName(), "-pubout",
                                              "-out", rsaPub.getFullPathName() })
                 && lumavera_test::runTool ({ "openssl", "dgst", "-sha256", "-sign", rsaKey.getFullPathName(),
                                              "-out", rsaSig.getFullPathName(), messageFile.getFullPathName() }));

    auto oneBitChanged = message;
    // The first line takes 22 bytes with its line end, so index 40 is the 19th digit of the second
    // line: '2' becomes '3', which still looks like a proper digit.
    oneBitChanged[40] ^= 1;

    const auto good = bytesOf (makerSig);
    const auto makerPem = maker.publicPem();

    struct Case { const char* what; std::string message; std::string signature; std::string key; bool verifies; };
    // The P-384 and RSA rows pair a key with its own valid signature; a verifier that accepted
    // whatever key type it was given would pass them. The appended zero byte is built with a
    // count, since a "\0" literal would append nothing.
    const Case cases[] = {
        { "the maker's signature, PEM key", message, good, makerPem, true },
        { "the maker's signature, DER key", message, good, bytesOf (derKey), true },
        { "one bit of the message changed", oneBitChanged, good, makerPem, false },
        { "the message without its last line end", message.substr (0, message.size() - 1), good, makerPem, false },
        { "signed by another key", message, bytesOf (strangerSig), makerPem, false },
        { "checked against another key", message, good, stranger.publicPem(), false },
        { "a byte after the signature", message, good + std::string (1, '\0'), makerPem, false },
        { "the signature cut short", message, good.substr (0, good.size() - 1), makerPem, false },
        { "no signature", message, "", makerPem, false },
        { "text instead of a signature", message, "not a signature", makerPem, false },
        { "a P-384 key and its signature", message, bytesOf (p384Sig), p384.publicPem(), false },
        { "an RSA key and its signature", message, bytesOf (rsaSig), rsaPub.loadFileAsString().toStdString(), false },
        { "no key", message, good, "", false },
        { "a key that does not parse", message, good, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PackageSignature::verify (c.message, c.signature, c.key), c.verifies) << c.what;
}

TEST (PackageSignature, FileHashAsOpensslGivesIt)
{
    SignatureFolder folder;
    const auto& dir = folder.dir;

    const auto package = dir.getChildFile ("package.deb");
    // Takes the first byte of the counter each time, on a little-endian machine its low byte: 0 to
    // 255 over and over, 781 full rounds and 64 bytes more, 200000 in all.
    juce::MemoryBlock content;
    for (int i = 0; i < 200000; ++i)
        content.append (&i, 1);
    ASSERT_TRUE (package.replaceWithData (content.getData(), content.getSize()));
    // An empty file still has a digest of 64 digits, unlike a file that cannot be read, which
    // gives an empty string.
    const auto empty = dir.getChildFile ("empty.deb");
    ASSERT_TRUE (empty.create());

    for (const auto& file : { package, empty })
    {
        juce::ChildProcess openssl;
        ASSERT_TRUE (openssl.start (juce::StringArray { "openssl", "dgst", "-sha256", "-r", file.getFullPathName() }));
        // With -r the tool prints the digest first, then a space and the file name. The size check
        // that follows catches a tool that printed an error instead.
        const auto expected = openssl.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false).toStdString();
        ASSERT_EQ (expected.size(), 64u);
        EXPECT_EQ (PackageSignature::sha256HexOfFile (file), expected) << file.getFileName();
    }

    EXPECT_EQ (PackageSignature::sha256HexOfFile (dir.getChildFile ("missing.deb")), "");
    // A folder exists but has no content to hash, so it counts as a failure like the missing file.
    EXPECT_EQ (PackageSignature::sha256HexOfFile (dir), "");
}

TEST (PackageSignature, Base64Bodies)
{
    struct Case { const char* text; std::string bytes; };
    // Four characters carry three bytes: T, W, F, u are 19, 22, 5, 46, whose 24 bits read as
    // "Man". "TWF" is refused because its padding is missing. An empty result stands for an empty
    // body as well as for a refusal, so a caller cannot tell the two apart.
    const Case cases[] = {
        { "TWFu", "Man" },
        { "TWE=", "Ma" },
        { "AAEC", std::string ("\0\1\2", 3) },
        { "", "" },
        { "not base64!", "" },
        { "TWF", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PackageSignature::decodeBase64 (c.text), c.bytes) << c.text;
}

} // namespace
