#pragma once

#include "platform/LoopbackSource.h"

#include <pulse/channelmap.h>
#include <pulse/def.h>

#include <string>

struct pa_context;
struct pa_mainloop;
struct pa_stream;
struct pa_server_info;
struct pa_sink_info;

namespace lumavera
{

/** Loopback capture through the PulseAudio client library (PipeWire serves
    the same protocol): records the monitor of the default sink as 32-bit
    float in the sink's own rate and channels, and ends a run when the
    default sink changes. Runs its own main loop on the calling thread, so
    wake() can interrupt it at any moment, even while the server hangs. */
class PulseLoopbackSource : public LoopbackSource
{
public:
    /** server: a server address such as "unix:/path"; empty for the
        desktop's default server. */
    explicit PulseLoopbackSource (std::string server = {});
    ~PulseLoopbackSource() override;

    bool open (LoopbackFormat& format, std::string& error,
               const std::atomic<bool>& cancel) override;
    LoopbackPumpResult pump (int timeoutMs, LoopbackPacketSink& sink,
                             const std::atomic<bool>& cancel) override;
    void close() override;
    void wake() noexcept override;

    /** Capture thread: the sink whose monitor this run records. */
    const std::string& getSinkName() const noexcept { return sinkName; }

    /** How long set-up steps wait for the server's answer. */
    static constexpr int answerTimeoutMs = 3000;

private:
    template <typename Predicate>
    bool waitUntil (Predicate done, int timeoutMs, const std::atomic<bool>& cancel);
    bool iterate (int timeoutMs);
    bool fail (std::string& error, const std::string& text);

    static void onServerInfo (pa_context*, const pa_server_info*, void*);
    static void onServerChanged (pa_context*, const pa_server_info*, void*);
    static void onSinkInfo (pa_context*, const pa_sink_info*, int, void*);
    static void onSubscription (pa_context*, pa_subscription_event_type_t, uint32_t, void*);
    static void onRead (pa_stream*, size_t, void*);

    std::string serverAddress;
    pa_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    std::string sinkName, monitorName;
    bool serverInfoDone = false, sinkInfoDone = false, sinkFound = false;
    bool deviceChanged = false, readFailed = false;
    uint32_t sinkRate = 0;
    uint8_t sinkChannels = 0;
    pa_channel_map sinkMap {};
    size_t frameBytes = 0;
    LoopbackPacketSink* packetSink = nullptr;
};

} // namespace lumavera
