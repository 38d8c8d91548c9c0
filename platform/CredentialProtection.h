#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace lumavera
{

/** Per-user protection of the two bridge credentials kept in the bridge
    settings file.

    A protected value is "lv1:" followed by base64 of nonce, AES-256-GCM
    ciphertext and tag. The data key is derived from a random per-user secret
    (a file only the user can read, created once and never overwritten) and
    from the user id and the machine id, so a settings file copied to another
    account or machine does not open. Bridge application keys and client keys
    never contain ':', so a plain value written by hand is never mistaken for
    a protected one.

    Nothing here prints or logs a value.
*/
class CredentialProtection
{
public:
    /** keyFile holds the per-user secret; machineId and userId bind the
        values to one account on one machine. */
    CredentialProtection (juce::File keyFile, juce::String machineId, uint32_t userId);

    /** The current user's protection: the key file in the user's settings
        folder, this machine's id and the real user id. */
    static CredentialProtection forCurrentUser();

    /** The current user's key file; empty when there is no home folder. */
    static juce::File getDefaultKeyFile();

    /** /etc/machine-id (or the D-Bus copy), trimmed; empty when neither exists. */
    static juce::String readMachineId();

    /** The value carries the protected-form mark. */
    static bool isProtectedForm (const juce::String& stored);

    /** Protects a credential, creating the key file when there is none yet.
        False when no key can be had or no randomness is available; out is
        left alone then. */
    bool protect (const juce::String& plain, juce::String& out) const;

    /** The plain credential: an unmarked value as it stands, a marked one
        decrypted. A marked value that does not open (other key, user or
        machine, or altered) reads as empty. Never creates the key file. */
    juce::String unprotect (const juce::String& stored) const;

    static constexpr const char* prefix = "lv1:";
    static constexpr size_t secretSize = 32;

private:
    bool readSecret (uint8_t (&secret)[secretSize]) const;
    bool createOrReadSecret (uint8_t (&secret)[secretSize]) const;
    bool deriveKey (const uint8_t (&secret)[secretSize], uint8_t (&key)[32]) const;

    juce::File keyFile;
    juce::String machineId;
    uint32_t userId;
};

} // namespace lumavera
