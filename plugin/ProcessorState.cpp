/*
 * Saves and restores the processor's state tree and converts its text properties to and from the
 * band layout, channel map and palette. A restore checks the blob, replaces the tree, then parses
 * the three properties and publishes the results from the message thread. The setters publish a
 * typed value and store its text, so the next save includes it. The tree is reached under
 * stateLock throughout, because a host may save or restore on another thread while the message
 * thread edits.
 */
#include "plugin/LumaveraSyncProcessor.h"

#include "plugin/StateText.h"
#include "plugin/StoredXml.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace lumavera
{

namespace
{
    const juce::Identifier& bandConfigProperty()
    {
        // Built once on first use, so later lookups compare a pooled name instead of creating a
        // string each time.
        static const juce::Identifier id ("bandConfig");
        return id;
    }

    const juce::Identifier& channelMapProperty()
    {
        static const juce::Identifier id ("channelMap");
        return id;
    }

    const juce::Identifier& paletteProperty()
    {
        static const juce::Identifier id ("palette");
        return id;
    }

    /** A parameter value that is no finite float would pass NaN or infinity
        to the audio thread (and 1e40 cannot even be converted to a float);
        without it the parameter takes its default. */
    bool isFiniteFloat (double value) noexcept
    {
        // 1e40 is finite as a double, so the first test lets it through; the second rejects it
        // because the largest float is about 3.4e38.
        return std::isfinite (value) && std::abs (value) <= static_cast<double> (std::numeric_limits<float>::max());
    }

    // Removes only the value and keeps the PARAM child with its id.
    void dropNonFiniteParameterValues (juce::ValueTree& tree)
    {
        static const juce::Identifier paramType ("PARAM");
        static const juce::Identifier valueProperty ("value");

        // The loop copies each child, but a ValueTree is a shared handle, so the removal below
        // edits the caller's tree.
        for (auto child : tree)
        {
            // Values loaded from XML are strings, and the cast parses them. Text without a number
            // reads as 0 and therefore stays.
            if (child.hasType (paramType) && child.hasProperty (valueProperty)
                && ! isFiniteFloat (static_cast<double> (child.getProperty (valueProperty))))
                child.removeProperty (valueProperty, nullptr);
        }
    }
}

//==============================================================================
void LumaveraSyncProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;

    {
        // The lock covers only the deep copy. Building and writing the XML then works on private
        // data without holding up other threads.
        const juce::ScopedLock sl (stateLock);
        copy = parameters.copyState();
    }

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void LumaveraSyncProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The blob starts with an 8-byte header, these four bytes and a little-endian text length,
    // followed by the XML text.
    static constexpr uint8_t magic[] = { 0x56, 0x43, 0x32, 0x21 }; // "VC2!"

    // A blob of exactly 8 bytes is all header and has no text to restore.
    if (data == nullptr || sizeInBytes <= 8)
        return;

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (std::memcmp (bytes, magic, sizeof (magic)) != 0)
        return;

    // Read as signed, so a stored length above 0x7fffffff turns negative and is refused below.
    const auto length = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return;

    // The stored length may exceed what was handed over: a length of 500 in a 108-byte blob gives
    // 100, which keeps the scan below inside the data.
    const int available = juce::jmin (static_cast<int> (length), sizeInBytes - 8);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);

    // The text ends at the blob's zero byte, or earlier at a stray one.
    const int textLength = static_cast<int> (strnlen (text, static_cast<size_t> (available)));

    // These tests work on the raw bytes, so text that fails one never reaches the parser and the
    // current state stays.
    if (textLength == 0 || ! juce::CharPointer_UTF8::isValidString (text, textLength)
        || ! StoredXml::nestsWithin (text, static_cast<size_t> (textLength), StoredXml::maxDepth))
        return;

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, textLength));

    if (xml == nullptr || ! installState (*xml))
        return;

    applyDerivedStateOnMessageThread();
}

// Returns false with the tree untouched if the root has another type or yields no valid tree. On
// success parameters and text properties are replaced together, but the derived values are left to
// the caller.
bool LumaveraSyncProcessor::installState (juce::XmlElement& xml)
{
    // Even the type is read under the lock: a restore on another thread may
    // be replacing the tree object at this moment.
    const juce::ScopedLock sl (stateLock);
    const auto type = parameters.state.getType();

    if (! xml.getTagName().equalsIgnoreCase (type.toString()))
        return false;

    // A root written as "params" is taken as ours and stored with our type.
    xml.setTagName (type);

    auto tree = juce::ValueTree::fromXml (xml);

    if (! tree.isValid())
        return false;

    // Must come before replaceState, which passes the tree's values on to the live parameters.
    dropNonFiniteParameterValues (tree);
    parameters.replaceState (tree);
    return true;
}

