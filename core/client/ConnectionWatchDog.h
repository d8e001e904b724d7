#pragma once

#include "client/ClientTimings.h"
#include "net/ProxySettings.h"
#include "streams/NonCopyable.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class TivenClient;

// The one place that decides when the client connects to and disconnects from
// the service: a thread with a small state machine that connects through the
// client, checks the connection at intervals and backs off after failures and
// while the connection is idle.
//
// The mutex guards only the fields; the thread never holds it while it calls
// the client, since the client's connection threads call back into the
// watchdog (checkOnline) while the watchdog may be waiting for them to end.
class ConnectionWatchDog : public NonCopyable {
public:
    enum State : int32_t { SHUTDOWN = -1, OFFLINE = 0, CONNECTING = 1, ONLINE = 2 };

    // What one cycle did: for tests that check the sequence of waits.
    struct Cycle {
        int32_t networkKind;
        int32_t state;
        int32_t backoff;
        int32_t waitMs;
        int32_t waitSeconds; // as logged
    };
    using CycleObserver = std::function<void(const Cycle&)>;

    ConnectionWatchDog();
    ~ConnectionWatchDog();

    bool start(TivenClient* client, int32_t networkKind, bool allowLocalTransfer, const ProxySettings* proxy);
    void stop();
    bool restart();
    bool restartIfNeeded();
    bool forceReconnect();
    void forceDisconnect();
    void kick();
    void checkOnline();
    void wake();

    int32_t getState();
    int32_t getBackoff();
    int32_t getWait();
    int32_t getNetworkKind();
    // Sets back-off 3 and a wait of 3 s, then wakes the thread.
    void resetBackoff();

    void setCycleObserver(const CycleObserver& observer);

    static const char* networkWord(int32_t networkKind);
    static const char* stateWord(int32_t state);

private:
    void run();
    void cycle();
    bool startServices(TivenClient* client);
    void stopServices(TivenClient* client);
    // Under the mutex.
    void backoffStep();
    void setOnlineWait();

    std::atomic<bool> mRunning{false};
    std::atomic<bool> mThreadEnded{true};
    std::thread mThread;
    std::recursive_mutex mMutex;
    std::condition_variable_any mCondition;
    bool mWoken = false;
    TivenClient* mpClient = nullptr;
    int32_t mState = SHUTDOWN;
    int32_t mNetworkKind = 0;
    bool mAllowLocalTransfer = false;
    ProxySettings mProxy;
    bool mForce = false;
    int32_t mBackoff = 3;
    int32_t mWait = 1000;
    int64_t mLastCycleTime = 0;
    int64_t mLastForcedReconnect = 0;
    ClientTimings::WatchDog mTimings;
    CycleObserver mObserver;
};
