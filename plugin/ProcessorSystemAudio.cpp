#include "plugin/LumaveraSyncProcessor.h"

#include "engine/SystemAudioCapture.h"

#include <mutex>

namespace lumavera
{

namespace
{
    // Switching may come from the message thread and from a host's
    // prepareToPlay thread; one switch at a time.
    std::mutex& systemAudioSwitchLock()
    {
        static std::mutex lock;
        return lock;
    }
}

void LumaveraSyncProcessor::setSystemAudioEnabled (bool on)
{
    const std::lock_guard<std::mutex> guard (systemAudioSwitchLock());

    // The audio thread reads the ring only while the flag is set: clear it
    // before the ring is reset, set it again once the new run owns the ring.
    useSystemAudio.store (false);

    if (! on)
    {
        if (systemAudio != nullptr)
            systemAudio->stop();

        return;
    }

    if (systemAudio == nullptr)
        systemAudio = std::make_unique<SystemAudioCapture>();

    systemAudio->start (sampleRate);
    useSystemAudio.store (true);
}

void LumaveraSyncProcessor::restartSystemAudio()
{
    const std::lock_guard<std::mutex> guard (systemAudioSwitchLock());

    // Looked at under the lock: a switch that is under way finishes first, so
    // a restart never turns back on what the user has just switched off.
    if (! useSystemAudio.load() || systemAudio == nullptr)
        return;

    useSystemAudio.store (false);
    systemAudio->start (sampleRate);
    useSystemAudio.store (true);
}

bool LumaveraSyncProcessor::isSystemAudioActive() const noexcept
{
    return useSystemAudio.load() && systemAudio != nullptr && systemAudio->isActive();
}

} // namespace lumavera
