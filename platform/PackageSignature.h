#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace lumavera
{

/** The check that a downloaded package comes from its maker: a detached
    signature, ECDSA on the P-256 curve over the SHA-256 of the file's bytes,
    DER-encoded, against the maker's public key. Anything else (another key
    type or curve, a key or signature that does not parse, trailing bytes, a
    file that cannot be read) fails. */
struct PackageSignature
{
    /** `publicKey`: a SubjectPublicKeyInfo, DER bytes or PEM text. On a job
        of the JobTracker a cancel ends the check (false) between reads. */
    static bool verifyFile (const juce::File& file, const std::string& signatureDer, const std::string& publicKey);

    /** The DER bytes of a base64 text (a PEM body without its lines), empty
        when it is not base64. */
    static std::string decodeBase64 (const std::string& text);
};

} // namespace lumavera
