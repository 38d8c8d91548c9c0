/*
 * Records what the default sink plays by reading its monitor source through a PulseAudio main
 * loop, without a thread of its own. The static callbacks run while iterate turns that loop, so on
 * the thread that called open or pump, and they leave their answers in plain fields. open works
 * through a chain in which each step needs the one before: connection, server info, sink info,
 * record stream. After that each pump turns the loop once and onRead passes packets to the
 * caller's sink. Once pump reports a failure or a device change, a new open starts the next run.
 */
#include "platform/PulseLoopbackSource.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <chrono>

namespace lumavera
{

namespace
{
    // Longest single wait of the main loop: the backstop for a wake-up that
    // lands between the cancel check and the poll.
    constexpr int maxSliceMs = 20;

    // True for a dead connection as well as a ready one, so a refused connect ends the wait at
    // once instead of using up the timeout. The caller must then check which of the two it was.
    bool contextFinished (pa_context* c)
    {
        const auto s = pa_context_get_state (c);
        return s == PA_CONTEXT_READY || ! PA_CONTEXT_IS_GOOD (s);
    }

    bool streamFinished (pa_stream* s)
    {
        const auto st = pa_stream_get_state (s);
        return st == PA_STREAM_READY || ! PA_STREAM_IS_GOOD (st);
    }
}

// The main loop lives as long as the object, across runs, so wake() has a valid target while close
// and open replace the context and stream.
PulseLoopbackSource::PulseLoopbackSource (std::string server)
    : serverAddress (std::move (server)),
      mainloop (pa_mainloop_new())
{
}

PulseLoopbackSource::~PulseLoopbackSource()
{
    close();

    if (mainloop != nullptr)
        pa_mainloop_free (mainloop);
}

void PulseLoopbackSource::wake() noexcept
{
    if (mainloop != nullptr)
        pa_mainloop_wakeup (mainloop);
}

bool PulseLoopbackSource::iterate (int timeoutMs)
{
    // A request for 500 ms waits 20 ms at most, passed on as 20000 because pa_mainloop_prepare
    // counts in microseconds.
    const int slice = std::clamp (timeoutMs, 0, maxSliceMs);

    if (pa_mainloop_prepare (mainloop, slice * 1000) < 0)
        return false;

    if (pa_mainloop_poll (mainloop) < 0)
        return false;

    return pa_mainloop_dispatch (mainloop) >= 0;
}

// Turns the loop until done() holds. The deadline is fixed at the start, so short slices do not
// extend it: with 50 ms and no events the waits are about 20, 20 and 10 ms. done() is tested
// before cancel and the deadline, so an answer that has already arrived still counts.
template <typename Predicate>
bool PulseLoopbackSource::waitUntil (Predicate done, int timeoutMs, const std::atomic<bool>& cancel)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        if (done())
            return true;

        if (cancel.load())
            return false;

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (
                              deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0)
            return false;

        if (! iterate (static_cast<int> (left)))
            return false;
    }
}

bool PulseLoopbackSource::fail (std::string& error, const std::string& text)
{
    error = text;
    close();
    return false;
}

