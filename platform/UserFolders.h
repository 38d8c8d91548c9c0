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

/** The home folder: $HOME when it is an absolute path, else the password
    database's entry. Empty when neither gives one. */
juce::File getUserHomeFolder();

/** Where the user's downloads go, for a file we are about to create there:
    XDG_DOWNLOAD_DIR of "user-dirs.dirs" in the configuration home when it is
    a folder, else "Downloads" in the home folder when that is one, else the
    desktop found the same way (XDG_DESKTOP_DIR, else "Desktop"). Empty when
    none of them is a folder; `firstTried`, when given, then names the first
    place looked at (empty too without a home folder). Nothing is created. */
juce::File getUserDownloadFolder (juce::File* firstTried = nullptr);

/** The folder named by `key` (for example "XDG_DOWNLOAD_DIR") in the text of
    a "user-dirs.dirs" file, with a leading $HOME replaced by `home`. Empty
    when the key is missing, its value is neither absolute nor under $HOME,
    or it names the home folder itself (the file's way of switching a folder
    off). The last line for the key counts. */
juce::String parseUserDirsEntry (const juce::String& text, const juce::String& key, const juce::String& home);

} // namespace lumavera
