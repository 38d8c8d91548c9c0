#pragma once

namespace lumavera
{

/** "Test all" of the routing page: every light flashes in turn, #0 at once
    and light k after k steps of 450 ms, each row brought into view as its
    light flashes. The decisions live here, apart from the page and its timer,
    so a fake timer can drive them step by step.

    The page's timer never stops while the page lives: between runs it ticks
    at the idle interval, on which the page checks whether a flash can show. */
class TestAllSequence
{
public:
    /** What a step does; the page implements it on its timer, its viewport
        and the processor's bus. */
    struct Host
    {
        virtual ~Host() = default;

        virtual void flashLight (int light) = 0;
        virtual void revealRow (int row) = 0;

        /** Restarts the timer with this interval; the next tick comes one
            interval later. */
        virtual void setTickInterval (int milliseconds) = 0;
    };

    static constexpr int stepIntervalMs = 450;
    static constexpr int idleIntervalMs = 250;

    TestAllSequence (Host& pageHost, int lights) noexcept : host (pageHost), lightCount (lights) {}

    /** Starts from light 0, also while a run is under way. */
    void start();

    /** One timer tick: the next light, or the end of the run after the last. */
    void tick();

    /** Ends a run at once; nothing when idle. */
    void cancel();

    bool isRunning() const noexcept { return nextLight >= 0; }

    /** The light the next tick flashes; -1 when idle. */
    int getNextLight() const noexcept { return nextLight; }

private:
    void finish();

    Host& host;
    const int lightCount;
    int nextLight = -1;
};

} // namespace lumavera