//==============================================================================
bool PulseLoopbackSource::open (LoopbackFormat& format, std::string& error,
                                const std::atomic<bool>& cancel)
{
    close();

    if (mainloop == nullptr)
        return fail (error, "no audio device enumerator");

    context = pa_context_new (pa_mainloop_get_api (mainloop), "Lumavera Sync");

    if (context == nullptr)
        return fail (error, "no audio device enumerator");

    // No autospawn: a missing server is retried until one answers.
    if (pa_context_connect (context, serverAddress.empty() ? nullptr : serverAddress.c_str(),
                            PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return fail (error, "no audio device enumerator");

    if (! waitUntil ([this] { return contextFinished (context); }, answerTimeoutMs, cancel))
        return fail (error, "no audio device enumerator");

    if (pa_context_get_state (context) != PA_CONTEXT_READY)
        return fail (error, "no audio device enumerator");

    // Watch the server before asking it for the default sink, so a change in
    // between is not missed; from here on a change ends the run.
    deviceChanged = false;
    pa_context_set_subscribe_callback (context, onSubscription, this);

    // Giving up the operation handle does not cancel the request; its answer still arrives through
    // the loop.
    if (auto* op = pa_context_subscribe (context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
        pa_operation_unref (op);

    serverInfoDone = false;
    // Cleared so that a name from an earlier run cannot pass for this server's answer.
    sinkName.clear();

    if (auto* op = pa_context_get_server_info (context, onServerInfo, this))
        pa_operation_unref (op);
    else
        return fail (error, "no default output device");

    // The wait also ends when the connection dies, so serverInfoDone is tested again afterwards to
    // tell an answer from a lost server.
    if (! waitUntil ([this] { return serverInfoDone || ! PA_CONTEXT_IS_GOOD (pa_context_get_state (context)); },
                     answerTimeoutMs, cancel)
        || ! serverInfoDone || sinkName.empty())
        return fail (error, "no default output device");

    sinkInfoDone = sinkFound = false;

    if (auto* op = pa_context_get_sink_info_by_name (context, sinkName.c_str(), onSinkInfo, this))
        pa_operation_unref (op);
    else
        return fail (error, "no default output device");

    if (! waitUntil ([this] { return sinkInfoDone || ! PA_CONTEXT_IS_GOOD (pa_context_get_state (context)); },
                     answerTimeoutMs, cancel)
        || ! sinkFound)
        return fail (error, "no default output device");

    pa_sample_spec spec;
    // The server converts to float whatever the sink uses, while rate and channel count follow the
    // sink.
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = sinkRate;
    spec.channels = sinkChannels > 0 ? sinkChannels : 2;

    if (! pa_sample_spec_valid (&spec) || monitorName.empty())
        return fail (error, "could not read device format");

    // A map must have as many channels as the spec, or the stream is not created. When it does not
    // fit, null lets the library choose its default map.
    const bool mapFits = pa_channel_map_valid (&sinkMap) && sinkMap.channels == spec.channels;
    stream = pa_stream_new (context, "Lumavera Sync loopback", &spec, mapFits ? &sinkMap : nullptr);

    if (stream == nullptr)
        return fail (error, "could not open audio client");

    frameBytes = pa_frame_size (&spec);
    readFailed = false;
    pa_stream_set_read_callback (stream, onRead, this);

    // Fragments of about 10 ms keep the ring fed in small steps.
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. For recording only maxlength and fragsize matter;
    // the other three concern playback.
    attr.maxlength = static_cast<uint32_t> (-1);
    attr.tlength = static_cast<uint32_t> (-1);
    attr.prebuf = static_cast<uint32_t> (-1);
    attr.minreq = static_cast<uint32_t> (-1);
    // At 48000 Hz in stereo, 10 ms is 480 frames of 8 bytes, so 3840 bytes.
    attr.fragsize = static_cast<uint32_t> (pa_usec_to_bytes (10000, &spec));

    // Not moved by the server: following the default sink is our own job.
    const auto flags = static_cast<pa_stream_flags_t> (PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);

    if (pa_stream_connect_record (stream, monitorName.c_str(), &attr, flags) < 0)
        return fail (error, "could not init loopback capture");

    if (! waitUntil ([this] { return streamFinished (stream); }, answerTimeoutMs, cancel))
        return fail (error, "could not start capture");

    if (pa_stream_get_state (stream) != PA_STREAM_READY)
        return fail (error, "could not start capture");

    format.sampleRate = static_cast<double> (spec.rate);
    format.channels = spec.channels;
    format.sampleFormat = LoopbackSampleFormat::float32;
    return true;
}

LoopbackPumpResult PulseLoopbackSource::pump (int timeoutMs, LoopbackPacketSink& sink,
                                              const std::atomic<bool>& cancel)
{
    if (context == nullptr || stream == nullptr)
        return LoopbackPumpResult::failed;

    // Set only while the loop turns here, so onRead never keeps a pointer to a sink that has gone.
    // Packets that arrive during open find no sink and are discarded.
    packetSink = &sink;
    // A cancel skips the wait but is not a failure: the states below still decide the result.
    const bool ok = cancel.load() || iterate (timeoutMs);
    packetSink = nullptr;

    if (! ok || readFailed
        || pa_context_get_state (context) != PA_CONTEXT_READY
        || pa_stream_get_state (stream) != PA_STREAM_READY)
        return LoopbackPumpResult::failed;

    // Reached only with a working stream, so a failure takes precedence over a device change.
    return deviceChanged ? LoopbackPumpResult::deviceChanged : LoopbackPumpResult::running;
}

void PulseLoopbackSource::close()
{
    packetSink = nullptr;

    if (stream != nullptr)
    {
        // Callbacks come off before the disconnect, so tearing down cannot call back into this
        // object. The stream goes before the context it belongs to, and the null pointers make a
        // second close do nothing.
        pa_stream_set_read_callback (stream, nullptr, nullptr);
        pa_stream_disconnect (stream);
        pa_stream_unref (stream);
        stream = nullptr;
    }

    if (context != nullptr)
    {
        pa_context_set_subscribe_callback (context, nullptr, nullptr);
        pa_context_disconnect (context);
        pa_context_unref (context);
        context = nullptr;
    }
}

//==============================================================================
void PulseLoopbackSource::onServerInfo (pa_context*, const pa_server_info* info, void* user)
{
    auto& self = *static_cast<PulseLoopbackSource*> (user);
    // Set even when info is null, so that the wait in open ends; the empty sinkName then reports
    // the failure.
    self.serverInfoDone = true;

    if (info != nullptr && info->default_sink_name != nullptr)
        self.sinkName = info->default_sink_name;
}

void PulseLoopbackSource::onServerChanged (pa_context*, const pa_server_info* info, void* user)
{
    auto& self = *static_cast<PulseLoopbackSource*> (user);

    if (info == nullptr)
        return;

    const char* name = info->default_sink_name;

    // Server events also come for other changes, such as a new default source, so only a different
    // or missing sink name counts.
    if (name == nullptr || self.sinkName != name)
        self.deviceChanged = true;
}

void PulseLoopbackSource::onSinkInfo (pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto& self = *static_cast<PulseLoopbackSource*> (user);

    // A lookup calls this once with the sink and once more with eol set to end the list, or with a
    // negative eol on an error. Only that last call ends the wait, and sinkFound tells whether a
    // sink came first.
    if (eol != 0 || info == nullptr)
    {
        self.sinkInfoDone = true;
        return;
    }

    self.sinkFound = true;
    self.sinkRate = info->sample_spec.rate;
    self.sinkChannels = info->sample_spec.channels;
    self.sinkMap = info->channel_map;
    // Copied, because info is valid only during the callback.
    self.monitorName = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
}

void PulseLoopbackSource::onSubscription (pa_context* c, pa_subscription_event_type_t eventType, uint32_t, void* user)
{
    const auto facility = eventType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;

    // The event carries no sink name, so the server is asked again and onServerChanged compares
    // the answer.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
        if (auto* op = pa_context_get_server_info (c, onServerChanged, user))
            pa_operation_unref (op);
}

void PulseLoopbackSource::onRead (pa_stream* s, size_t, void* user)
{
    auto& self = *static_cast<PulseLoopbackSource*> (user);

    while (pa_stream_readable_size (s) > 0)
    {
        const void* data = nullptr;
        size_t bytes = 0;

        if (pa_stream_peek (s, &data, &bytes) < 0)
        {
            self.readFailed = true;
            return;
        }

        // Zero bytes means the buffer is empty and there is nothing to drop. A hole differs: its
        // data is null but its size is not zero, so it goes on to be counted and dropped.
        if (bytes == 0)
            return;

        // A hole (no data) counts as silence.
        if (self.packetSink != nullptr && self.frameBytes > 0)
        {
            LoopbackPacket packet;
            packet.data = data;
            packet.frames = static_cast<int> (bytes / self.frameBytes);
            packet.silent = data == nullptr;
            self.packetSink->handlePacket (packet);
        }

        // Needed even when no sink took the packet: without the drop, the next peek would return
        // the same fragment and the loop would not end.
        pa_stream_drop (s);
    }
}

} // namespace lumavera
