/*
 * Measures element depth in one pass over the raw bytes, without recursion or allocation, so it
 * can run on text of any depth before the parser does. The position i is shared with the two
 * helpers: startsWith() only looks at it, while skipPast() moves it.
 */
#include "plugin/StoredXml.h"

#include <cstring>

namespace lumavera
{

bool StoredXml::nestsWithin (const char* text, size_t length, int maxDepth) noexcept
{
    size_t i = 0;
    int depth = 0;

    auto startsWith = [&] (const char* marker) noexcept
    {
        const auto n = std::strlen (marker);
        // Since i never exceeds length, the subtraction cannot wrap, and the text needs no
        // terminating zero.
        return length - i >= n && std::memcmp (text + i, marker, n) == 0;
    };

    auto skipPast = [&] (const char* marker) noexcept
    {
        const auto n = std::strlen (marker);

        for (size_t j = i; j + n <= length; ++j)
        {
            if (std::memcmp (text + j, marker, n) == 0)
            {
                i = j + n;
                return;
            }
        }

        // An unterminated section swallows the rest of the text and so ends the scan.
        i = length;
    };

    while (i < length)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        // These also begin with '<' and must be ruled out before the depth is raised below.
        if (startsWith ("<!--"))           { skipPast ("-->"); continue; }
        if (startsWith ("<![CDATA["))      { skipPast ("]]>"); continue; }
        if (startsWith ("<?"))             { skipPast ("?>"); continue; }

        if (startsWith ("</"))
        {
            // The root closed: the parser reads no further.
            if (--depth <= 0)
                return true;

            skipPast (">");
            continue;
        }

        // Counted before the tag's end is known, so a self-closing element one level too deep is
        // refused as well. With a limit of 2, "<a><b><c/>" fails at c.
        if (++depth > maxDepth)
            return false;

        // The tag runs to the first '>' outside a quoted attribute value.
        char quote = 0;
        bool selfClosing = false;

        for (++i; i < length; ++i)
        {
            const char c = text[i];

            // Inside quotes only the same quote character ends the value, so the first '>' in <a
            // t="x>y"/> does not end the tag.
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                selfClosing = text[i - 1] == '/';
                ++i;
                break;
            }
        }

        if (selfClosing && --depth <= 0)
            return true;
    }

    // The text ended before the root closed, but no element went past the limit. Whether it is
    // well-formed is left to the parser.
    return true;
}

} // namespace lumavera
