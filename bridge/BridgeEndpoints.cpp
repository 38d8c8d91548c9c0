#include "bridge/BridgeEndpoints.h"

#include <mutex>

namespace lumavera
{

namespace
{
    struct EndpointsStore
    {
        std::mutex lock;
        BridgeEndpoints endpoints;
    };

    // Detached jobs may still read it during static destruction, so it is never destroyed.
    EndpointsStore& store()
    {
        static auto* s = new EndpointsStore();
        return *s;
    }
}

BridgeEndpoints getBridgeEndpoints()
{
    auto& s = store();
    const std::lock_guard<std::mutex> guard (s.lock);
    return s.endpoints;
}

void setBridgeEndpoints (const BridgeEndpoints& endpoints)
{
    auto& s = store();
    const std::lock_guard<std::mutex> guard (s.lock);
    s.endpoints = endpoints;
}

} // namespace lumavera
