#pragma once

#include "engine/AnalysisFrame.h"
#include "engine/ChannelMap.h"
#include "engine/Palette.h"
#include "engine/TripleBuffer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace lumavera
{

/** One processor's entry in the bus: its queue of analysis frames, the
    parameter snapshot the audio thread copies in every block, its routing and
    palette hand-overs, and the mixer's own state for it.

    The bus creates, owns and deletes it; the processor keeps a plain pointer.
    Snapshot fields are written by the audio thread and read by the bus thread
    with relaxed atomics: a tick may see a mix of old and new fields. The
    mixing fields at the end are touched by the bus thread only.
*/
struct LightSource
{
    static constexpr int queueSize = 256; // holds at most 255 frames

    LightSource();

    /** Audio thread: queues a copy of the frame; a full queue drops it. */
    bool pushFrame (const AnalysisFrame& frame) noexcept;

    /** Bus thread, under the bus's sources lock: takes every queued frame,
        oldest first, updating the drop flash and section state. */
    void drainFrames() noexcept;

    /** Bus thread: throws away whatever waited in the queue. */
    void discardFrames() noexcept;

    int getNumQueued() const noexcept { return frameFifo.getNumReady(); }

    int32_t id = 0;

    juce::AbstractFifo frameFifo { queueSize };
    std::unique_ptr<AnalysisFrame[]> frameSlots;

    // Parameter snapshot, copied in by the audio thread every block.
    std::atomic<int32_t> zoneStart { 0 };
    std::atomic<int32_t> zoneCount { 0 };
    std::atomic<float> masterBrightness { 1.0f };
    std::atomic<float> brightnessFloor { 0.0f };
    std::atomic<float> punch { 0.5f };
    std::atomic<float> dynamics { 0.7f };
    std::atomic<int32_t> effectMode { 0 };
    std::atomic<int32_t> bandEffect[maxBands] {};
    std::atomic<int32_t> mergePolicy { 0 };
    std::atomic<bool> active { true };

    TripleBuffer<ChannelMap> channelMaps { makeDefaultChannelMap() };
    TripleBuffer<Palette> palettes { Palette {} };

    std::atomic<bool> optColorRotate { true };
    std::atomic<bool> optDropFlash { true };
    std::atomic<bool> optAutoStrobe { false };
    std::atomic<bool> optRoamCalm { true };
    std::atomic<bool> optHueBreath { true };
    std::atomic<float> strobeThreshold { 0.8f };
    std::atomic<int32_t> strobePattern { 0 };
    std::atomic<float> idleGlow { 0.06f };
    std::atomic<int32_t> scene { 0 };

    // Mixer state, bus thread only.
    int32_t appliedScene = 0;
    int32_t pendingBar = -1;
    AnalysisFrame latest;
    bool hasFrame = false;
    bool sectionChangePending = false;
    int32_t paletteRotation = 0;
    int32_t lastSection = sectionCalm;
    float dropFlashLevel = 0.0f;
    float roamPosition = 0.0f;
    bool strobeActive = false;
    float strobeEnvelope = 0.0f;
    float strobeHold = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (LightSource)
};

} // namespace lumavera
