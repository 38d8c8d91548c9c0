/*
 * Checks signature verification and its base64 decoder with keys and signatures made on the spot.
 * The first test generates several key pairs, signs one package with each, derives a changed copy
 * and another key encoding, and then feeds the combinations to verifyFile from one table. The
 * files have to exist before the table is built, since its rows read signatures and keys from
 * disk. The second test covers decodeBase64 alone, including text it must turn down.
 */
#include "platform/PackageSignature.h"
#include "support/TempFolder.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

// A package is opened only when its detached signature verifies against the
// maker's key; every other case must fail closed.
namespace
{
using namespace lumavera;
using lumavera_test::SigningKeyPair;

struct SignatureFolder
{
    juce::File dir = lumavera_test::makeTempFolder ("lumavera-signature-test");
    ~SignatureFolder() { dir.deleteRecursively(); }
};

// Signatures and DER keys are binary and may contain zero bytes, so the string is built with an
// explicit length instead of ending at the first zero.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

TEST (PackageSignature, OnlyTheMakersP256SignatureOfTheseBytesVerifies)
{
    SignatureFolder folder;
    const auto& dir = folder.dir;
    // The P-384 pair is valid in itself: its signature matches its own key and file, so that row
    // can fail only because of the curve.
    const SigningKeyPair maker (dir, "maker"), stranger (dir, "stranger"), p384 (dir, "p384", "secp384r1");
    ASSERT_TRUE (maker.ok && stranger.ok && p384.ok);

    const auto package = dir.getChildFile ("package.deb");
    juce::MemoryBlock content;
    // Copies the first byte of i in memory, which on a little-endian machine counts 0 to 255 over
    // and over: 781 full rounds and 64 more bytes make 200000.
    for (int i = 0; i < 200000; ++i)
        content.append (&i, 1);
    ASSERT_TRUE (package.replaceWithData (content.getData(), content.getSize()));

    const auto makerSig = dir.getChildFile ("maker.sig"), strangerSig = dir.getChildFile ("stranger.sig"),
               p384Sig = dir.getChildFile ("p384.sig");
    ASSERT_TRUE (maker.sign (package, makerSig) && stranger.sign (package, strangerSig) && p384.sign (package, p384Sig));

    const auto derKey = dir.getChildFile ("maker-pub.der");
    ASSERT_TRUE (lumavera_test::runTool ({ "openssl", "ec", "-pubin", "-in", maker.publicKey.getFullPathName(),
                                           "-outform", "der", "-out", derKey.getFullPathName() }));

    // As with P-384, the RSA key and signature belong together, so a refusal shows that the kind
    // of key is checked and not just the mathematics.
    const auto rsaKey = dir.getChildFile ("rsa.pem"), rsaPub = dir.getChildFile ("rsa-pub.pem"),
               rsaSig = dir.getChildFile ("rsa.sig");
    ASSERT_TRUE (lumavera_test::runTool ({ "openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                                           "-out", rsaKey.getFullPathName() })
                 && lumavera_test::runTool ({ "openssl", "pkey", "-in", rsaKey.getFullPathName(), "-pubout",
                                              "-out", rsaPub.getFullPathName() })
                 && lumavera_test::runTool ({ "openssl", "dgst", "-sha256", "-sign", rsaKey.getFullPathName(),
                                              "-out", rsaSig.getFullPathName(), package.getFullPathName() }));

    const auto tampered = dir.getChildFile ("tampered.deb");
    auto changed = content;
    // Flips the lowest bit of one byte deep inside the file. The size stays the same, and a check
    // that read only the beginning would miss it.
    static_cast<char*> (changed.getData())[123456] ^= 1;
    ASSERT_TRUE (tampered.replaceWithData (changed.getData(), changed.getSize()));

    const auto good = bytesOf (makerSig);
    const auto makerPem = maker.publicPem();

    struct Case { const char* what; juce::File file; std::string signature; std::string key; bool verifies; };
    // The two accepted rows differ only in how the key is encoded. The appended zero byte catches
    // a parser that stops at the signature's own end, and the missing file and the folder show
    // that unreadable input counts as not verified.
    const Case cases[] = {
        { "the maker's signature, PEM key", package, good, makerPem, true },
        { "the maker's signature, DER key", package, good, bytesOf (derKey), true },
        { "one bit of the file changed", tampered, good, makerPem, false },
        { "signed by another key", package, bytesOf (strangerSig), makerPem, false },
        { "checked against another key", package, good, stranger.publicPem(), false },
        { "a byte after the signature", package, good + std::string (1, '\0'), makerPem, false },
        { "the signature cut short", package, good.substr (0, good.size() - 1), makerPem, false },
        { "no signature", package, "", makerPem, false },
        { "text instead of a signature", package, "not a signature", makerPem, false },
        { "a P-384 key and its signature", package, bytesOf (p384Sig), p384.publicPem(), false },
        { "an RSA key and its signature", package, bytesOf (rsaSig), rsaPub.loadFileAsString().toStdString(), false },
        { "no key", package, good, "", false },
        { "a key that does not parse", package, good, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", false },
        { "no file", dir.getChildFile ("missing.deb"), good, makerPem, false },
        { "a folder", dir, good, makerPem, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PackageSignature::verifyFile (c.file, c.signature, c.key), c.verifies) << c.what;
}

TEST (PackageSignature, Base64Bodies)
{
    // Four characters carry three bytes, and one '=' drops the last, so "TWE=" gives two. Text
    // with foreign characters or a missing pad gives an empty string, just as empty input does, so
    // the result cannot tell the two apart. The row with a zero byte needs the explicit length 3.
    struct Case { const char* text; std::string bytes; };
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
