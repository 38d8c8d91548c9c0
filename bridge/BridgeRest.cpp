#include "bridge/BridgeRest.h"

#include "bridge/BridgeHttpClient.h"
#include "bridge/DisplayText.h"
#include "platform/BoundedJson.h"

#include <limits>
#include <mutex>

namespace lumavera
{

namespace
{
    constexpr const char* pairPath = "/api";
    constexpr const char* pairBody = "{\"devicetype\":\"lumavera#plugin\",\"generateclientkey\":true}";
    constexpr const char* areaListPath = "/clip/v2/resource/entertainment_configuration";

    // Replies are parsed by a recursive parser; nothing real nests this deep.
    constexpr int maxJsonDepth = 32;

    // The bridge's own error words are shown as a status line.
    constexpr int maxDescriptionLength = 120;

    // Start and stop never overlap on the wire. Detached jobs can still call in
    // during static destruction, so the lock lives for the whole process.
    std::mutex& actionLock()
    {
        static auto* lock = new std::mutex();
        return *lock;
    }

    juce::var parseJson (const juce::String& text)
    {
        return BoundedJson::parse (text, { BridgeHttpLimits::maxResponseBytes, maxJsonDepth });
    }

    int toChannelId (const juce::var& value)
    {
        if (value.isDouble())
        {
            const double d = value;
            if (! (d > (double) std::numeric_limits<int>::min() && d < (double) std::numeric_limits<int>::max()))
                return 0;
            return (int) d;
        }
        if (value.isInt64())
            return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max(), (juce::int64) value);
        if (value.isInt() || value.isBool() || value.isString())
            return (int) value;
        return 0;
    }

    /** The "data" array of an area list reply; null when the reply is no area list. */
    const juce::Array<juce::var>* areaData (const juce::var& json)
    {
        return json.isObject() ? json.getProperty ("data", {}).getArray() : nullptr;
    }

    juce::Array<EntertainmentArea> areasOf (const juce::var& json)
    {
        juce::Array<EntertainmentArea> areas;
        const auto* data = areaData (json);
        if (data == nullptr)
            return areas;

        for (const auto& element : *data)
        {
            EntertainmentArea area;
            area.id = element.getProperty ("id", {}).toString();

            const auto metadata = element.getProperty ("metadata", {});
            const auto* metaObject = metadata.getDynamicObject();
            area.name = metaObject != nullptr && metaObject->hasProperty ("name")
                      ? metaObject->getProperty ("name").toString()
                      : juce::String ("Entertainment area");

            if (const auto* channels = element.getProperty ("channels", {}).getArray())
                for (const auto& channel : *channels)
                    area.channelIds.add (toChannelId (channel.getProperty ("channel_id", 0)));

            if (area.id.isNotEmpty())
                areas.add (std::move (area));
        }

        return areas;
    }
}

bool parsePairReply (const juce::String& reply, PairResult& result)
{
    const auto json = parseJson (reply);
    const auto* array = json.getArray();
    if (array == nullptr || array->isEmpty())
        return false;

    const auto& first = array->getReference (0);
    if (! first.isObject())
        return false;

    const auto success = first.getProperty ("success", {});
    if (success.isObject())
    {
        const auto username = success.getProperty ("username", {}).toString();
        const auto clientKey = success.getProperty ("clientkey", {}).toString();

        // Credentials the stream cannot use are no pairing: the page would
        // replace working ones with them. None of these texts may read like a
        // link button not yet pressed, or the page would ask again and again.
        if (! isValidApplicationKey (username))
            result.error = pairNoApplicationKeyError;
        else if (clientKey.isEmpty())
            result.error = pairNoClientKeyError;
        else if (! isStreamClientKey (clientKey))
            result.error = pairBadClientKeyError;
        else
        {
            result.ok = true;
            result.username = username;
            result.clientKey = clientKey;
        }

        return true;
    }

    const auto error = first.getProperty ("error", {});
    if (error.isObject())
    {
        const auto* object = error.getDynamicObject();

        if (! object->hasProperty ("description"))
        {
            result.error = "link button not pressed";
            return true;
        }

        // At most the length of the line, "..." included.
        const auto words = object->getProperty ("description").toString();
        result.error = DisplayText::clean (words, words.length() <= maxDescriptionLength ? maxDescriptionLength
                                                                                        : maxDescriptionLength - 3);
        return true;
    }

    return false;
}

bool isStreamClientKey (const juce::String& clientKey)
{
    return clientKey.length() == 32 && clientKey.containsOnly ("0123456789abcdefABCDEF");
}

