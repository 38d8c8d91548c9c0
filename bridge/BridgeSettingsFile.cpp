#include "bridge/BridgeSettingsFile.h"

#include "platform/BoundedJson.h"
#include "platform/CredentialProtection.h"
#include "platform/StagedFile.h"
#include "platform/UserFolders.h"

#include <cmath>
#include <limits>

namespace lumavera
{

namespace
{
    // A real settings file is a few hundred bytes; anything this large is not ours.
    constexpr size_t maxFileBytes = 64 * 1024;
    constexpr int maxJsonDepth = 32;

    /** A string value as it stands; any other JSON value as its JSON text. */
    juce::String textOf (const juce::var& value)
    {
        // An absent key and a JSON null both arrive as void; without this test they would read as
        // the text "null".
        if (value.isVoid() || value.isUndefined())
            return {};

        if (value.isString())
            return value.toString();

        return juce::JSON::toString (value, true);
    }

    /** An element of "channelIds" as a whole number, finite and in range. */
    int64_t integerOf (const juce::var& value)
    {
        if (value.isInt() || value.isInt64() || value.isBool())
            return static_cast<int64_t> (static_cast<juce::int64> (value));

        if (value.isDouble())
        {
            const double d = static_cast<double> (value);

            if (! std::isfinite (d))
                return 0;

            // Beyond +-2^62 the low bits mean nothing anyway; the clamp keeps
            // the conversion defined.
            constexpr double limit = 4611686018427387904.0;
            // The fraction is cut off towards zero: 2.9 gives 2 and -1.7 gives -1.
            return static_cast<int64_t> (juce::jlimit (-limit, limit, std::trunc (d)));
        }

        // Takes the leading number of the text; text without one gives 0.
        if (value.isString())
            return value.toString().getLargeIntValue();

        return 0;
    }
}

juce::File getBridgeSettingsFile()
{
    const auto folder = getUserSettingsFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("bridge.json");
}

bool hasBridgeSettings (const juce::File& file)
{
    return file != juce::File() && file.existsAsFile();
}

bool hasBridgeSettings()
{
    return hasBridgeSettings (getBridgeSettingsFile());
}

BridgeSettings readBridgeSettings (const juce::File& file, const CredentialProtection& protection)
{
    BridgeSettings result;

    if (! hasBridgeSettings (file))
        return result;

    juce::FileInputStream in (file);

    if (! in.openedOk())
    {
        result.problem = BridgeSettings::Problem::unreadable;
        return result;
    }

    // The size is checked before anything is read, and the read stops past
    // the limit should the file grow in between.
    juce::MemoryBlock bytes;

    if (in.getTotalLength() > (juce::int64) maxFileBytes
        || in.readIntoMemoryBlock (bytes, (ssize_t) maxFileBytes + 1) > maxFileBytes)
    {
        result.problem = BridgeSettings::Problem::notAnObject;
        return result;
    }

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    const auto parsed = BoundedJson::parse (text, { maxFileBytes, maxJsonDepth });
    auto* object = parsed.getDynamicObject();

    if (object == nullptr)
    {
        result.problem = BridgeSettings::Problem::notAnObject;
        return result;
    }

    result.problem = BridgeSettings::Problem::none;

    auto& config = result.config;
    config.bridgeIp = textOf (object->getProperty ("bridgeIp"));
    config.username = protection.unprotect (textOf (object->getProperty ("username")));
    config.clientKey = protection.unprotect (textOf (object->getProperty ("clientKey")));
    config.entertainmentConfigId = textOf (object->getProperty ("entertainmentConfigId"));
    config.certificatePin = textOf (object->getProperty ("certificatePin"));

    if (const auto* ids = object->getProperty ("channelIds").getArray())
    {
        result.hasChannelArray = true;
        result.channelArraySize = ids->size();

        const int used = juce::jmin (ids->size(), 64);

        for (int i = 0; i < used; ++i)
            config.channelIds[i] = static_cast<uint8_t> (static_cast<uint64_t> (integerOf (ids->getReference (i))) & 0xffu);

        config.channelCount = used;
    }

    if (object->hasProperty ("autoConnect"))
        result.autoConnect = static_cast<bool> (object->getProperty ("autoConnect"));

    return result;
}

juce::Result writeBridgeSettings (const juce::File& file, const BridgeSettingsToWrite& settings,
                                  const CredentialProtection& protection, const StagedBytesWriter& writeBytes)
{
    if (file == juce::File())
        return juce::Result::fail ("no home folder for the bridge settings");

    // The credentials' key lives in the same folder: a folder that cannot be
    // made is the write's failure, not the protection's.
    if (! createFolderForWriting (file.getParentDirectory()))
        return juce::Result::fail ("Could not write " + file.getFullPathName());

    juce::String username, clientKey;

    if (! protection.protect (settings.username, username) || ! protection.protect (settings.clientKey, clientKey))
        return juce::Result::fail ("could not protect the bridge credentials");

    juce::Array<juce::var> ids;

    for (auto id : settings.channelIds)
        ids.add (id);

    auto* object = new juce::DynamicObject();
    const juce::var root (object);
    object->setProperty ("bridgeIp", settings.bridgeIp);
    object->setProperty ("username", username);
    object->setProperty ("clientKey", clientKey);
    object->setProperty ("entertainmentConfigId", settings.entertainmentConfigId);
    object->setProperty ("channelIds", ids);
    object->setProperty ("autoConnect", settings.autoConnect);

    if (settings.certificatePin.isNotEmpty())
        object->setProperty ("certificatePin", settings.certificatePin);

    const auto text = juce::JSON::toString (root, false);

    // Private from its first byte, and in place only once it is whole.
    return StagedFile::writeReplacing (file, [&] (StagedFile& staged)
    {
        const auto* data = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();
        return writeBytes ? writeBytes (staged, data, size) : staged.write (data, size);
    });
}

} // namespace lumavera
