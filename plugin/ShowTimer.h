#pragma once

#include <cstdint>

namespace lumavera
{

/** The decisions of the processor's 250 ms timer, apart from the processor,
    the bus and the clock, so that a fake of each can drive them tick by tick.

    One tick does, in order: connection housekeeping (tear down a session the
    bus gave up on, re-arm auto-connect on a new start of audio, start the
    show by itself), the first-connection look, and the auto-gate repeat.
*/
class ShowTimer
{
public:
    /** What a tick reads and does; ShowControl implements it on the real
        bus, parameters and millisecond counter. */
    struct Host
    {
        virtual ~Host() = default;

        virtual bool isAudioActive() = 0;
        virtual bool hasBusGivenUp() = 0;
        virtual bool isBusRunning() = 0;
        virtual void stopBus() = 0;
        virtual void clearGaveUp() = 0;
        virtual bool shouldAutoConnect() = 0;
        virtual void startAutomatically() = 0;

        virtual bool isStreamConnected() = 0;
        virtual void streamCameUp() = 0;

        virtual bool isAutoGateRepeatOn() = 0;
        virtual float autoGateIntervalValue() = 0;
        virtual uint32_t millisecondCounter() = 0;
        virtual bool isGateEditActive() = 0;
        virtual void runAutoGate() = 0;
    };

    /** Edge and repeat state; ShowControl keeps these in its own fields. */
    struct State
    {
        bool& previousAudioActive;
        bool& previousStreamConnected;
        uint32_t& lastAutoGateMs;
    };

    static void tick (Host& host, State state);
};

} // namespace lumavera
