/*
 * Applies factory looks and user presets, and keeps the presets as XML files. A factory look is
 * set parameter by parameter through the host after a reset, while a user preset is installed as a
 * whole state through SavedState. Saving, loading and deleting all turn a name into a file with
 * getUserPresetFile, and listing applies the same name check, so they agree on which names exist.
 * Saving copies the state to XML and hands the text to StagedFile; loading checks the text's
 * nesting, parses it, installs it and then refreshes what depends on it.
 */
#include "plugin/LookLibrary.h"

#include "plugin/SavedState.h"
#include "plugin/StoredXml.h"
#include "platform/StagedFile.h"
#include "platform/UserFolders.h"

#include <cmath>

namespace lumavera
{

LookLibrary::LookLibrary (juce::AudioProcessorValueTreeState& parametersToUse, SavedState& stateToUse)
    : parameters (parametersToUse), state (stateToUse)
{
}

const std::vector<LookLibrary::FactoryLook>& LookLibrary::getFactoryLooks()
{
    // Order matters: applyShowcaseIfUntouched applies index 0. A look lists only what differs from
    // the reset, so "Chill" sets five parameters and leaves the other 31 of getLookParameterIds at
    // their defaults.
    static const std::vector<FactoryLook> looks {
        { "Showcase", { { "brightnessFloor", 0.08f }, { "punch", 0.6f }, { "aggressiveness", 0.6f },
                        { "dynamics", 0.8f }, { "optAutoStrobe", 1.0f }, { "strobeThreshold", 0.8f },
                        { "bandGain0", 1.2f }, { "bandGain1", 1.15f }, { "optAutoGate", 1.0f } } },
        { "Club", { { "punch", 0.6f }, { "aggressiveness", 0.6f }, { "dynamics", 0.8f },
                    { "optAutoStrobe", 1.0f }, { "strobeThreshold", 0.8f },
                    { "bandGain0", 1.2f }, { "bandGain1", 1.15f } } },
        { "Techno", { { "punch", 0.8f }, { "aggressiveness", 0.8f }, { "dynamics", 0.6f },
                      { "optAutoStrobe", 1.0f }, { "strobeThreshold", 0.7f }, { "optRoamCalm", 0.0f },
                      { "optHueBreath", 0.0f }, { "effectMode", 1.0f }, { "bandEffect0", 1.0f } } },
        { "Chill", { { "brightnessFloor", 0.15f }, { "punch", 0.3f }, { "aggressiveness", 0.3f },
                     { "dynamics", 0.4f }, { "optDropFlash", 0.0f } } },
        { "Cinematic", { { "brightnessFloor", 0.08f }, { "punch", 0.4f }, { "aggressiveness", 0.4f },
                         { "dynamics", 1.0f }, { "optColorRotate", 1.0f } } },
        { "Live Band", { { "brightnessFloor", 0.1f }, { "punch", 0.5f }, { "aggressiveness", 0.5f },
                         { "dynamics", 0.7f }, { "optRoamCalm", 0.0f } } },
    };

    return looks;
}

juce::StringArray LookLibrary::getFactoryLookNames()
{
    juce::StringArray names;

    for (const auto& look : getFactoryLooks())
        names.add (look.name);

    return names;
}

const juce::StringArray& LookLibrary::getLookParameterIds()
{
    static const juce::StringArray ids = []
    {
        // These 12 ids and a gain and an effect for each of 12 bands make 12 + 2 * 12 = 36.
        juce::StringArray list { "brightnessFloor", "punch", "aggressiveness", "dynamics",
                                 "strobeThreshold", "strobePattern", "effectMode", "optColorRotate",
                                 "optDropFlash", "optAutoStrobe", "optRoamCalm", "optHueBreath" };

        for (int i = 0; i < 12; ++i)
        {
            list.add ("bandGain" + juce::String (i));
            list.add ("bandEffect" + juce::String (i));
        }

        return list;
    }();

    return ids;
}

//==============================================================================
juce::File LookLibrary::getPresetsFolder()
{
    const auto folder = getUserSettingsFolder();
    // An empty folder is passed on as empty, so callers can test for it instead of getting a path
    // built on nothing.
    return folder == juce::File() ? juce::File() : folder.getChildFile ("presets");
}

// The name is only judged, never altered: " Club" passes with its space. Length is counted in
// UTF-8 bytes, at most 237, so names with accented letters reach the limit with fewer characters.
juce::Result LookLibrary::checkPresetName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return juce::Result::fail ("Enter a name for the preset.");

    if (name.containsAnyOf ("/\\"))
        return juce::Result::fail ("A preset name cannot contain / or \\.");

    // A dot file would be hidden, and getUserPresetNames skips hidden files, so such a preset
    // could be saved but not listed.
    if (name.startsWithChar ('.'))
        return juce::Result::fail ("A preset name cannot start with a dot.");

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return juce::Result::fail ("A preset name cannot contain control characters.");

    // File names hold at most 255 bytes, and the save goes through a hidden
    // temporary file: ".", the name, ".xml.", six random characters and ".tmp".
    // The limit stays where presets saved before put it.
    if (name.getNumBytesAsUTF8() > 255 - 18)
        return juce::Result::fail ("That preset name is too long.");

    return juce::Result::ok();
}

// The file argument is assigned only on success; after a failure it still holds what the caller
// passed in.
juce::Result LookLibrary::getUserPresetFile (const juce::String& name, juce::File& file)
{
    const auto check = checkPresetName (name);

    if (check.failed())
        return check;

    const auto folder = getPresetsFolder();

    if (folder == juce::File())
        return juce::Result::fail ("No home folder for presets.");

    // Joined by hand: getChildFile would read a leading "~" as a home folder.
    const juce::File candidate (folder.getFullPathName() + "/" + name + ".xml");

    // Whatever the name check let through, the file must sit in the folder itself.
    if (candidate.getParentDirectory() != folder || ! candidate.isAChildOf (folder))
        return juce::Result::fail ("A preset name cannot contain a path.");

    file = candidate;
    return juce::Result::ok();
}

