#include "stores/ServerTime.h"

#include "util/Clock.h"

#include <atomic>

namespace {
std::atomic<int32_t> gTimeDiff{0};
}

void ServerTime::setTimeDiff(int32_t diffMillis)
{
    gTimeDiff.store(diffMillis);
}

int32_t ServerTime::timeDiff()
{
    return gTimeDiff.load();
}

int64_t ServerTime::currentTimeMillis()
{
    return Clock::currentTimeMillis() + gTimeDiff.load();
}
