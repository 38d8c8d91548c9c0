#pragma once

#include <juce_core/juce_core.h>

namespace lumavera
{

/** The per-user configuration home: $XDG_CONFIG_HOME when it is set to an
    absolute path, else ".config" in the home folder. An empty File when no
    home folder can be found; callers then treat their settings as missing.
    Nothing is created here. */
juce::File getUserConfigHome();

/** The per-user folder "Lumavera Sync" inside the configuration home, shared
    by both deliverables (bridge settings, presets, credential key). Empty
    when there is no home folder. Never created here: readers must not create
    it, writers create it themselves with createUserSettingsFolder. */
juce::File getUserSettingsFolder();

/** Writers only: creates the settings folder (and its parents), readable by
    the user alone when it is new. False when there is no home folder or the
    folder cannot be made. */
bool createUserSettingsFolder();

/** Writers only: makes a folder for a file they are about to write; the user
    settings folder itself is made private as above, any other folder as the
    file system makes it. True when the folder exists afterwards. */
bool createFolderForWriting (const juce::File& folder);

} // namespace lumavera
