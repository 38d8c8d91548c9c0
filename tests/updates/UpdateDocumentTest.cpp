// What a version document may say and what the checker takes from it: the
// package and page addresses only when they are https.

#include "updates/UpdateDocument.h"

#include <gtest/gtest.h>

namespace lumavera
{
namespace
{

const juce::String base = "https://updates.example.invalid/api";

// Runs parse over whole documents. The version decides whether a document counts at all; the
// package and page addresses are then judged separately, so a refused one does not spoil the rest.
TEST (UpdateDocument, VersionInstallerAndPage)
{
    struct Case { const char* json; const char* version; const char* installer; const char* page; };
    const Case cases[] = {
        { R"({"version":"0.1.3"})", "0.1.3", "https://updates.example.invalid/api/download/linux", "" },
        { R"({"version":"0.1.3","installer":{"linux":"files/lumavera.deb"},"url":"https://example.invalid/get"})",
          "0.1.3", "https://updates.example.invalid/api/files/lumavera.deb", "https://example.invalid/get" },
        { R"({"version":"1","installer":{"linux":"HTTPS://cdn.example.invalid/a.deb"}})",
          "1", "https://cdn.example.invalid/a.deb", "" },
        { R"({"version":"1","installer":{"linux":"https://cdn.example.invalid/a.deb"}})",
          "1", "https://cdn.example.invalid/a.deb", "" },
        { R"({"version":"1","installer":{"linux":"http://cdn.example.invalid/a.deb"}})", "1", "", "" },
        { R"({"version":"1","installer":{"linux":"httpfiles/a.deb"}})", "1", "", "" },
        { R"({"version":"1","installer":{"linux":"ftp://cdn.example.invalid/a.deb"}})",
          "1", "https://updates.example.invalid/api/ftp://cdn.example.invalid/a.deb", "" },
        { R"({"version":"1","installer":{"linux":"files/a b.deb"}})", "1", "", "" },
        { R"({"version":"1","installer":{"linux":""}})", "1", "https://updates.example.invalid/api/download/linux", "" },
        { R"({"version":"1","installer":{"windows":"setup.exe"}})",
          "1", "https://updates.example.invalid/api/download/linux", "" },
        { R"({"version":"1","installer":{"linux":7}})", "1", "https://updates.example.invalid/api/download/linux", "" },
        { R"({"version":"1","installer":"a.deb"})", "1", "https://updates.example.invalid/api/download/linux", "" },
        { R"({"version":"1","url":"http://example.invalid/get"})",
          "1", "https://updates.example.invalid/api/download/linux", "" },
        { R"({"version":"1","url":"HTTPS://example.invalid/get"})",
          "1", "https://updates.example.invalid/api/download/linux", "https://example.invalid/get" },
        { R"({"version":"1","url":"javascript:alert-1"})",
          "1", "https://updates.example.invalid/api/download/linux", "" },
        { R"({"version":"1","url":"https://example.invalid/a\nb"})",
          "1", "https://updates.example.invalid/api/download/linux", "" },
        { R"({"version":"1","extra":{"ignored":true}})", "1", "https://updates.example.invalid/api/download/linux", "" },
        // Absent documents: nothing is taken from them.
        { R"({"installer":{"linux":"a.deb"},"url":"https://example.invalid/get"})", "", "", "" },
        { R"({"version":"","url":"https://example.invalid/get"})", "", "", "" },
        { R"({"version":2})", "", "", "" },
        { R"(["version","1"])", "", "", "" },
        { R"(<html>404</html>)", "", "", "" },
        { "", "", "", "" },
    };

    for (const auto& c : cases)
    {
        const auto document = UpdateDocument::parse (c.json, base);
        EXPECT_EQ (document.version, c.version) << c.json;
        // For documents without a usable version this is empty too: the default download/linux is
        // only filled in once the document counts. A numeric version such as 2 is not text and
        // makes the document absent.
        EXPECT_EQ (document.installerUrl, c.installer) << c.json;
        EXPECT_EQ (document.pageUrl, c.page) << c.json;
    }
}

// Both limits protect the parser from input that would exhaust the stack or memory, and a document
// beyond either looks the same to the caller as no document.
TEST (UpdateDocument, TooDeepOrTooLargeCountsAsAbsent)
{
    // Eight levels, the document's own object among them, still count.
    const juce::String eight = R"({"version":"0.2.0","x":[[[[[[["deep"]]]]]]]})";
    // The outer object is level one and the eight arrays inside it bring the depth to nine, one
    // more than allowed. The text above has seven arrays and stops at eight.
    const juce::String nine = R"({"version":"0.2.0","x":[[[[[[[["deep"]]]]]]]]})";
    // Brackets within a quoted text are not nesting, so the depth count has to follow where texts
    // begin and end.
    const juce::String bracketsInText = R"({"version":"0.2.0","x":"[[[[[[[[[[[[[[[[[[[["})";
    // Builds a valid document of exactly the given size. The head takes 26 characters and the tail
    // 2, so 65 536 needs 65 508 letters. As everything is ASCII, characters and bytes are the same
    // number.
    const auto padded = [] (size_t size)
    {
        const juce::String head = R"({"version":"0.2.0","pad":")", tail = R"("})";
        return head + juce::String::repeatedString ("x", (int) (size - (size_t) head.length() - (size_t) tail.length())) + tail;
    };

    struct Case { const char* what; juce::String json; bool counts; };
    // The two sizes around maxBytes show that the limit itself is still accepted. The 60 000
    // openings are under 64 KiB for arrays, so there it is the depth and not the size that must
    // refuse them.
    const Case cases[] = {
        { "eight levels", eight, true },
        { "nine levels", nine, false },
        { "brackets inside a text", bracketsInText, true },
        { "60 000 open arrays", juce::String::repeatedString ("[", 60000), false },
        { "60 000 nested objects", juce::String::repeatedString (R"({"a":)", 60000), false },
        { "64 KiB", padded (UpdateDocument::maxBytes), true },
        { "one byte more", padded (UpdateDocument::maxBytes + 1), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateDocument::parse (c.json, base).version, c.counts ? "0.2.0" : "") << c.what;
}

// Calls the address helpers directly, with service addresses that parse is not given above.
TEST (UpdateDocument, RelativeInstallerNeedsAnHttpsService)
{
    EXPECT_EQ (UpdateDocument::resolveInstallerUrl ("files/setup.deb", base),
               "https://updates.example.invalid/api/files/setup.deb");
    // An empty entry would mean the service's own download path, but under an http service that
    // path would be http too, so nothing is returned.
    EXPECT_EQ (UpdateDocument::resolveInstallerUrl ("", "http://updates.example.invalid"), "");
    // A full https address stands by itself, and the scheme of the service does not matter.
    EXPECT_EQ (UpdateDocument::resolveInstallerUrl ("https://cdn.example.invalid/a.deb", "http://updates.example.invalid"),
               "https://cdn.example.invalid/a.deb");
    // The scheme alone, with no host after it, is not an address.
    EXPECT_EQ (UpdateDocument::httpsOnly ("https://"), "");
    EXPECT_EQ (UpdateDocument::httpsOnly ("HtTpS://x.invalid"), "https://x.invalid");
}

} // namespace
} // namespace lumavera
