#pragma once

#include "engine/BandConfig.h"
#include "engine/ChannelMap.h"
#include "engine/Palette.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace lumavera
{

struct LightSource;

/** The processor's saved state: the state tree (parameters plus the text
    properties "bandConfig", "channelMap", "palette" and the mark
    "showcaseApplied"), its lock, the host's save and restore, and the band
    layout, routing and palette as typed records.

    The records live on the message thread. Every change writes the record,
    publishes it to the thread that uses it and stores its text form in the
    tree under the lock, so the host's save reads only the tree. A restore or
    a preset load replaces the tree and then refreshes the records from it, on
    the message thread. Reading a record never parses text or touches a disk.
*/
class SavedState
{
public:
    /** What the state hands its records to besides the tree; either may be
        left empty (no audio thread to publish to, no lights). */
    struct Targets
    {
        /** The band layout towards the audio thread. */
        std::function<void (const BandConfig&)> publishBandConfig;

        /** The number of lights the spread routing covers when no routing is
            stored; asked only then. */
        std::function<int()> lightCount;
    };

    /** lightSource may be null: records are then stored but not published. */
    SavedState (juce::AudioProcessorValueTreeState& parameters, LightSource* lightSource, Targets targets);
    ~SavedState();

    //==============================================================================
    /** Host, any thread: the tree as the framework's binary XML blob. */
    void getStateInformation (juce::MemoryBlock& destData);

    /** Host, any thread: restores a blob that getStateInformation wrote and
        refuses anything else silently; the records follow on the message
        thread. */
    void setStateInformation (const void* data, int sizeInBytes);

    /** A deep copy of the tree with the current parameter values. */
    juce::ValueTree copyState();

    /** Replaces the tree with a parsed state whose root is our state type
        (ignoring case); false, and nothing changed, otherwise. The records
        are not refreshed here. */
    bool installState (juce::XmlElement& xml);

    /** Message thread: refreshes the records from the tree's properties and
        publishes them. A missing layout or routing leaves the one in use; a
        missing palette means the default colours. */
    void applyDerivedState();

    /** Runs applyDerivedState now on the message thread (or without a message
        loop), else posts it there; a posted call finds nothing to do once
        cancelPostedWork has run. */
    void applyDerivedStateOnMessageThread();

    /** Called first thing by the owner's destruction. */
    void cancelPostedWork() noexcept;

    //==============================================================================
    /** Message thread: the records. */
    const BandConfig& getBandConfig() const noexcept { return bandConfig; }
    void setBandConfig (const BandConfig& config);

    /** The stored routing, or the spread routing over the light count when
        none is stored. */
    ChannelMap getChannelMap() const;
    void setChannelMap (const ChannelMap& map);

    const Palette& getPalette() const noexcept { return palette; }
    void setPalette (const Palette& newPalette);

    /** Guards the tree wherever its properties are read or written, and while
        it is copied or replaced: the host saves and restores on its own
        thread while the timer and the pages write on the message thread.
        Never taken on the audio thread. */
    juce::CriticalSection& getLock() const noexcept { return lock; }

private:
    void publishBandConfig();
    void writeText (const juce::Identifier& property, const juce::String& text);

    juce::AudioProcessorValueTreeState& parameters;
    LightSource* const lightSource;
    const Targets targets;

    mutable juce::CriticalSection lock;

    BandConfig bandConfig;
    ChannelMap channelMap;
    bool hasStoredChannelMap = false;
    Palette palette;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SavedState)
    JUCE_DECLARE_NON_COPYABLE (SavedState)
};

} // namespace lumavera
