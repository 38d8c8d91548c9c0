#pragma once

#include "platform/StagedFile.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <functional>

namespace lumavera_test
{

/** Stands in for the plain write of a staged file: writes half the bytes,
    then fails, the way a full disk does. On its first call it notes the
    temporary's mode and path. */
struct HalfWayWriter
{
    int calls = 0;
    int modeWhileWriting = -1;
    juce::String stagedPath;

    std::function<bool (lumavera::StagedFile&, const void*, size_t)> writer()
    {
        return [this] (lumavera::StagedFile& staged, const void* data, size_t size)
        {
            if (calls++ == 0)
            {
                struct stat info {};
                if (::fstat (staged.descriptor(), &info) == 0)
                    modeWhileWriting = (int) (info.st_mode & 07777);
                stagedPath = juce::String (staged.path());
            }

            staged.write (data, size / 2);
            return false;
        };
    }
};

} // namespace lumavera_test