juce::StringArray LookLibrary::getUserPresetNames()
{
    juce::StringArray names;
    const auto folder = getPresetsFolder();

    if (folder == juce::File() || ! folder.isDirectory())
        return names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*"))
    {
        // Exactly ".xml": the loader looks for that name, and the file systems are case-sensitive.
        if (file.getFileExtension() != ".xml")
            continue;

        // Only the last extension goes: "Club.v2.xml" is listed as "Club.v2", and
        // getUserPresetFile turns that back into the same file.
        const auto name = file.getFileNameWithoutExtension();

        // A file put there by other means may have a name that loading would refuse, so it is left
        // out of the list.
        if (checkPresetName (name).wasOk())
            names.add (name);
    }

    names.sort (true);
    return names;
}

juce::Result LookLibrary::deleteUserPreset (const juce::String& name)
{
    juce::File file;
    const auto found = getUserPresetFile (name, file);

    if (found.failed())
        return found;

    // The existence test makes a missing preset a success; only a file that is there and cannot be
    // removed is an error.
    if (file.existsAsFile() && ! file.deleteFile())
        return juce::Result::fail ("Could not delete " + file.getFullPathName());

    return juce::Result::ok();
}

//==============================================================================
void LookLibrary::setLookParameter (const juce::String& id, const float* plainValue)
{
    // An id the processor does not have is skipped without an error, so the rest of a look still
    // applies.
    auto* parameter = parameters.getParameter (id);

    if (parameter == nullptr)
        return;

    // A null plainValue asks for the default, which JUCE already gives in the 0 to 1 range. A
    // plain value has to be converted through the parameter's own range first.
    const float normalised = plainValue != nullptr ? parameter->convertTo0to1 (*plainValue)
                                                   : parameter->getDefaultValue();

    // The host must see the change between a begin and an end of gesture to record it as one
    // complete edit.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    parameter->endChangeGesture();
}

void LookLibrary::resetLookParameters()
{
    for (const auto& id : getLookParameterIds())
        setLookParameter (id, nullptr);
}

void LookLibrary::applyFactoryLook (int index)
{
    const auto& looks = getFactoryLooks();

    if (index < 0 || index >= static_cast<int> (looks.size()))
        return;

    // The reset has to come first, as it would otherwise overwrite the values the look has just
    // set.
    resetLookParameters();

    for (const auto& [id, value] : looks[static_cast<size_t> (index)].settings)
        setLookParameter (id, &value);
}

bool LookLibrary::applyShowcaseIfUntouched()
{
    static const juce::Identifier mark ("showcaseApplied");

    {
        // The check and the mark happen under one hold of the lock, so two calls cannot both find
        // the state unmarked. The block ends before the look is applied, so the host is notified
        // without this hold.
        const juce::ScopedLock sl (state.getLock());

        if (parameters.state.hasProperty (mark))
            return false;

        // Values are compared in the 0 to 1 range, with 0.0001 allowed for float rounding. A
        // parameter further from its default ends the call without setting the mark.
        for (const auto& id : getLookParameterIds())
            if (auto* parameter = parameters.getParameter (id))
                if (std::abs (parameter->getValue() - parameter->getDefaultValue()) > 0.0001f)
                    return false;

        parameters.state.setProperty (mark, true, nullptr);
    }

    applyFactoryLook (0);
    return true;
}

juce::Result LookLibrary::saveUserPreset (const juce::String& name)
{
    juce::File file;
    // The name is settled before the state is copied or a folder made, so a refused name leaves
    // nothing on disk.
    const auto found = getUserPresetFile (name, file);

    if (found.failed())
        return found;

    // The settings folder is private; the presets folder inside it is made by the write.
    const auto xml = state.copyState().createXml();

    if (! createUserSettingsFolder() || xml == nullptr)
        return juce::Result::fail ("Could not write " + file.getFullPathName());

    return writePresetFile (file, *xml);
}

juce::Result LookLibrary::writePresetFile (const juce::File& file, const juce::XmlElement& xml,
                                           const std::function<bool (StagedFile&, const void*, size_t)>& writeBytes)
{
    // The text has to live until writeReplacing returns, because the writer below captures it by
    // reference and passes on a pointer into it.
    const auto text = xml.toString();

    // Hidden while written, so the list never shows a half-written preset,
    // and an existing one is replaced only by a complete document.
    return StagedFile::writeReplacing (file, [&] (StagedFile& staged)
    {
        const auto* data = text.toRawUTF8();
        // The count leaves out the terminating null, so none ends up in the file.
        const auto size = text.getNumBytesAsUTF8();
        return writeBytes ? writeBytes (staged, data, size) : staged.write (data, size);
    });
}

bool LookLibrary::loadUserPreset (const juce::String& name)
{
    juce::File file;

    if (getUserPresetFile (name, file).failed() || ! file.existsAsFile())
        return false;

    const auto text = file.loadFileAsString();

    // Nesting is measured on the raw text before parsing, because JUCE's XML parser calls itself
    // for each level and a very deep document could exhaust the stack.
    if (! StoredXml::nestsWithin (text.toRawUTF8(), text.getNumBytesAsUTF8(), StoredXml::maxDepth))
        return false;

    auto xml = juce::parseXML (text);

    if (xml == nullptr || ! state.installState (*xml))
        return false;

    // Runs only once installState has accepted the document, since the derived parts are refreshed
    // from the state just installed.
    state.applyDerivedState();
    return true;
}

} // namespace lumavera
