#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace lumavera
{

/** The check that a downloaded package comes from its maker: a detached
    signature, ECDSA on the P-256 curve over the SHA-256 of a message that
    names the package (its caller builds it, from the file's SHA-256 among
    others), DER-encoded, against the maker's public key. Anything else
    (another key type or curve, a key or signature that does not parse,
    trailing bytes) fails. */
struct PackageSignature
{
    /** `publicKey`: a SubjectPublicKeyInfo, DER bytes or PEM text. */
    static bool verify (const std::string& message, const std::string& signatureDer, const std::string& publicKey);

    /** The SHA-256 of the file's bytes in lowercase hex; empty when the file
        cannot be read to its end. On a job of the JobTracker a cancel ends
        the reading (empty) between reads. */
    static std::string sha256HexOfFile (const juce::File& file);

    /** The DER bytes of a base64 text (a PEM body without its lines), empty
        when it is not base64. */
    static std::string decodeBase64 (const std::string& text);
};

} // namespace lumavera
