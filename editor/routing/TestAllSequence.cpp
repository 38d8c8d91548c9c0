/*
 * Walks through the lights with nextLight as its only changing state: start() takes the first step
 * itself, and the host's timer drives the rest through tick().
 */
#include "editor/routing/TestAllSequence.h"

namespace lumavera
{

void TestAllSequence::start()
{
    nextLight = 0;
    host.setTickInterval (stepIntervalMs);
    tick();
}

void TestAllSequence::tick()
{
    if (nextLight < 0)
        return;

    // Reached one step after the last flash, or at once when there are no lights.
    if (nextLight >= lightCount)
    {
        finish();
        return;
    }

    host.flashLight (nextLight);
    host.revealRow (nextLight);
    ++nextLight;
}

void TestAllSequence::cancel()
{
    if (isRunning())
        finish();
}

void TestAllSequence::finish()
{
    nextLight = -1;
    host.setTickInterval (idleIntervalMs);
}

} // namespace lumavera
