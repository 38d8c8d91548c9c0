#include "bridge/LumaveraBus.h"

namespace lumavera
{

LumaveraBus::LumaveraBus()
    : juce::Thread ("LumaveraBus"),
      session (std::make_shared<Session>())
{
}

LumaveraBus::~LumaveraBus()
{
    stopThread (600);

    const juce::ScopedLock sl (sourcesLock);

    // Whatever is still registered goes last to first.
    while (! sources.isEmpty())
        sources.removeLast();

    sourceCount.store (0, std::memory_order_relaxed);
}

std::shared_ptr<LumaveraBus> LumaveraBus::getShared()
{
    static juce::SpinLock lock;
    static std::weak_ptr<LumaveraBus> shared;

    const juce::SpinLock::ScopedLockType sl (lock);

    if (auto existing = shared.lock())
        return existing;

    auto bus = std::make_shared<LumaveraBus>();
    shared = bus;
    return bus;
}

LightSource* LumaveraBus::addSource()
{
    const juce::ScopedLock sl (sourcesLock);

    auto* source = sources.add (new LightSource());
    source->id = nextSourceId++;
    sourceCount.store (sources.size(), std::memory_order_relaxed);
    return source;
}

void LumaveraBus::removeSource (LightSource* source)
{
    const juce::ScopedLock sl (sourcesLock);

    sources.removeObject (source, true);
    sourceCount.store (sources.size(), std::memory_order_relaxed);
}

void LumaveraBus::setConfig (const BridgeConfig& newConfig)
{
    const juce::ScopedLock sl (configLock);
    config = newConfig;
}

BridgeConfig LumaveraBus::getConfig() const
{
    const juce::ScopedLock sl (configLock);
    return config;
}

void LumaveraBus::setStatus (const juce::String& text)
{
    const juce::ScopedLock sl (session->lock);
    session->status = text;
}

juce::String LumaveraBus::getStatus() const
{
    const juce::ScopedLock sl (session->lock);
    return session->status;
}

bool LumaveraBus::start (bool)
{
    // Streaming is not built yet: refuse like an incomplete setup would.
    setStatus ("bridge setup is incomplete");
    return false;
}

void LumaveraBus::stop()
{
    running.store (false);
}

bool LumaveraBus::isStreamConnected() const noexcept
{
    return false;
}

void LumaveraBus::flashChannel (int) noexcept
{
}

void LumaveraBus::run()
{
    // The session's tick loop; a session is never started yet.
}

} // namespace lumavera
