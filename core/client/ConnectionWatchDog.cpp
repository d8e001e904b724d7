#include "client/ConnectionWatchDog.h"

#include "client/TivenClient.h"
#include "log/LogPrint.h"
#include "util/Clock.h"

#include <chrono>
#include <exception>
#include <string>

using Guard = std::lock_guard<std::recursive_mutex>;

ConnectionWatchDog::ConnectionWatchDog() = default;

ConnectionWatchDog::~ConnectionWatchDog()
{
    stop();
    if (mThread.joinable())
        mThread.join();
}

const char* ConnectionWatchDog::networkWord(int32_t networkKind)
{
    switch (networkKind) {
    case 1:
        return "LAN";
    case 2:
        return "MOBILE";
    default:
        return "NONE";
    }
}

const char* ConnectionWatchDog::stateWord(int32_t state)
{
    switch (state) {
    case OFFLINE:
        return " Offline";
    case CONNECTING:
        return " Connecting";
    case ONLINE:
        return " Online";
    case SHUTDOWN:
        return " Shutdown";
    default:
        return "";
    }
}

bool ConnectionWatchDog::start(TivenClient* client, int32_t networkKind, bool allowLocalTransfer,
                               const ProxySettings* proxy)
{
    Guard g(mMutex);
    if (mpClient)
        return false;
    if (mThread.joinable())
        mThread.join(); // a thread that ended by itself
    mTimings = ClientTimings::get().watchdog;
    mpClient = client;
    mNetworkKind = networkKind;
    mAllowLocalTransfer = allowLocalTransfer;
    mProxy = proxy ? *proxy : ProxySettings();
    if (!proxy)
        mProxy.mode = ProxyMode::None;
    mRunning.store(true);
    mState = OFFLINE;
    mForce = false;
    mWoken = false;
    mBackoff = 3;
    mLastCycleTime = 0;
    mWait = mTimings.secondMs;
    mThreadEnded.store(false);
    mThread = std::thread(&ConnectionWatchDog::run, this);
    return true;
}

void ConnectionWatchDog::stop()
{
    {
        Guard g(mMutex);
        if (!mpClient)
            return;
        mRunning.store(false);
        mState = SHUTDOWN;
        mWoken = true;
    }
    mCondition.notify_all();
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
        mThread.join();
    Guard g(mMutex);
    mpClient = nullptr;
}

bool ConnectionWatchDog::restart()
{
    TivenClient* client;
    int32_t kind;
    bool local;
    ProxySettings proxy;
    {
        Guard g(mMutex);
        if (!mpClient) {
            LogPrint::log("ConnectionWatchDog: could not restart, was not started before");
            return false;
        }
        client = mpClient;
        kind = mNetworkKind;
        local = mAllowLocalTransfer;
        proxy = mProxy;
    }
    stop();
    return start(client, kind, local, &proxy);
}

bool ConnectionWatchDog::restartIfNeeded()
{
    if (forceReconnect())
        return true;
    LogPrint::log("restarting ConnectionWatchDog");
    return restart();
}

bool ConnectionWatchDog::forceReconnect()
{
    {
        Guard g(mMutex);
        if (!mRunning.load() || !mThread.joinable()) {
            LogPrint::log("ConnectionWatchDog need restart");
            return false;
        }
    }
    if (mThreadEnded.load()) {
        if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
            mThread.join();
        LogPrint::log("ConnectionWatchDog joined ... need restart");
        return false;
    }
    {
        Guard g(mMutex);
        LogPrint::log("ConnectionWatchDog force Reconnect... state: %i ", mState);
        int64_t now = Clock::currentTimeMillis();
        if (mState == SHUTDOWN) {
            mState = OFFLINE;
        } else if (mLastCycleTime != 0 && now > mLastCycleTime + mWait + 3 * mTimings.secondMs) {
            LogPrint::log("ConnectionWatchDog dozed off ... need restart!");
            return false;
        }
        if (mState != OFFLINE && now - mLastForcedReconnect <= 4 * mTimings.secondMs)
            return true;
        mLastForcedReconnect = now;
        mBackoff = 3;
        mWait = 3 * mTimings.secondMs;
        mForce = true;
        LogPrint::log("Signaling force reconnect");
        mWoken = true;
    }
    mCondition.notify_all();
    return true;
}

void ConnectionWatchDog::forceDisconnect()
{
    LogPrint::log("ConnectionWatchDog force Disconnect...");
    {
        Guard g(mMutex);
        if (mState == SHUTDOWN)
            return;
        mState = SHUTDOWN;
        mWoken = true;
    }
    mCondition.notify_all();
}

void ConnectionWatchDog::kick()
{
    {
        Guard g(mMutex);
        if (mState != OFFLINE && mState != ONLINE)
            return;
        mBackoff = 3;
        mWait = 3 * mTimings.secondMs;
        mWoken = true;
    }
    mCondition.notify_all();
}

void ConnectionWatchDog::checkOnline()
{
    TivenClient* client;
    {
        Guard g(mMutex);
        if (mState != ONLINE || !mpClient)
            return;
        client = mpClient;
    }
    if (!client->isConnected())
        wake();
}

void ConnectionWatchDog::wake()
{
    {
        Guard g(mMutex);
        mWoken = true;
    }
    mCondition.notify_all();
}

