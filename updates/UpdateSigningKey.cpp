#include "updates/UpdateSigningKey.h"

#include "platform/PackageSignature.h"

namespace lumavera
{

std::string getUpdateSigningKey()
{
    return PackageSignature::decodeBase64 (LUMAVERA_UPDATE_SIGNING_KEY);
}

} // namespace lumavera
