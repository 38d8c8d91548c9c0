#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The standalone program's scene keys: N normal, B toggles blackout, S
    toggles strobe, in either case. */
struct SceneKeys
{
    static constexpr int normal = 0;
    static constexpr int blackout = 1;
    static constexpr int strobe = 2;

    /** The scene a key leads to from the current one, or -1 for a key that
        is not a scene key. */
    static int sceneForKey (juce::juce_wchar character, int currentScene) noexcept
    {
        switch (juce::CharacterFunctions::toLowerCase (character))
        {
            case 'n': return normal;
            case 'b': return currentScene != blackout ? blackout : normal;
            case 's': return currentScene != strobe ? strobe : normal;
            default:  return -1;
        }
    }
};

} // namespace lumavera
