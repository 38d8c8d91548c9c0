/*
 * Keeps at most one shutdown hook alive and ties the job tracker to its life: installing reopens
 * the tracker, destroying the hook drains it.
 */
#include "plugin/ModuleShutdownHook.h"

#include "platform/JobTracker.h"

#include <mutex>
#include <type_traits>

namespace lumavera
{

namespace
{
    // Nothing here needs destroying, so a host calling in late finds it intact.
    std::mutex hookLock;
    ModuleShutdownHook* installed = nullptr;

    static_assert (std::is_trivially_destructible_v<std::mutex>);
}

void ModuleShutdownHook::install()
{
    const std::lock_guard<std::mutex> guard (hookLock);
    JobTracker::getInstance().reopen();

    // Not deleted here: JUCE owns the object through its DeletedAtShutdown base.
    if (installed == nullptr)
        installed = new ModuleShutdownHook();
}

ModuleShutdownHook::~ModuleShutdownHook()
{
    {
        // The lock covers only the pointer and is released before the wait below.
        const std::lock_guard<std::mutex> guard (hookLock);
        if (installed == this)
            installed = nullptr;
    }

    JobTracker::getInstance().cancelAndWait (JobTracker::shutdownTimeoutMs);
}

} // namespace lumavera