PairResult requestPairing (const juce::String& bridgeAddress)
{
    PairResult result;
    const auto address = bridgeAddress.trim();

    if (address.isEmpty())
    {
        result.error = "no bridge IP";
        return result;
    }

    if (! isValidBridgeAddress (address))
    {
        result.error = "invalid bridge address";
        return result;
    }

    juce::String response, httpsError;
    BridgeCallInfo https;
    const bool httpsOk = bridgePost (address, pairPath, pairBody, BridgeTrust::firstUse(), response, httpsError, &https);
    const auto curl = " (curl " + juce::String (https.curlCode) + ")";

    // The client key is the stream's pre-shared key: it is only ever asked for
    // from a bridge that completed a TLS handshake. A bridge without HTTPS
    // could not run an entertainment area anyway.
    if (! https.reachable)
    {
        result.error = "cannot reach bridge at " + address;
        return result;
    }

    if (! https.secured)
    {
        result.error = https.tlsAnswered ? "secure connection to bridge at " + address + " failed" + curl
                                         : "bridge at " + address + " offers no secure connection" + curl;
        return result;
    }

    // The pin is the key this bridge presented; every later call insists on it.
    const auto pin = https.presentedPin;

    if (pin.isEmpty())
    {
        result.error = "could not read the bridge certificate";
        return result;
    }

    if (httpsOk && parsePairReply (response, result))
    {
        if (result.ok)
            result.certificatePin = pin;
        return result;
    }

    // No second try over plain HTTP: its answer would carry the client key,
    // the stream's pre-shared key, in clear. What came back is described, never
    // shown: a reply cut short may hold the keys.
    result = {};

    if (! https.responded)
        result.error = httpsError == "response too large" ? juce::String ("unexpected response: response too large")
                                                          : "cannot reach bridge at " + address + " (" + httpsError + ")";
    else if (https.bodyBytes > 0)
        result.error = "unexpected response: " + describeReply (https.status, https.bodyBytes, response);
    else
        result.error = httpsOk ? juce::String ("no response from bridge")
                               : "unexpected response: HTTP " + juce::String (https.status);

    return result;
}

juce::String describeReply (int status, size_t bytes, const juce::String& body)
{
    juce::String kind ("text");

    if (body.trimStart().startsWithChar ('<'))
        kind = "HTML";
    else if (! parseJson (body).isVoid())
        kind = "JSON that is no pairing reply";

    return "HTTP " + juce::String (status) + ", " + juce::String ((juce::int64) bytes)
         + (bytes == 1 ? " byte of " : " bytes of ") + kind;
}

BridgeIdentity checkBridgeIdentity (const juce::String& bridgeAddress, const juce::String& applicationKey,
                                    const juce::String& certificatePin)
{
    juce::String response, error;
    BridgeCallInfo call;
    bridgeRequest ("GET", bridgeAddress, areaListPath, applicationKey, {}, BridgeTrust::pinned (certificatePin),
                   response, error, &call);

    // The handshake went through with the pin: whatever the bridge answered,
    // it holds the key it had at pairing.
    if (call.secured)
        return { BridgeIdentity::Match::same, {} };

    if (error == bridgeCertificateChangedError)
        return { BridgeIdentity::Match::other, error };

    return { BridgeIdentity::Match::unknown, error };
}

juce::Array<EntertainmentArea> parseEntertainmentAreas (const juce::String& reply)
{
    return areasOf (parseJson (reply));
}

juce::Array<EntertainmentArea> fetchEntertainmentAreas (const juce::String& bridgeAddress,
                                                        const juce::String& applicationKey,
                                                        const juce::String& certificatePin,
                                                        juce::String* error)
{
    juce::String response, requestError;
    if (! bridgeGet (bridgeAddress, areaListPath, applicationKey, certificatePin, response, requestError))
    {
        if (error != nullptr)
            *error = requestError;
        return {};
    }

    // A reply that is no area list at all is a failure, not a bridge without
    // areas: the page offers manual entry only for a real empty list.
    const auto json = parseJson (response);
    if (areaData (json) == nullptr)
    {
        if (error != nullptr)
            *error = "the bridge did not answer with an area list";
        return {};
    }

    return areasOf (json);
}

bool isValidEntertainmentAreaId (const juce::String& id)
{
    return id.isNotEmpty() && id.length() <= 64 && id.containsOnly ("0123456789abcdefABCDEF-");
}

void putEntertainmentAction (const BridgeConfig& config, const char* action, juce::String& error)
{
    const std::lock_guard<std::mutex> guard (actionLock());

    const juce::String word (action != nullptr ? action : "");
    if (word != "start" && word != "stop")
    {
        error = "invalid entertainment action";
        return;
    }

    if (! isValidEntertainmentAreaId (config.entertainmentConfigId))
    {
        error = "invalid entertainment area id";
        return;
    }

    if (! isValidApplicationKey (config.username))
    {
        error = "invalid application key";
        return;
    }

    const auto body = "{\"action\":\"" + word + "\"}";
    bridgePut (config.bridgeIp, entertainmentConfigurationPath (config), config.username,
               config.certificatePin, body, error);
}

juce::String entertainmentConfigurationPath (const BridgeConfig& config)
{
    return "/clip/v2/resource/entertainment_configuration/" + config.entertainmentConfigId;
}

} // namespace lumavera