void LumaveraSyncProcessor::applyDerivedStateOnMessageThread()
{
    // Does not create a message manager, which would otherwise come into being on whichever thread
    // the host restores from.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        applyDerivedState();
        return;
    }

    juce::WeakReference<LumaveraSyncProcessor> weak;

    {
        // The weak reference's shared master is created on first use; the lock
        // keeps two restoring threads from creating it at once.
        const juce::ScopedLock sl (stateLock);
        weak = this;
    }

    // The call may run after the processor is gone; the weak reference then yields null and
    // nothing happens.
    juce::MessageManager::callAsync ([weak]() mutable
    {
        if (auto* processor = weak.get())
            processor->applyDerivedState();
    });
}

// A missing band layout or channel map leaves the published one in use, whereas a missing palette
// publishes the default one.
void LumaveraSyncProcessor::applyDerivedState()
{
    juce::String bandText, mapText, paletteText;

    {
        // One lock for all three reads, so they come from the same tree even if another restore
        // follows. Parsing waits until the lock is released.
        const juce::ScopedLock sl (stateLock);
        bandText = parameters.state.getProperty (bandConfigProperty()).toString();
        mapText = parameters.state.getProperty (channelMapProperty()).toString();
        paletteText = parameters.state.getProperty (paletteProperty()).toString();
    }

    if (bandText.isNotEmpty())
    {
        // Kept beside the published copy because getChannelMap and runAutoGate take the band count
        // from it.
        bandConfigMessage = StateText::parseBandConfig (bandText);
        bandConfigs.publish (bandConfigMessage);
    }

    if (lightSource == nullptr)
        return;

    if (mapText.isNotEmpty())
        lightSource->channelMaps.publish (StateText::parseChannelMap (mapText));

    lightSource->palettes.publish (paletteText.isNotEmpty() ? StateText::parsePalette (paletteText) : Palette {});
}

//==============================================================================
juce::String LumaveraSyncProcessor::readStateText (const juce::Identifier& property) const
{
    const juce::ScopedLock sl (stateLock);
    return parameters.state.getProperty (property).toString();
}

void LumaveraSyncProcessor::writeStateText (const juce::Identifier& property, const juce::String& text)
{
    const juce::ScopedLock sl (stateLock);
    parameters.state.setProperty (property, text, nullptr);
}

// Shrinking the layout can leave a stored routing pointing at bands that no longer exist, so the
// routing is adjusted after the layout is stored.
void LumaveraSyncProcessor::setBandConfig (const BandConfig& config)
{
    bandConfigMessage = config;
    bandConfigs.publish (bandConfigMessage);
    writeStateText (bandConfigProperty(), StateText::formatBandConfig (config));

    bool hasRouting = false;
    juce::String mapText;

    {
        const juce::ScopedLock sl (stateLock);
        hasRouting = parameters.state.hasProperty (channelMapProperty());
        mapText = parameters.state.getProperty (channelMapProperty()).toString();
    }

    // Without a stored routing the spread routing follows the band count.
    if (! hasRouting)
        return;

    auto map = StateText::parseChannelMap (mapText);
    const int lastBand = clampedBandCount (config.count) - 1;
    bool changed = false;

    for (int i = 0; i < clampedLightCount (map.count); ++i)
    {
        // With a clamped count of 4, lastBand is 3: a light on band 7 moves to 3 and one on band 2
        // stays. Raising the count later does not move it back.
        if (map.bandOfLight[i] > lastBand)
        {
            map.bandOfLight[i] = static_cast<int8_t> (lastBand);
            changed = true;
        }
    }

    if (changed)
        setChannelMap (map);
}

ChannelMap LumaveraSyncProcessor::getChannelMap() const
{
    const auto text = readStateText (channelMapProperty());

    if (text.isNotEmpty())
        return StateText::parseChannelMap (text);

    // Computed on each call and not stored, so it keeps following the channel and band counts.
    return makeSpreadChannelMap (getChannelCount(), clampedBandCount (bandConfigMessage.count));
}

// Without a light source the map is still stored and returned by getChannelMap.
void LumaveraSyncProcessor::setChannelMap (const ChannelMap& map)
{
    if (lightSource != nullptr)
        lightSource->channelMaps.publish (map);

    writeStateText (channelMapProperty(), StateText::formatChannelMap (map));
}

Palette LumaveraSyncProcessor::getPalette() const
{
    const auto text = readStateText (paletteProperty());
    return text.isNotEmpty() ? StateText::parsePalette (text) : Palette {};
}

void LumaveraSyncProcessor::setPalette (const Palette& palette)
{
    if (lightSource != nullptr)
        lightSource->palettes.publish (palette);

    writeStateText (paletteProperty(), StateText::formatPalette (palette));
}

} // namespace lumavera
