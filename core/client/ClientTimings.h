#pragma once

#include "service/TivenClientTransportTCP.h"

// The waits of the service client, with their production values as defaults.
// Each object reads the record when it starts (the watchdog, the event queue,
// the client's connection), so tests shorten them by setting a record first.
struct ClientTimings {
    struct WatchDog {
        // One second of the watchdog: its waits (1, 3 and 5 s) and its back-off
        // steps (3, 4, 6 ... 94 s) are counted in it.
        int secondMs = 1000;
    };
    struct Events {
        int resendMs = 15000; // an unsettled event goes out again after this
        int pendingWaitMs = 15100; // between passes while events wait
        int idleWaitMs = 240000; // between passes with an empty queue
        int offlineWaitMs = 240000;
        int pauseMs = 10; // between two sends of one pass
        int ringFullRetryMs = 1000; // an event that found the packet ring full
    };
    struct Services {
        int uploadStaggerMs = 1000; // between the unfinished uploads of a start
        int localUploadDelayMs = 3000; // before an upload when direct transfer is allowed
    };

    struct Messages {
        // The longest a status of a sent message waits for a commit to go with.
        int laterWriteDelayMs = 1000;
    };

    WatchDog watchdog;
    Events events;
    Services services;
    Messages messages;
    TivenClientTransportTCP::Timing transport;

    static ClientTimings get();
    static void set(const ClientTimings& timings);
    static void reset();
};
