#pragma once

#include <cstdint>

// The service's clock as this client sees it: the local wall clock plus the
// difference that the last connect acknowledgement reported. Every time the
// client writes for the service, and the update times the stores write, are in it.
class ServerTime {
public:
    static void setTimeDiff(int32_t diffMillis);
    static int32_t timeDiff();
    // Milliseconds since 1970 on the service's clock.
    static int64_t currentTimeMillis();
};
