// The name a package is saved under: the server's name only when it is a
// plain name of a package kind we know, otherwise a name of our own.

#include "updates/PackageFileName.h"

#include <gtest/gtest.h>

namespace lumavera
{
namespace
{

// Covers the reading of the header alone. A path such as ../../etc/cron.d/x.deb comes back
// unchanged here, because fromContentDisposition only extracts text; refusing unfit names is left
// to choose, which the next test covers.
TEST (PackageFileName, NameFromContentDisposition)
{
    struct Case { const char* header; const char* name; };
    // The rows fix the parsing rules. The parameter name matches in any case but only as a whole,
    // so myfilename and filename* are both passed over. Quotes of either kind are removed, and an
    // unquoted value ends at the semicolon and is trimmed, so " spaced.deb " gives "spaced.deb". A
    // single quote mark with no partner is kept as a one-character name. An empty result means the
    // header offered no name.
    const Case cases[] = {
        { R"(attachment; filename="Setup 1.deb"; size=5)", "Setup 1.deb" },
        { "attachment; filename=lumavera.deb", "lumavera.deb" },
        { "attachment;filename=lumavera.deb", "lumavera.deb" },
        { "attachment; FileName='lumavera.zip'", "lumavera.zip" },
        { "attachment; filename= spaced.deb ; size=9", "spaced.deb" },
        { R"(attachment; filename="../../etc/cron.d/x.deb")", "../../etc/cron.d/x.deb" },
        { R"(attachment; filename*=UTF-8''other.deb; filename="plain.deb")", "plain.deb" },
        { "attachment; filename*=UTF-8''other.deb", "" },
        { "attachment; myfilename=x.deb", "" },
        { R"(attachment; filename="")", "" },
        { R"(attachment; filename=")", "\"" },
        { "inline", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PackageFileName::fromContentDisposition (c.header), c.name) << c.header;
}

// Runs choose over names a server might send. A name is kept exactly as sent, capitals and spaces
// included, or dropped entirely for the fallback; it is never repaired into something similar.
TEST (PackageFileName, OnlyPlainPackageNamesAreKept)
{
    const UpdateChecker::Version version { 0, 2, 1, 0 };
    const juce::String fallback = "Lumavera-Sync-0.2.1.0.zip";
    // 96 letters and the 4 characters of ".deb" make 100 bytes, the longest name accepted. One
    // more letter in front makes 101 and brings the fallback.
    const auto longest = juce::String::repeatedString ("a", 96) + ".deb";

    struct Case { juce::String header; juce::String name; };
    // The kind is judged by the end of the name, so x.deb.sh is refused although it contains .deb,
    // and .tar or .gz alone is not enough: only the pair .tar.gz counts. A bare .deb has nothing
    // before its extension. In a;b.deb the unquoted value already stops at the semicolon, which
    // leaves "a" with no package extension.
    const Case cases[] = {
        { R"(attachment; filename="Lumavera Sync 0.2.1.deb"; size=5)", "Lumavera Sync 0.2.1.deb" },
        { "attachment; filename=lumavera-sync_0.2.1+1(amd64).tar.gz", "lumavera-sync_0.2.1+1(amd64).tar.gz" },
        { "attachment; filename=Lumavera_Sync-x86_64.AppImage", "Lumavera_Sync-x86_64.AppImage" },
        { "attachment; filename=LUMAVERA.ZIP", "LUMAVERA.ZIP" },
        { "attachment; filename=" + longest, longest },
        { "attachment; filename=a" + longest, fallback },  // 101 bytes
        { "attachment; filename=dir/x.deb", fallback },
        { R"(attachment; filename="..\x.deb")", fallback },
        { "attachment; filename=.hidden.deb", fallback },
        { "attachment; filename=~x.deb", fallback },
        { "attachment; filename=-rf.deb", fallback },
        { "attachment; filename=.deb", fallback },
        { "attachment; filename=x.exe", fallback },
        { "attachment; filename=x.deb.sh", fallback },
        { "attachment; filename=x.tar", fallback },
        { "attachment; filename=x.gz", fallback },
        { "attachment; filename=x.desktop", fallback },
        { "attachment; filename=$(id).deb", fallback },
        { "attachment; filename=x`id`.deb", fallback },
        { "attachment; filename=a%2fb.deb", fallback },
        { "attachment; filename=a;b.deb", fallback },
        { "attachment; filename=\"a\tb.deb\"", fallback },
        { juce::String::fromUTF8 ("attachment; filename=Lumavéra.deb"), fallback },
        { "attachment", fallback },
        { "", fallback },
    };

    for (const auto& c : cases)
    {
        // The content type and address are empty, so nothing hints at a kind and the fallback has
        // to end in the default .zip.
        const auto chosen = PackageFileName::choose (c.header, {}, {}, version);
        EXPECT_EQ (chosen, c.name) << c.header;
        // Our own fallback must pass the same test as a server's name, so a change to the accepted
        // characters or length cannot quietly rule out the default name.
        EXPECT_TRUE (PackageFileName::isAcceptable (chosen)) << c.header;
    }
}

// Covers the names made here rather than received: the default name built from a version, and the
// numbered variants of an existing name.
TEST (PackageFileName, DefaultAndNumberedNames)
{
    EXPECT_EQ (PackageFileName::defaultName ({ 0, 1, 3, 0 }, ".zip"), "Lumavera-Sync-0.1.3.0.zip");
    // An empty version text parses to four zeros, so the name is still complete.
    EXPECT_EQ (PackageFileName::defaultName (UpdateChecker::parseVersion (""), ".deb"), "Lumavera-Sync-0.0.0.0.deb");
    // The version is passed as numbers, so "-beta" is lost in parsing and cannot reach the file
    // name.
    EXPECT_EQ (PackageFileName::defaultName (UpdateChecker::parseVersion ("2.0-beta"), ".AppImage"),
               "Lumavera-Sync-2.0.0.0.AppImage");

    struct Case { const char* name; int n; const char* numbered; };
    const Case cases[] = {
        { "a.deb", 2, "a (2).deb" },
        { "Lumavera Sync.tar.gz", 3, "Lumavera Sync (3).tar.gz" },
        { "x.AppImage", 12, "x (12).AppImage" },
        { "Lumavera-Sync-0.1.3.0.zip", 2, "Lumavera-Sync-0.1.3.0 (2).zip" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (PackageFileName::numbered (c.name, c.n), c.numbered) << c.name;
        // Numbering must leave the package kind as it was, otherwise a second copy would be
        // treated as another kind of file.
        EXPECT_EQ (PackageFileName::packageExtension (PackageFileName::numbered (c.name, c.n)),
                   PackageFileName::packageExtension (c.name));
    }
}

// Three sources are tried in order, and each is used only when the one before gives no known kind.
// The result is a fixed spelling, so TAR.GZ becomes .tar.gz and .appimage becomes .AppImage.
TEST (PackageFileName, KindFromTheAddressThenTheContentTypeThenZip)
{
    struct Case { const char* url; const char* contentType; const char* extension; };
    // The query and fragment are cut off before the last segment is taken, so ?sig=x.deb and
    // #download.deb have no say. The segment is not percent-decoded into a usable name: a%20b.deb
    // fails on its percent sign. A closing slash, as in x.deb/, leaves an empty last segment.
    const Case cases[] = {
        // The address's last path segment, when it is an acceptable name.
        { "https://cdn.example.invalid/files/lumavera-sync_0.2.0_amd64.deb", "application/zip", ".deb" },
        { "https://cdn.example.invalid/a/Lumavera.TAR.GZ?sig=x.deb", "", ".tar.gz" },
        { "https://cdn.example.invalid/Lumavera-x86_64.appimage", "", ".AppImage" },
        { "https://cdn.example.invalid/get/Lumavera.zip#download.deb", "", ".zip" },
        // Otherwise the content type (parameters and case aside).
        { "https://updates.example.invalid/download/linux", "application/vnd.debian.binary-package", ".deb" },
        { "https://updates.example.invalid/download/linux", "Application/Zip; charset=binary", ".zip" },
        { "https://updates.example.invalid/download/linux", "application/x-gtar", ".tar.gz" },
        { "https://updates.example.invalid/download/linux", "application/x-compressed-tar", ".tar.gz" },
        { "https://updates.example.invalid/download/linux", "application/gzip", ".tar.gz" },
        { "https://updates.example.invalid/download/linux", "application/vnd.appimage", ".AppImage" },
        { "https://updates.example.invalid/files/.hidden.deb", "application/gzip", ".tar.gz" },
        { "https://updates.example.invalid/files/a%20b.deb", "application/vnd.appimage", ".AppImage" },
        { "https://updates.example.invalid/files/run.sh", "application/x-gtar", ".tar.gz" },
        { "https://updates.example.invalid/files/x.deb/", "application/vnd.debian.binary-package", ".deb" },
        { "https://lumavera.zip", "application/x-gtar", ".tar.gz" },              // a host, no path
        { "https://updates.example.invalid/get?file=x.deb", "application/gzip", ".tar.gz" },
        // Else the default kind.
        { "https://updates.example.invalid/download/linux", "application/octet-stream", ".zip" },
        { "https://updates.example.invalid/download/linux", "application/json", ".zip" },
        { "https://updates.example.invalid/download/linux", "application/vnd.debian.binary-package-x", ".zip" },
        { "https://updates.example.invalid/download/linux", "", ".zip" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PackageFileName::defaultExtension (c.url, c.contentType), c.extension) << c.url << " " << c.contentType;

    // The server's own name still comes first.
    EXPECT_EQ (PackageFileName::choose ("attachment; filename=Lumavera.AppImage", "application/zip",
                                        "https://cdn.example.invalid/a.deb", { 0, 2, 0, 0 }),
               "Lumavera.AppImage");
    // With the header's name refused, its .AppImage is dropped along with it. The kind then comes
    // from a.deb in the address, which outranks the zip content type, and the result is our own
    // name with .deb.
    EXPECT_EQ (PackageFileName::choose ("attachment; filename=../x.AppImage", "application/zip",
                                        "https://cdn.example.invalid/a.deb", { 0, 2, 0, 0 }),
               "Lumavera-Sync-0.2.0.0.deb");
}

} // namespace
} // namespace lumavera
