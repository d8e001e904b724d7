#pragma once

#include <chrono>
#include <cstdint>

// The process-wide clock: wall-clock time for timestamps, and a steady clock
// (unaffected by changes of the system time) for time-outs and intervals.
class Clock {
public:
    static Clock* instance();

    // Milliseconds since 1970-01-01 UTC.
    static int64_t currentTimeMillis();
    // Steady time since the clock was created.
    static int64_t elapsedMicros();
    static int64_t elapsedMillis();

    int64_t startNanos() const { return mStartNanos; }

private:
    Clock();
    const int64_t mStartNanos;
};
