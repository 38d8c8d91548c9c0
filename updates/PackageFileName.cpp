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
    for (const auto* extension : packageExtensions)
        if (name.endsWithIgnoreCase (extension))
            return name.substring (name.length() - juce::String (extension).length());

    return {};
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

juce::String PackageFileName::defaultName (const UpdateChecker::Version& version)
{
    return "Lumavera-Sync-" + juce::String (version[0]) + "." + juce::String (version[1]) + "."
           + juce::String (version[2]) + "." + juce::String (version[3]) + ".zip";
}

juce::String PackageFileName::numbered (const juce::String& name, int n)
{
    const auto extension = packageExtension (name);
    return name.dropLastCharacters (extension.length()) + " (" + juce::String (n) + ")" + extension;
}

juce::String PackageFileName::choose (const juce::String& contentDisposition, const UpdateChecker::Version& version)
{
    const auto name = fromContentDisposition (contentDisposition);
    return isAcceptable (name) ? name : defaultName (version);
}

} // namespace lumavera
