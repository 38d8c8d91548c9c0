#pragma once

namespace lumavera
{

/** Best effort: moves the calling thread to round-robin real-time scheduling
    when the process may do so, and leaves it alone otherwise. True when the
    new policy took effect. */
bool raiseCurrentThreadToTimeCritical() noexcept;

} // namespace lumavera
