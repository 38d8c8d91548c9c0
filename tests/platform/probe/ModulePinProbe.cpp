// A stand-in for a loaded plug-in module: the job tracker and the HTTP client
// in a library of their own, which a test opens, uses and closes. Built
// without STB_GNU_UNIQUE symbols, so that closing it really unloads it.

#include "platform/CurlHttp.h"
#include "platform/JobTracker.h"

#include <chrono>
#include <thread>

#define LUMAVERA_PROBE_ENTRY extern "C" __attribute__ ((visibility ("default")))

namespace
{
    void requestTo (const char* url)
    {
        lumavera::CurlHttpRequest request;
        request.url = url;
        request.connectTimeoutMs = 300;
        request.totalTimeoutMs = 500;
        (void) lumavera::performCurlHttp (request);
    }
}

LUMAVERA_PROBE_ENTRY int lumaveraProbeRun (const char* what);

/** "nothing", "job", "lookup", "request-by-address" or "request-by-name";
    1 when it was done. A job or lookup runs on for half a second. */
LUMAVERA_PROBE_ENTRY int lumaveraProbeRun (const char* what)
{
    using lumavera::JobTracker;
    const std::string task (what != nullptr ? what : "");
    const auto sleepHalfASecond = [] { std::this_thread::sleep_for (std::chrono::milliseconds (500)); };

    if (task == "nothing")
        return 1;

    if (task == "job")
    {
        // Waited for by the module's shutdown: cancelled, it ends at once.
        if (! JobTracker::getInstance().launch ("probe job", [] { JobTracker::sleepUnlessCancelled (5000); }))
            return 0;
        return JobTracker::getInstance().cancelAndWait (JobTracker::shutdownTimeoutMs) ? 1 : 0;
    }

    if (task == "lookup")
        return JobTracker::getInstance().launch ("probe lookup", sleepHalfASecond, JobTracker::Kind::uncancellable) ? 1 : 0;

    if (task == "request-by-address")
        return requestTo ("http://127.0.0.1:9/"), 1;

    if (task == "request-by-name")
        return requestTo ("http://localhost:9/"), 1;

    return 0;
}