void ConnectionWatchDog::resetBackoff()
{
    {
        Guard g(mMutex);
        mBackoff = 3;
        mWait = 3 * mTimings.secondMs;
        mWoken = true;
    }
    mCondition.notify_all();
}

int32_t ConnectionWatchDog::getState()
{
    Guard g(mMutex);
    return mState;
}

int32_t ConnectionWatchDog::getBackoff()
{
    Guard g(mMutex);
    return mBackoff;
}

int32_t ConnectionWatchDog::getWait()
{
    Guard g(mMutex);
    return mWait;
}

int32_t ConnectionWatchDog::getNetworkKind()
{
    Guard g(mMutex);
    return mNetworkKind;
}

void ConnectionWatchDog::setCycleObserver(const CycleObserver& observer)
{
    Guard g(mMutex);
    mObserver = observer;
}

void ConnectionWatchDog::backoffStep()
{
    if (mBackoff < 3)
        mBackoff = 3;
    else if (mBackoff < 90)
        mBackoff = int32_t(mBackoff * 1.5);
    mWait = mBackoff * mTimings.secondMs;
}

void ConnectionWatchDog::setOnlineWait()
{
    mBackoff = 3;
    mWait = 3 * mTimings.secondMs;
}

bool ConnectionWatchDog::startServices(TivenClient* client)
{
    LogPrint::log("WatchDog: startServices");
    ProxySettings proxy;
    int32_t kind;
    bool local;
    {
        Guard g(mMutex);
        proxy = mProxy;
        kind = mNetworkKind;
        local = mAllowLocalTransfer;
    }
    return client->connect(kind, local, proxy.mode == ProxyMode::None ? nullptr : &proxy);
}

void ConnectionWatchDog::stopServices(TivenClient* client)
{
    LogPrint::log("WatchDog: stopServices");
    client->disconnect();
}

void ConnectionWatchDog::cycle()
{
    TivenClient* client;
    int32_t state;
    int32_t kind;
    bool force;
    {
        std::unique_lock<std::recursive_mutex> lock(mMutex);
        mLastCycleTime = Clock::currentTimeMillis();
        if (mWait == 0)
            mCondition.wait(lock, [this] { return mWoken; });
        else
            mCondition.wait_for(lock, std::chrono::milliseconds(mWait), [this] { return mWoken; });
        mWoken = false;
        client = mpClient;
        state = mState;
        kind = mNetworkKind;
        force = mForce;
    }
    if (!client)
        return;
    if (!mRunning.load()) {
        // Stopped: the connection goes with the watchdog.
        stopServices(client);
        Guard g(mMutex);
        mWait = 0;
        std::string words = std::string(networkWord(mNetworkKind)) + stateWord(mState);
        LogPrint::log("WatchDog: %s %i", words, 0);
        return;
    }

    // The client is called without the mutex; the outcome is written only when
    // nobody changed the state meanwhile (a forced disconnect or reconnect).
    int32_t next = state;
    enum { Keep, Backoff, Online, Connecting, Sleep } wait = Keep;
    switch (state) {
    case SHUTDOWN:
        stopServices(client);
        wait = Sleep;
        break;
    case OFFLINE:
        if (kind != 0 && startServices(client)) {
            next = CONNECTING;
            wait = Connecting;
        } else {
            wait = Backoff;
        }
        break;
    case CONNECTING:
        if (client->isConnected()) {
            next = ONLINE;
            wait = Online;
        } else {
            stopServices(client);
            next = OFFLINE;
            wait = Backoff;
        }
        break;
    case ONLINE:
        if (!force && kind != 0 && client->isConnected()) {
            wait = client->checkIdle() ? Backoff : Online;
        } else {
            stopServices(client);
            next = OFFLINE;
            wait = Online;
        }
        break;
    default:
        next = OFFLINE;
        wait = Backoff;
        break;
    }

    Cycle report;
    CycleObserver observer;
    {
        Guard g(mMutex);
        if (mState == state) {
            mState = next;
            switch (wait) {
            case Backoff:
                backoffStep();
                break;
            case Online:
                setOnlineWait();
                break;
            case Connecting:
                mWait = 5 * mTimings.secondMs;
                break;
            case Sleep:
                mWait = 0;
                break;
            case Keep:
                break;
            }
        }
        if (force)
            mForce = false;
        report = Cycle{mNetworkKind, mState, mBackoff, mWait, mWait / mTimings.secondMs};
        observer = mObserver;
        std::string words = std::string(networkWord(mNetworkKind)) + stateWord(mState);
        LogPrint::log("WatchDog: %s %i", words, report.waitSeconds);
    }
    if (observer)
        observer(report);
}

void ConnectionWatchDog::run()
{
    LogPrint::log("ConnectionWatchDog Thread running...");
    try {
        // At least one cycle: a stop that comes before the first one still
        // finds the services stopped and writes the final line.
        do
            cycle();
        while (mRunning.load());
    } catch (const std::exception& e) {
        mRunning.store(false);
        LogPrint::log("ConnectionWatchDog exception: %s", e.what());
    } catch (const char* e) {
        mRunning.store(false);
        LogPrint::log("ConnectionWatchDog exception: %s", e);
    }
    LogPrint::log("... ConnectionWatchDog Thread exited");
    mThreadEnded.store(true);
}
