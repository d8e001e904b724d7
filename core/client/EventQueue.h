#pragma once

#include "client/ClientTimings.h"
#include "streams/NonCopyable.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

class Event;
class TivenClient;

// Sends the client's outgoing events strictly in queue order, one at a time,
// while the client is connected: the next event goes out only after the front
// one is settled, and an unsettled front event goes out again once its resend
// time has passed.
//
// The queue lock is held while the thread sends, so it lies outside the message
// store, connection and packet ring locks. Pushes and acknowledgements come from
// threads that may hold those inner locks (the service transport thread holds the
// ring lock in every callback), so they never take the queue lock: they hand the
// event over through a small inbox with its own mutex and wake the thread there.
class EventQueue : public NonCopyable {
public:
    EventQueue();
    ~EventQueue();

    void start(TivenClient* client);
    void stop();
    bool isRunning() const { return mRunning.load(); }

    // Appends a pending event that is not queued yet, and wakes the thread.
    void push(Event* event);
    void wake();
    // Ends the thread's wait for the connection when the client is connected.
    void wakeIfConnected();
    // Under the queue lock: drops settled and failed events from the front and
    // returns the front event when it is due.
    Event* nextDue(uint64_t now);
    // Settles an event with the service's state (0 to 5); anything else fails it.
    void ackEvent(Event* event, int32_t serverState);

    // Events queued or waiting in the inbox.
    size_t size();

private:
    void run();
    void takeInbox();
    void waitSignal(int ms, bool forConnection);

    std::atomic<bool> mRunning{false};
    std::thread mThread;
    std::atomic<TivenClient*> mpClient{nullptr};
    ClientTimings::Events mTimings;

    // The queue lock and the queue; only the thread itself uses them.
    std::recursive_mutex mQueueMutex;
    std::deque<Event*> mQueue;

    // The inbox: pushes, wakes and the membership of queue and inbox.
    std::mutex mSignalMutex;
    std::condition_variable mSignal;
    bool mSignalled = false;
    bool mConnected = false;
    std::vector<Event*> mInbox;
    std::unordered_set<Event*> mMembers;
};
