/*
 * Carries analysis frames from the audio thread to the bus thread through a fixed ring of slots.
 * pushFrame fills a slot before publishing it; drainFrames folds waiting frames into the mixer
 * state.
 */
#include "engine/LightSource.h"

namespace lumavera
{

LightSource::LightSource()
    : frameSlots (new AnalysisFrame[queueSize])
{
    for (auto& effect : bandEffect)
        effect.store (0, std::memory_order_relaxed);
}

bool LightSource::pushFrame (const AnalysisFrame& frame) noexcept
{
    int start1, size1, start2, size2;
    frameFifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 < 1)
        return false;

    frameSlots[size1 > 0 ? start1 : start2] = frame;
    frameFifo.finishedWrite (1);
    return true;
}

void LightSource::drainFrames() noexcept
{
    const auto scope = frameFifo.read (frameFifo.getNumReady());

    scope.forEach ([this] (int index)
    {
        const auto& frame = frameSlots[index];

        if (frame.sectionChange != 0)
            sectionChangePending = true;

        // Checked against the frame before, so a drop is caught even when newer frames wait behind
        // it.
        if (frame.section == sectionSustained
            && (lastSection == sectionBuilding || lastSection == sectionFalling || lastSection == sectionBreakdown))
            dropFlashLevel = 1.0f;

        lastSection = frame.section;
        latest = frame;
        hasFrame = true;
    });
}

void LightSource::discardFrames() noexcept
{
    // The returned scope ends at once, which marks the slots as read.
    frameFifo.read (frameFifo.getNumReady());
}

} // namespace lumavera
