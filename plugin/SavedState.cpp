#include "plugin/SavedState.h"

#include "engine/LightSource.h"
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
        return std::isfinite (value) && std::abs (value) <= static_cast<double> (std::numeric_limits<float>::max());
    }

    void dropNonFiniteParameterValues (juce::ValueTree& tree)
    {
        static const juce::Identifier paramType ("PARAM");
        static const juce::Identifier valueProperty ("value");

        for (auto child : tree)
        {
            if (child.hasType (paramType) && child.hasProperty (valueProperty)
                && ! isFiniteFloat (static_cast<double> (child.getProperty (valueProperty))))
                child.removeProperty (valueProperty, nullptr);
        }
    }
}

SavedState::SavedState (juce::AudioProcessorValueTreeState& parametersToUse, LightSource* source, Targets targetsToUse)
    : parameters (parametersToUse),
      lightSource (source),
      targets (std::move (targetsToUse)),
      bandConfig (makeDefaultBandConfig()),
      channelMap (makeDefaultChannelMap())
{
}

SavedState::~SavedState()
{
    cancelPostedWork();
}

void SavedState::cancelPostedWork() noexcept
{
    masterReference.clear();
}

//==============================================================================
juce::ValueTree SavedState::copyState()
{
    const juce::ScopedLock sl (lock);
    return parameters.copyState();
}

void SavedState::getStateInformation (juce::MemoryBlock& destData)
{
    const auto copy = copyState();

    if (auto xml = copy.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void SavedState::setStateInformation (const void* data, int sizeInBytes)
{
    static constexpr uint8_t magic[] = { 0x56, 0x43, 0x32, 0x21 }; // "VC2!"

    if (data == nullptr || sizeInBytes <= 8)
        return;

    const auto* bytes = static_cast<const uint8_t*> (data);

    if (std::memcmp (bytes, magic, sizeof (magic)) != 0)
        return;

    const auto length = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return;

    const int available = juce::jmin (static_cast<int> (length), sizeInBytes - 8);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);

    // The text ends at the blob's zero byte, or earlier at a stray one.
    const int textLength = static_cast<int> (strnlen (text, static_cast<size_t> (available)));

    if (textLength == 0 || ! juce::CharPointer_UTF8::isValidString (text, textLength)
        || ! StoredXml::nestsWithin (text, static_cast<size_t> (textLength), StoredXml::maxDepth))
        return;

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, textLength));

    if (xml == nullptr || ! installState (*xml))
        return;

    applyDerivedStateOnMessageThread();
}

bool SavedState::installState (juce::XmlElement& xml)
{
    // Even the type is read under the lock: a restore on another thread may
    // be replacing the tree object at this moment.
    const juce::ScopedLock sl (lock);
    const auto type = parameters.state.getType();

    if (! xml.getTagName().equalsIgnoreCase (type.toString()))
        return false;

    // A root written as "params" is taken as ours and stored with our type.
    xml.setTagName (type);

    auto tree = juce::ValueTree::fromXml (xml);

    if (! tree.isValid())
        return false;

    dropNonFiniteParameterValues (tree);
    parameters.replaceState (tree);
    return true;
}

void SavedState::applyDerivedStateOnMessageThread()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        applyDerivedState();
        return;
    }

    juce::WeakReference<SavedState> weak;

    {
        // The weak reference's shared master is created on first use; the lock
        // keeps two restoring threads from creating it at once.
        const juce::ScopedLock sl (lock);
        weak = this;
    }

    juce::MessageManager::callAsync ([weak]() mutable
    {
        if (auto* state = weak.get())
            state->applyDerivedState();
    });
}

void SavedState::applyDerivedState()
{
    juce::String bandText, mapText, paletteText;

    {
        const juce::ScopedLock sl (lock);
        bandText = parameters.state.getProperty (bandConfigProperty()).toString();
        mapText = parameters.state.getProperty (channelMapProperty()).toString();
        paletteText = parameters.state.getProperty (paletteProperty()).toString();
    }

    if (bandText.isNotEmpty())
    {
        bandConfig = StateText::parseBandConfig (bandText);
        publishBandConfig();
    }

    // Without a stored routing the bus keeps the one in use, while reads
    // return the spread routing again.
    hasStoredChannelMap = mapText.isNotEmpty();
    channelMap = hasStoredChannelMap ? StateText::parseChannelMap (mapText) : makeDefaultChannelMap();
    palette = paletteText.isNotEmpty() ? StateText::parsePalette (paletteText) : Palette {};

    if (lightSource == nullptr)
        return;

    if (hasStoredChannelMap)
        lightSource->channelMaps.publish (channelMap);

    lightSource->palettes.publish (palette);
}

//==============================================================================
void SavedState::publishBandConfig()
{
    if (targets.publishBandConfig != nullptr)
        targets.publishBandConfig (bandConfig);
}

void SavedState::writeText (const juce::Identifier& property, const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    parameters.state.setProperty (property, text, nullptr);
}

void SavedState::setBandConfig (const BandConfig& config)
{
    bandConfig = config;
    publishBandConfig();
    writeText (bandConfigProperty(), StateText::formatBandConfig (config));

    // Without a stored routing the spread routing follows the band count.
    if (! hasStoredChannelMap)
        return;

    auto map = channelMap;
    const int lastBand = clampedBandCount (config.count) - 1;
    bool changed = false;

    for (int i = 0; i < clampedLightCount (map.count); ++i)
    {
        if (map.bandOfLight[i] > lastBand)
        {
            map.bandOfLight[i] = static_cast<int8_t> (lastBand);
            changed = true;
        }
    }

    if (changed)
        setChannelMap (map);
}

ChannelMap SavedState::getChannelMap() const
{
    if (hasStoredChannelMap)
        return channelMap;

    const int lights = targets.lightCount != nullptr ? targets.lightCount() : 0;
    return makeSpreadChannelMap (lights, clampedBandCount (bandConfig.count));
}

void SavedState::setChannelMap (const ChannelMap& map)
{
    if (lightSource != nullptr)
        lightSource->channelMaps.publish (map);

    const auto text = StateText::formatChannelMap (map);
    writeText (channelMapProperty(), text);

    // The record holds what the stored text reads back as.
    channelMap = StateText::parseChannelMap (text);
    hasStoredChannelMap = true;
}

void SavedState::setPalette (const Palette& newPalette)
{
    if (lightSource != nullptr)
        lightSource->palettes.publish (newPalette);

    const auto text = StateText::formatPalette (newPalette);
    writeText (paletteProperty(), text);
    palette = StateText::parsePalette (text);
}

} // namespace lumavera
