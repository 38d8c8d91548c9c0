#pragma once

#include "bridge/BridgeConfig.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace lumavera
{

class CredentialProtection;
class StagedFile;

/** "bridge.json" in the user's "Lumavera Sync" settings folder; an empty
    File when there is no home folder (settings then count as missing). */
juce::File getBridgeSettingsFile();

/** The settings file exists and is a file, not a folder. Reads nothing. */
bool hasBridgeSettings (const juce::File& file);
bool hasBridgeSettings();

/** What one reading of the settings file found. */
struct BridgeSettings
{
    enum class Problem
    {
        none,       // read and parsed as a JSON object
        missing,    // no file (or a folder in its place)
        unreadable, // exists but cannot be opened
        notAnObject // broken JSON or another kind of JSON value
    };

    Problem problem = Problem::missing;
    BridgeConfig config;       // credentials in plain form
    bool autoConnect = true;   // absent key or no object: true
    bool hasChannelArray = false;
    int channelArraySize = 0;  // elements of "channelIds", when it is an array

    bool isComplete() const noexcept { return config.isComplete(); }
};

/** Reads the settings file afresh; protected credentials are opened with
    the given protection and read as empty when they do not open. A file
    over 64 KiB, or nested deeper than anything this program writes, is not
    parsed: it reads like broken JSON. */
BridgeSettings readBridgeSettings (const juce::File& file, const CredentialProtection& protection);

/** Everything the writer stores. */
struct BridgeSettingsToWrite
{
    juce::String bridgeIp;
    juce::String username;
    juce::String clientKey;
    juce::String entertainmentConfigId;
    juce::Array<int> channelIds;
    bool autoConnect = true;
    juce::String certificatePin; // written after the others when not empty
};

/** Puts the file's bytes into the staged file; false when it could not. */
using StagedBytesWriter = std::function<bool (StagedFile& file, const void* data, size_t size)>;

/** Writes the settings file: the keys in their fixed order as multi-line JSON
    with CR LF line ends, the two credentials protected, through a private
    temporary file in the same folder that then replaces the old one. The
    folder is created when needed. Fails (and leaves any old file as it was,
    and no temporary) when a credential cannot be protected or the file
    cannot be written; the error is then "Could not write " + the path.
    writeBytes stands in for the plain write (tests). */
juce::Result writeBridgeSettings (const juce::File& file, const BridgeSettingsToWrite& settings,
                                  const CredentialProtection& protection, const StagedBytesWriter& writeBytes = {});

} // namespace lumavera
