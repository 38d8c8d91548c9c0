/*
 * Seals short texts with AES-256-GCM and opens them again, under a key that is rebuilt on each
 * call and not kept in the object. Sealing reads or creates the secret file, derives the key from
 * it, encrypts under a fresh nonce and encodes the result as marked base64. Opening runs the same
 * steps backwards. The key file on disk is the state both directions share, and a value opens only
 * while that file, the user id, the machine id and the constants below are what they were when it
 * was sealed.
 */
#include "platform/CredentialProtection.h"

#include "platform/StagedFile.h"
#include "platform/UserFolders.h"

#include <mbedtls/base64.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/gcm.h>
#include <mbedtls/hkdf.h>
#include <mbedtls/md.h>
#include <mbedtls/platform_util.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumavera
{

namespace
{
    // A sealed value is nonce, ciphertext, tag. A 20-byte credential takes 12 + 20 + 16 = 48
    // bytes, which is 64 base64 characters, or 68 with the prefix. Other sizes here would make
    // stored values unreadable.
    constexpr size_t nonceSize = 12;
    constexpr size_t tagSize = 16;
    // Covered by the tag but not stored, so both directions must pass the same text.
    constexpr const char* additionalData = "lv1";
    constexpr const char* derivationSalt = "Lumavera Sync credential key v1";

    /** Wipes a buffer when it goes out of scope. */
    struct Wipe
    {
        // Borrowed, not owned. Declare the guard after its buffer, so that it runs while the
        // buffer still exists. A plain memset there could be optimised away.
        void* data;
        size_t size;
        ~Wipe() { mbedtls_platform_zeroize (data, size); }
    };

    // Seeds a new generator for each call, so there is no shared state to lock. On false the
    // contents of out must not be used.
    bool randomBytes (uint8_t* out, size_t size)
    {
        mbedtls_entropy_context entropy;
        mbedtls_ctr_drbg_context drbg;
        mbedtls_entropy_init (&entropy);
        mbedtls_ctr_drbg_init (&drbg);

        static const char personal[] = "lumavera-credential";
        // The terminating zero is left out of the personalisation text. A failed seed skips the
        // draw, and both contexts are freed either way.
        bool ok = mbedtls_ctr_drbg_seed (&drbg, mbedtls_entropy_func, &entropy,
                                         reinterpret_cast<const unsigned char*> (personal),
                                         sizeof (personal) - 1) == 0
               && mbedtls_ctr_drbg_random (&drbg, out, size) == 0;

        mbedtls_ctr_drbg_free (&drbg);
        mbedtls_entropy_free (&entropy);
        return ok;
    }

    // Moves size bytes with read or write, riding out interrupted calls.
    template <typename Transfer, typename Byte>
    bool transferAll (Transfer transfer, int fd, Byte* data, size_t size)
    {
        // A call may move less than asked: if 20 of 32 bytes arrive, the next call asks for 12 at
        // offset 20.
        size_t done = 0;

        while (done < size)
        {
            const auto n = transfer (fd, data + done, size - done);

            if (n < 0 && errno == EINTR)
                continue;

            // Zero means the file ended early. Treating it as failure also keeps the loop from
            // spinning.
            if (n <= 0)
                return false;

            done += static_cast<size_t> (n);
        }

        return true;
    }

    bool readAll (int fd, uint8_t* out, size_t size) { return transferAll (::read, fd, out, size); }

    juce::String readTrimmedFile (const char* path)
    {
        // Trimming drops the line end, which would otherwise become part of the key derivation
        // input.
        const juce::File file (path);
        return file.existsAsFile() ? file.loadFileAsString().trim() : juce::String();
    }
}

CredentialProtection::CredentialProtection (juce::File keyFileToUse, juce::String machineIdToUse, uint32_t userIdToUse)
    : keyFile (std::move (keyFileToUse)),
      machineId (std::move (machineIdToUse)),
      userId (userIdToUse)
{
}

CredentialProtection CredentialProtection::forCurrentUser()
{
    return CredentialProtection (getDefaultKeyFile(), readMachineId(), static_cast<uint32_t> (::getuid()));
}

juce::File CredentialProtection::getDefaultKeyFile()
{
    const auto folder = getUserSettingsFolder();
    // An empty File makes the secret functions return false, so nothing is written when there is
    // no settings folder.
    return folder == juce::File() ? juce::File() : folder.getChildFile ("credential.key");
}

juce::String CredentialProtection::readMachineId()
{
    auto id = readTrimmedFile ("/etc/machine-id");
    // A first file that exists but is blank also falls through to the second.
    return id.isNotEmpty() ? id : readTrimmedFile ("/var/lib/dbus/machine-id");
}

bool CredentialProtection::isProtectedForm (const juce::String& stored)
{
    return stored.startsWith (prefix);
}

bool CredentialProtection::readSecret (uint8_t (&secret)[secretSize]) const
{
    if (keyFile == juce::File())
        return false;

    // O_NOFOLLOW refuses a symbolic link in the file's place, and O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile.
    const int fd = ::open (keyFile.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return false;

    struct stat info {};
    // The checks use the open descriptor, so they describe the very file that is read, even if the
    // path changes meanwhile. Mode 0600 passes, while 0640 fails on its group bit. The read comes
    // last and runs only when every check held.
    bool ok = ::fstat (fd, &info) == 0
           && S_ISREG (info.st_mode)
           && info.st_uid == ::geteuid()
           && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0 // a key others can read protects nothing
           && info.st_size == static_cast<off_t> (secretSize)
           && readAll (fd, secret, secretSize);

    ::close (fd);

    // A read that failed midway may have left part of the secret in the caller's buffer.
    if (! ok)
        mbedtls_platform_zeroize (secret, secretSize);

    return ok;
}

bool CredentialProtection::createOrReadSecret (uint8_t (&secret)[secretSize]) const
{
    if (readSecret (secret))
        return true;

    if (keyFile == juce::File())
        return false;

    // A key file that exists but does not qualify is left alone: replacing it
    // would make every value protected under it unreadable. One that another
    // writer has just put in place is read again.
    struct stat existing {};
    // lstat looks at the link itself, so even a link that leads nowhere counts as existing.
    if (::lstat (keyFile.getFullPathName().toRawUTF8(), &existing) == 0)
        return readSecret (secret);

    const auto folder = keyFile.getParentDirectory();

    if (! createFolderForWriting (folder))
        return false;

    uint8_t fresh[secretSize] {};
    const Wipe wipeFresh { fresh, sizeof (fresh) };

    if (! randomBytes (fresh, sizeof (fresh)))
        return false;

    // Written in full under a private temporary name, then put in place
    // without replacing: the key file appears complete or not at all, and one
    // that another process created meanwhile wins.
    StagedFile staged;

    // Only a failed placement stops here. Losing to another process goes on to the read below.
    if (! staged.create (folder, ".credential.key.", "") || ! staged.write (fresh, sizeof (fresh))
        || staged.placeNew (keyFile) == StagedFile::Placed::failed)
        return false;

    // Reads the file back instead of returning fresh, so that all processes end up with the secret
    // that is really on disk, and it passes the same checks.
    return readSecret (secret);
}

bool CredentialProtection::deriveKey (const uint8_t (&secret)[secretSize], uint8_t (&key)[32]) const
{
    // For user 1000 and machine id abc this is "uid:1000", a line break, "machine:abc". Any change
    // to this text changes every derived key.
    const auto info = ("uid:" + juce::String (userId) + "\nmachine:" + machineId).toStdString();
    const auto* md = mbedtls_md_info_from_type (MBEDTLS_MD_SHA256);

    return md != nullptr
        && mbedtls_hkdf (md,
                         reinterpret_cast<const unsigned char*> (derivationSalt), std::strlen (derivationSalt),
                         secret, secretSize,
                         reinterpret_cast<const unsigned char*> (info.data()), info.size(),
                         key, sizeof (key)) == 0;
}

bool CredentialProtection::protect (const juce::String& plain, juce::String& out) const
{
    uint8_t secret[secretSize] {};
    uint8_t key[32] {};
    const Wipe wipeSecret { secret, sizeof (secret) };
    const Wipe wipeKey { key, sizeof (key) };

    if (! createOrReadSecret (secret) || ! deriveKey (secret, key))
        return false;

    const auto* text = plain.toRawUTF8();
    // Bytes, not characters, and without the terminating zero: "é" counts as 2.
    const size_t length = plain.getNumBytesAsUTF8();

    std::vector<uint8_t> sealed (nonceSize + length + tagSize);

    // GCM breaks down when a nonce repeats under one key, so each call draws its own. Sealing the
    // same credential twice therefore gives different texts.
    if (! randomBytes (sealed.data(), nonceSize))
        return false;

    mbedtls_gcm_context gcm;
    mbedtls_gcm_init (&gcm);

    bool ok = mbedtls_gcm_setkey (&gcm, MBEDTLS_CIPHER_ID_AES, key, 256) == 0
           && mbedtls_gcm_crypt_and_tag (&gcm, MBEDTLS_GCM_ENCRYPT, length,
                                         sealed.data(), nonceSize,
                                         reinterpret_cast<const unsigned char*> (additionalData),
                                         std::strlen (additionalData),
                                         reinterpret_cast<const unsigned char*> (text),
                                         sealed.data() + nonceSize,
                                         tagSize, sealed.data() + nonceSize + length) == 0;
    mbedtls_gcm_free (&gcm);

    if (! ok)
        return false;

    size_t encodedLength = 0;
    // With no buffer this call only reports the size needed, terminating zero included, so its
    // error code is expected. The second call sets encodedLength to the characters written,
    // without that zero.
    mbedtls_base64_encode (nullptr, 0, &encodedLength, sealed.data(), sealed.size());
    std::vector<unsigned char> encoded (encodedLength + 1, 0);

    if (mbedtls_base64_encode (encoded.data(), encoded.size(), &encodedLength, sealed.data(), sealed.size()) != 0)
        return false;

    // The only assignment to out, reached after every step has succeeded.
    out = juce::String (prefix) + juce::String::fromUTF8 (reinterpret_cast<const char*> (encoded.data()),
                                                          static_cast<int> (encodedLength));
    return true;
}

juce::String CredentialProtection::unprotect (const juce::String& stored) const
{
    if (! isProtectedForm (stored))
        return stored;

    const auto body = stored.substring (static_cast<int> (std::strlen (prefix))).toStdString();

    size_t decodedLength = 0;
    // Asks for the size only. decodedLength starts at 0, so text that yields no size fails the
    // check below.
    mbedtls_base64_decode (nullptr, 0, &decodedLength,
                           reinterpret_cast<const unsigned char*> (body.data()), body.size());

    if (decodedLength < nonceSize + tagSize)
        return {};

    std::vector<uint8_t> sealed (decodedLength);

    if (mbedtls_base64_decode (sealed.data(), sealed.size(), &decodedLength,
                               reinterpret_cast<const unsigned char*> (body.data()), body.size()) != 0
        || decodedLength < nonceSize + tagSize)
        return {};

    uint8_t secret[secretSize] {};
    uint8_t key[32] {};
    const Wipe wipeSecret { secret, sizeof (secret) };
    const Wipe wipeKey { key, sizeof (key) };

    // Only reads: a newly made secret could not open a value sealed under an earlier one.
    if (! readSecret (secret) || ! deriveKey (secret, key))
        return {};

    // Cannot wrap, because anything shorter than 28 bytes was refused above: 48 bytes leave 20 of
    // text.
    const size_t length = decodedLength - nonceSize - tagSize;
    // The extra byte keeps the buffer from being empty when the credential has no characters.
    std::vector<uint8_t> plain (length + 1, 0);

    mbedtls_gcm_context gcm;
    mbedtls_gcm_init (&gcm);

    // The tag is checked over ciphertext and additional data, so one changed byte or another key
    // makes this fail instead of giving garbled text.
    const bool ok = mbedtls_gcm_setkey (&gcm, MBEDTLS_CIPHER_ID_AES, key, 256) == 0
                 && mbedtls_gcm_auth_decrypt (&gcm, length,
                                              sealed.data(), nonceSize,
                                              reinterpret_cast<const unsigned char*> (additionalData),
                                              std::strlen (additionalData),
                                              sealed.data() + nonceSize + length, tagSize,
                                              sealed.data() + nonceSize, plain.data()) == 0;
    mbedtls_gcm_free (&gcm);

    juce::String result;

    // Only valid UTF-8 counts as a credential.
    if (ok && juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (plain.data()),
                                                     static_cast<int> (length)))
        result = juce::String::fromUTF8 (reinterpret_cast<const char*> (plain.data()), static_cast<int> (length));

    // Freeing the vector would leave the credential in memory, so it is cleared whether or not
    // decryption succeeded.
    mbedtls_platform_zeroize (plain.data(), plain.size());
    return result;
}

} // namespace lumavera
