#pragma once

#include <juce_events/juce_events.h>

namespace lumavera
{

/** Ends this module's background jobs before the module's JUCE shuts down.

    A host unloads the plug-in module once the module's JUCE has shut down;
    a job still running then would crash the host. JUCE deletes this object
    first thing in its shutdown, and its destructor cancels the jobs of the
    JobTracker and waits for them, at most JobTracker::shutdownTimeoutMs; a
    "stop" request already queued is still sent within that bound. A plain
    static object would go only when the module is unloaded, too late.
*/
class ModuleShutdownHook final : private juce::DeletedAtShutdown
{
public:
    /** Called by every processor's constructor: installs the hook for the
        JUCE session that is running, and opens the job tracker again after
        an earlier shutdown of the module's JUCE in this process. */
    static void install();

private:
    ModuleShutdownHook() = default;
    ~ModuleShutdownHook() override;

    JUCE_DECLARE_NON_COPYABLE (ModuleShutdownHook)
};

} // namespace lumavera
