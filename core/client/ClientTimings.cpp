#include "client/ClientTimings.h"

#include <mutex>

namespace {
std::mutex gMutex;
ClientTimings gTimings;
} // namespace

ClientTimings ClientTimings::get()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gTimings;
}

void ClientTimings::set(const ClientTimings& timings)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gTimings = timings;
}

void ClientTimings::reset()
{
    set(ClientTimings());
}
