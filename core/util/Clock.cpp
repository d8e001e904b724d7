#include "util/Clock.h"

namespace {
int64_t steadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

Clock::Clock() : mStartNanos(steadyNanos())
{
}

Clock* Clock::instance()
{
    static Clock clock; // thread-safe one-time creation
    return &clock;
}

int64_t Clock::currentTimeMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t Clock::elapsedMicros()
{
    return (steadyNanos() - instance()->startNanos()) / 1000;
}

int64_t Clock::elapsedMillis()
{
    return (steadyNanos() - instance()->startNanos()) / 1000000;
}
