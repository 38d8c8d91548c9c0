#include "platform/ThreadPriority.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace lumavera
{

bool raiseCurrentThreadToTimeCritical() noexcept
{
    const auto lowest = sched_get_priority_min (SCHED_RR);
    const auto highest = sched_get_priority_max (SCHED_RR);

    if (lowest < 0 || highest < 0)
        return false;

    // Above ordinary real-time helpers, well below the kernel's own threads.
    sched_param param {};
    param.sched_priority = std::min (highest, lowest + 40);

    return pthread_setschedparam (pthread_self(), SCHED_RR, &param) == 0;
}

} // namespace lumavera
