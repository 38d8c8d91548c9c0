#include "plugin/SystemAudioSwitch.h"

#include "engine/SystemAudioCapture.h"

namespace lumavera
{

SystemAudioSwitch::SystemAudioSwitch() = default;

SystemAudioSwitch::~SystemAudioSwitch()
{
    release();
}

void SystemAudioSwitch::setEnabled (bool on)
{
    const std::lock_guard<std::mutex> guard (switchLock);

    // Cleared before the ring is reset, set again once the new run owns it.
    enabled.store (false);

    if (! on)
    {
        if (capture != nullptr)
            capture->stop();

        return;
    }

    if (capture == nullptr)
        capture = std::make_unique<SystemAudioCapture>();

    capture->start (sampleRate);
    enabled.store (true);
}

void SystemAudioSwitch::setSampleRate (double newSampleRate)
{
    const std::lock_guard<std::mutex> guard (switchLock);
    sampleRate = newSampleRate;

    // Looked at under the lock: a switch that is under way finishes first, so
    // a restart never turns back on what the user has just switched off.
    if (! enabled.load() || capture == nullptr)
        return;

    enabled.store (false);
    capture->start (sampleRate);
    enabled.store (true);
}

bool SystemAudioSwitch::isActive() const noexcept
{
    return enabled.load() && capture != nullptr && capture->isActive();
}

bool SystemAudioSwitch::read (float* out, int n) noexcept
{
    if (! enabled.load (std::memory_order_acquire) || capture == nullptr)
        return false;

    capture->readRing (out, n);
    return true;
}

void SystemAudioSwitch::release()
{
    const std::lock_guard<std::mutex> guard (switchLock);
    enabled.store (false);

    if (capture != nullptr)
    {
        capture->stop();
        capture.reset();
    }
}

SystemAudioCapture& SystemAudioSwitch::installCapture (std::unique_ptr<SystemAudioCapture> replacement)
{
    jassert (replacement != nullptr);
    const std::lock_guard<std::mutex> guard (switchLock);
    enabled.store (false);

    if (capture != nullptr)
        capture->stop();

    capture = std::move (replacement);
    return *capture;
}

} // namespace lumavera
