#include "updates/UpdateDocument.h"

#include "platform/BoundedJson.h"
#include "platform/DesktopOpener.h"

namespace lumavera
{

namespace
{
    juce::String textOf (const juce::var& object, const char* key)
    {
        const auto& value = object.getProperty (key, {});
        return value.isString() ? value.toString() : juce::String();
    }
}

juce::String UpdateDocument::httpsOnly (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("https://"))
        return {};

    const auto normalised = "https://" + url.substring (8);
    return DesktopOpener::isOpenableWebAddress (normalised) ? normalised : juce::String();
}

juce::String UpdateDocument::resolveInstallerUrl (const juce::String& value, const juce::String& baseUrl)
{
    auto address = value.isEmpty() ? juce::String ("download/") + platformKey : value;

    if (! address.startsWithIgnoreCase ("http"))
        address = baseUrl + "/" + address;

    return httpsOnly (address);
}

UpdateDocument UpdateDocument::parse (const juce::String& json, const juce::String& baseUrl)
{
    const auto root = BoundedJson::parse (json, { maxBytes, maxDepth });

    if (! root.isObject())
        return {};

    UpdateDocument document;
    document.version = textOf (root, "version");

    if (document.version.isEmpty())
        return {};

    const auto installer = root.getProperty ("installer", {});
    document.installerUrl = resolveInstallerUrl (installer.isObject() ? textOf (installer, platformKey) : juce::String(),
                                                 baseUrl);
    document.pageUrl = httpsOnly (textOf (root, "url"));
    return document;
}

} // namespace lumavera
