#include "updates/PackageFileName.h"

namespace lumavera
{

namespace
{
    // The longer of two extensions that share an ending comes first.
    const char* const packageExtensions[] = { ".tar.gz", ".deb", ".zip", ".AppImage" };

    bool isPlainCharacter (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || juce::String (" ._()+-").containsChar (c);
    }

    /** The kind a name ends in, spelt as in the list; empty when none. */
    juce::String kindOf (const juce::String& name)
    {
        for (const auto* extension : packageExtensions)
            if (name.endsWithIgnoreCase (extension))
                return extension;

        return {};
    }

    /** The last segment of the address's path, without query or fragment;
        empty when the address has no path. */
    juce::String lastPathSegment (const juce::String& url)
    {
        const auto afterScheme = url.fromFirstOccurrenceOf ("://", false, false);
        const auto slash = afterScheme.indexOfChar ('/');

        if (slash < 0)
            return {};

        const auto path = afterScheme.substring (slash).upToFirstOccurrenceOf ("?", false, false)
                                                       .upToFirstOccurrenceOf ("#", false, false);
        return path.fromLastOccurrenceOf ("/", false, false);
    }
}

juce::String PackageFileName::fromContentDisposition (const juce::String& value)
{
    // "filename=" at the start of a parameter: after the start, a ";" or white space.
    int at = -1;

    for (int from = 0; (at = value.indexOfIgnoreCase (from, "filename=")) >= 0; from = at + 1)
        if (at == 0 || value[at - 1] == ';' || juce::CharacterFunctions::isWhitespace (value[at - 1]))
            break;

    if (at < 0)
        return {};

    auto name = value.substring (at + 9).upToFirstOccurrenceOf (";", false, false).trim();

    if (name.length() >= 2 && (name.startsWithChar ('"') || name.startsWithChar ('\''))
        && name.getLastCharacter() == name[0])
        name = name.substring (1, name.length() - 1);

    return name;
}

juce::String PackageFileName::packageExtension (const juce::String& name)
{
    return name.getLastCharacters (kindOf (name).length());
}

bool PackageFileName::isAcceptable (const juce::String& name)
{
    if (name.isEmpty() || name.getNumBytesAsUTF8() > maxNameBytes)
        return false;

    if (name.startsWithChar ('.') || name.startsWithChar ('~') || name.startsWithChar ('-'))
        return false;

    for (auto c : name)
        if (! isPlainCharacter (c))
            return false;

    const auto extension = packageExtension (name);
    return extension.isNotEmpty() && name.length() > extension.length();
}

juce::String PackageFileName::defaultName (const UpdateChecker::Version& version, const juce::String& extension)
{
    return "Lumavera-Sync-" + juce::String (version[0]) + "." + juce::String (version[1]) + "."
           + juce::String (version[2]) + "." + juce::String (version[3]) + extension;
}

juce::String PackageFileName::extensionForContentType (const juce::String& contentType)
{
    const auto type = contentType.upToFirstOccurrenceOf (";", false, false).trim().toLowerCase();

    if (type == "application/vnd.debian.binary-package")
        return ".deb";

    if (type == "application/zip")
        return ".zip";

    if (type == "application/x-gtar" || type == "application/x-compressed-tar" || type == "application/gzip")
        return ".tar.gz";

    if (type == "application/vnd.appimage")
        return ".AppImage";

    return {};
}

juce::String PackageFileName::defaultExtension (const juce::String& packageUrl, const juce::String& contentType)
{
    if (const auto segment = lastPathSegment (packageUrl); isAcceptable (segment))
        return kindOf (segment);

    if (const auto extension = extensionForContentType (contentType); extension.isNotEmpty())
        return extension;

    return ".zip";
}

juce::String PackageFileName::numbered (const juce::String& name, int n)
{
    const auto extension = packageExtension (name);
    return name.dropLastCharacters (extension.length()) + " (" + juce::String (n) + ")" + extension;
}

juce::String PackageFileName::choose (const juce::String& contentDisposition, const juce::String& contentType,
                                     const juce::String& packageUrl, const UpdateChecker::Version& version)
{
    const auto name = fromContentDisposition (contentDisposition);
    return isAcceptable (name) ? name : defaultName (version, defaultExtension (packageUrl, contentType));
}

} // namespace lumavera
