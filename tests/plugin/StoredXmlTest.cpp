/*
 * Runs a table of XML texts through the nesting check, each with a depth limit and the expected
 * answer. The texts cover the limit itself, marks that only look like closing tags, and input that
 * ends early or is empty.
 */
#include "plugin/StoredXml.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace lumavera
{

TEST (StoredXml, NestingIsCountedAsTheParserReadsIt)
{
    // PARAMS is itself level one, hence depth - 1 inner elements: nested (3) holds two <a> inside
    // PARAMS. The limit is inclusive, so 32 levels pass a limit of 32 and 33 don't.
    const auto nested = [] (int depth)
    {
        return "<PARAMS>" + juce::String::repeatedString ("<a>", depth - 1)
             + juce::String::repeatedString ("</a>", depth - 1) + "</PARAMS>";
    };

    struct Case { juce::String text; int maxDepth; bool within; };
    const Case cases[] = {
        { "<?xml version=\"1.0\"?><PARAMS a=\"1\"><PARAM id=\"x\" value=\"0.5\"/></PARAMS>", 2, true },
        { "<PARAMS><PARAM><x/></PARAM></PARAMS>", 2, false },
        { nested (32), 32, true },
        { nested (33), 32, false },
        { nested (100000), 32, false },
        // Closing marks inside comments, CDATA and attribute values close nothing.
        { "<a><!-- </a></a> --><b/></a>", 2, true },
        { "<a><!-- </a></a> --><b><c/></b></a>", 2, false },
        { "<a><![CDATA[</a></a>]]><b><c></c></b></a>", 2, false },
        { "<a x=\"/></a>\" y='</a>'><b><c></c></b></a>", 2, false },
        { "<a x=\"/></a>\"><b/></a>", 2, true },
        // What follows the closed root is never read.
        { "<a></a><b><c><d></d></c></b>", 1, true },
        { "", 1, true },
    };

    // The length is in UTF-8 bytes, matching the raw pointer. Failure output is cut to 80
    // characters because the deepest text runs to about 700,000.
    for (const auto& c : cases)
        EXPECT_EQ (StoredXml::nestsWithin (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8(), c.maxDepth), c.within)
            << c.text.substring (0, 80);
}

} // namespace lumavera
