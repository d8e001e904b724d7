#include "transfer/TransferTimings.h"

#include <mutex>

namespace {
std::mutex gMutex;
TransferTimings gTimings;
} // namespace

TransferTimings TransferTimings::get()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gTimings;
}

void TransferTimings::set(const TransferTimings& timings)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gTimings = timings;
}

void TransferTimings::reset()
{
    set(TransferTimings());
}
