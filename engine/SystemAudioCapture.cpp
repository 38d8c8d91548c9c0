#include "engine/SystemAudioCapture.h"

#include <algorithm>

namespace lumavera
{

// Placeholder until the sound-server capture lands: delivers silence.

SystemAudioCapture::SystemAudioCapture() = default;
SystemAudioCapture::~SystemAudioCapture() { stop(); }

void SystemAudioCapture::start (double) {}
void SystemAudioCapture::stop() { active.store (false); }

void SystemAudioCapture::readRing (float* out, int n) noexcept
{
    if (out != nullptr && n > 0)
        std::fill (out, out + n, 0.0f);
}

juce::String SystemAudioCapture::getStatus() const { return {}; }

} // namespace lumavera
