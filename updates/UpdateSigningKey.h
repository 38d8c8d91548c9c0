#pragma once

#include <string>

namespace lumavera
{

/** The maker's public key (DER SubjectPublicKeyInfo, ECDSA P-256) that a
    downloaded package's signature must verify against. Fixed when the
    program is built; nothing a user can write changes it. */
std::string getUpdateSigningKey();

} // namespace lumavera
