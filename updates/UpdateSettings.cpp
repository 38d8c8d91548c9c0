#include "updates/UpdateSettings.h"

#include <optional>

namespace lumavera
{

namespace
{
    juce::CriticalSection& overrideLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    std::optional<UpdateSettings>& activeOverride()
    {
        static std::optional<UpdateSettings> settings;
        return settings;
    }
}

UpdateSettings UpdateSettings::current()
{
    {
        const juce::ScopedLock sl (overrideLock());

        if (activeOverride())
            return *activeOverride();
    }

    return { juce::String (LUMAVERA_UPDATE_API_BASE_URL).trimCharactersAtEnd ("/"),
             LUMAVERA_DOWNLOAD_PAGE_URL,
             LUMAVERA_SUPPORT_PAGE_URL };
}

UpdateSettings::ScopedOverride::ScopedOverride (const UpdateSettings& replacement)
{
    const juce::ScopedLock sl (overrideLock());

    if (activeOverride())
    {
        previous = *activeOverride();
        hadPrevious = true;
    }

    activeOverride() = replacement;
}

UpdateSettings::ScopedOverride::~ScopedOverride()
{
    const juce::ScopedLock sl (overrideLock());

    if (hadPrevious)
        activeOverride() = previous;
    else
        activeOverride().reset();
}

} // namespace lumavera
