#pragma once

#include <chrono>
#include <thread>

namespace lumavera_test
{

/** Polls `condition` every few milliseconds until it holds or the time is
    up; true when it held. */
template <typename Condition>
bool waitFor (Condition&& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return true;
}

} // namespace lumavera_test
