#include "client/EventQueue.h"

#include "client/Event.h"
#include "client/TivenClient.h"
#include "log/LogPrint.h"
#include "stores/ServerTime.h"

#include <algorithm>
#include <chrono>

EventQueue::EventQueue() = default;

EventQueue::~EventQueue()
{
    stop();
}

void EventQueue::start(TivenClient* client)
{
    if (mRunning.load())
        return;
    mTimings = ClientTimings::get().events;
    mpClient.store(client);
    mRunning.store(true);
    mThread = std::thread(&EventQueue::run, this);
}

void EventQueue::stop()
{
    {
        std::lock_guard<std::mutex> lock(mSignalMutex);
        mRunning.store(false);
        mSignalled = true;
        mConnected = true;
    }
    mSignal.notify_all();
    if (mThread.joinable())
        mThread.join();
    mpClient.store(nullptr);
}

void EventQueue::push(Event* event)
{
    if (!event)
        return;
    {
        std::lock_guard<std::mutex> lock(mSignalMutex);
        if (!event->isPending() || mMembers.count(event))
            return;
        mMembers.insert(event);
        mInbox.push_back(event);
        mSignalled = true;
    }
    mSignal.notify_all();
}

void EventQueue::wake()
{
    {
        std::lock_guard<std::mutex> lock(mSignalMutex);
        mSignalled = true;
    }
    mSignal.notify_all();
}

void EventQueue::wakeIfConnected()
{
    TivenClient* client = mpClient.load();
    if (!client || !client->isConnected())
        return;
    {
        std::lock_guard<std::mutex> lock(mSignalMutex);
        mSignalled = true;
        mConnected = true;
    }
    mSignal.notify_all();
}

void EventQueue::takeInbox()
{
    std::lock_guard<std::mutex> lock(mSignalMutex);
    for (Event* e : mInbox)
        mQueue.push_back(e);
    mInbox.clear();
}

Event* EventQueue::nextDue(uint64_t now)
{
    std::lock_guard<std::recursive_mutex> queueLock(mQueueMutex);
    takeInbox();
    while (!mQueue.empty() && !mQueue.front()->isPending()) {
        {
            std::lock_guard<std::mutex> lock(mSignalMutex);
            mMembers.erase(mQueue.front());
        }
        mQueue.pop_front();
    }
    if (mQueue.empty())
        return nullptr;
    Event* front = mQueue.front();
    return front->isDue(now) ? front : nullptr;
}

void EventQueue::ackEvent(Event* event, int32_t serverState)
{
    if (!event || !event->isPending())
        return;
    int32_t state;
    if (serverState >= 0 && serverState <= 5) {
        state = serverState == 0 ? EventState::EVENT_STATE_FAILED : serverState + 1;
    } else {
        LogPrint::log("ackEvent: unknown event state: %i", serverState);
        state = EventState::EVENT_STATE_FAILED;
    }
    event->setState(state);
    wake();
}

size_t EventQueue::size()
{
    std::lock_guard<std::mutex> lock(mSignalMutex);
    return mMembers.size();
}

void EventQueue::waitSignal(int ms, bool forConnection)
{
    std::unique_lock<std::mutex> lock(mSignalMutex);
    // Offline, only the connection (or the end) ends the wait: pushes would
    // only turn the loop for nothing.
    bool& flag = forConnection ? mConnected : mSignalled;
    mSignal.wait_for(lock, std::chrono::milliseconds(std::max(ms, 1)),
                     [this, &flag] { return flag || !mRunning.load(); });
    mSignalled = false;
    mConnected = false;
}

void EventQueue::run()
{
    LogPrint::log("EventQueue Thread running...");
    while (mRunning.load()) {
        TivenClient* client = mpClient.load();
        if (client && client->isConnected()) {
            int waitMs;
            {
                std::lock_guard<std::recursive_mutex> queueLock(mQueueMutex);
                uint64_t now = uint64_t(ServerTime::currentTimeMillis());
                Event* ev = nextDue(now);
                LogPrint::log("EventQueue: processing ... %zu events in queue", mQueue.size());
                while (ev && mRunning.load()) {
                    LogPrint::log("EventQueue: send Event Type %i ... ", ev->getType());
                    bool ok = client->sendEvent(ev);
                    LogPrint::log(ok ? "Ok." : "Fail!");
                    if (now > ev->getLastSend())
                        ev->setLastSend(now);
                    std::this_thread::sleep_for(std::chrono::milliseconds(mTimings.pauseMs));
                    now = uint64_t(ServerTime::currentTimeMillis());
                    ev = nextDue(now);
                }
                if (mQueue.empty()) {
                    waitMs = mTimings.idleWaitMs;
                } else {
                    // The front event is due again after its resend time (or the
                    // shorter retry of a full packet ring); wake a little after it.
                    Event* front = mQueue.front();
                    int64_t due = int64_t(front->getLastSend()) + front->getRetryAfterMs() - int64_t(now);
                    waitMs = int(std::min<int64_t>(std::max<int64_t>(due, 0) + 100, mTimings.pendingWaitMs));
                }
            }
            waitSignal(waitMs, false);
        } else {
            LogPrint::log("EventQueue: waiting for connection ... ");
            waitSignal(mTimings.offlineWaitMs, true);
        }
    }
    LogPrint::log("... EventQueue Thread exited");
}
