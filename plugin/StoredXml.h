#pragma once

#include <cstddef>

namespace lumavera
{

/** The guard in front of the XML parser for stored state and presets: the
    framework's parser recurses once per level, so a deeply nested text from a
    damaged project or preset would overflow the stack. */
struct StoredXml
{
    /** Stored XML is parsed only when its elements nest at most this deep;
        our state nests 2 deep. */
    static constexpr int maxDepth = 32;

    /** Whether UTF-8 XML text nests its elements no deeper than maxDepth,
        counted the way the framework's parser reads it (comments, processing
        instructions and CDATA skipped, quoted attribute values ignored).
        Never undercounts. */
    static bool nestsWithin (const char* text, size_t length, int maxDepth) noexcept;
};

} // namespace lumavera
