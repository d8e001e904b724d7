#pragma once

// The waits of the file transfer, with their production values as defaults.
// Every object reads the record when it is made (a transfer client, a server
// session) or started (the queue, the sessions), so tests shorten them by
// setting a record before they build the objects.
struct TransferTimings {
    struct Client {
        int watchdogMs = 1500;
        int peerIdleMs = 4000; // a direct connection to another client
        int storeIdleMs = 15000; // a connection to the file store
        int progressMs = 200;
    };
    struct LocalServer {
        int watchdogMs = 1500;
        int idleMs = 5000;
        int progressMs = 1000;
    };
    struct Sessions {
        int tickMs = 3000; // the receive session's usual tick
        int itemRequestWaitMs = 6000; // answer time for "where is this item"
        int shortTickMs = 1000; // relay countdown steps and restarts
        int clientPollMs = 500; // while a transfer client runs
        int relayCountdown = 5;
        int sendTickMs = 2000;
        int sendEndTickMs = 100;
    };
    struct Queue {
        int firstPassMs = 4000;
        int maxWaitMs = 420000;
        int minWaitMs = 300;
        int retryBaseMs = 6000;
        int retryLongMs = 15000;
        int retryMaxMs = 1800000;
    };

    Client client;
    LocalServer localServer;
    Sessions sessions;
    Queue queue;

    static TransferTimings get();
    static void set(const TransferTimings& timings);
    // Back to the production values.
    static void reset();
};
