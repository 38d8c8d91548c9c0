#include "platform/PackageSignature.h"

#include "platform/JobTracker.h"

#include <mbedtls/base64.h>
#include <mbedtls/ecp.h>
#include <mbedtls/md.h>
#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>

#include <array>
#include <vector>

namespace lumavera
{

namespace
{
    // Ties the context to a scope, so each early return in verifyFile frees it.
    struct PublicKey
    {
        PublicKey() { mbedtls_pk_init (&pk); }
        ~PublicKey() { mbedtls_pk_free (&pk); }
        PublicKey (const PublicKey&) = delete;
        PublicKey& operator= (const PublicKey&) = delete;

        mbedtls_pk_context pk;
    };

    struct Sha256
    {
        Sha256() { mbedtls_sha256_init (&context); }
        ~Sha256() { mbedtls_sha256_free (&context); }
        Sha256 (const Sha256&) = delete;
        Sha256& operator= (const Sha256&) = delete;

        mbedtls_sha256_context context;
    };

    bool parseP256Key (PublicKey& key, const std::string& text)
    {
        // PEM input must include its terminating zero in the length.
        const bool pem = text.find ("-----BEGIN") != std::string::npos;
        // c_str() has a zero after the last character, so the extra byte counted for PEM still
        // lies within the string.
        const auto* bytes = reinterpret_cast<const unsigned char*> (text.c_str());

        if (text.empty() || mbedtls_pk_parse_public_key (&key.pk, bytes, text.size() + (pem ? 1 : 0)) != 0)
            return false;

        // The type is tested first, because mbedtls_pk_ec reads the context as an EC key, which an
        // RSA key is not.
        return mbedtls_pk_get_type (&key.pk) == MBEDTLS_PK_ECKEY
               && mbedtls_pk_ec (key.pk)->grp.id == MBEDTLS_ECP_DP_SECP256R1;
    }
}

bool PackageSignature::verify (const std::string& message, const std::string& signatureDer, const std::string& publicKey)
{
    PublicKey key;

    if (signatureDer.empty() || ! parseP256Key (key, publicKey))
        return false;

    std::array<unsigned char, 32> hash {};

    if (mbedtls_sha256_ret (reinterpret_cast<const unsigned char*> (message.data()), message.size(), hash.data(), 0) != 0)
        return false;

    return mbedtls_pk_verify (&key.pk, MBEDTLS_MD_SHA256, hash.data(), hash.size(),
                              reinterpret_cast<const unsigned char*> (signatureDer.data()), signatureDer.size()) == 0;
}

std::string PackageSignature::sha256HexOfFile (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    Sha256 sha;

    if (mbedtls_sha256_starts_ret (&sha.context, 0) != 0)
        return {};

    std::vector<char> buffer (65536);

    for (;;)
    {
        if (JobTracker::isCancelled())
            return {};

        const int got = in.read (buffer.data(), static_cast<int> (buffer.size()));

        if (got < 0)
            return {};

        if (got == 0)
            break;

        if (mbedtls_sha256_update_ret (&sha.context, reinterpret_cast<const unsigned char*> (buffer.data()),
                                       static_cast<size_t> (got)) != 0)
            return {};
    }

    std::array<unsigned char, 32> hash {};

    // The stream ends early only on a read error.
    if (! in.isExhausted() || in.getPosition() != file.getSize() || mbedtls_sha256_finish_ret (&sha.context, hash.data()) != 0)
        return {};

    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;

    for (const auto byte : hash)
    {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }

    return hex;
}

std::string PackageSignature::decodeBase64 (const std::string& text)
{
    size_t needed = 0;
    const auto* source = reinterpret_cast<const unsigned char*> (text.data());

    // Called without a buffer, the decoder only measures: "TWFu" reports a buffer that is too
    // small and sets needed to 3. Another result means invalid text or nothing to decode.
    if (text.empty()
        || mbedtls_base64_decode (nullptr, 0, &needed, source, text.size()) != MBEDTLS_ERR_BASE64_BUFFER_TOO_SMALL)
        return {};

    std::string out (needed, '\0');

    if (mbedtls_base64_decode (reinterpret_cast<unsigned char*> (out.data()), out.size(), &needed, source, text.size()) != 0)
        return {};

    // The second call has set needed to the number of bytes it wrote.
    out.resize (needed);
    return out;
}

} // namespace lumavera
