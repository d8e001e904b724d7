#pragma once

#include "streams/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

class Event;

// The registry of every event of the run; it owns the events it took in. The
// GUI, event-queue and service transport threads use it, so it guards its list
// with a recursive mutex of its own. Events have no database form.
class EventStore : public NonCopyable {
public:
    EventStore() = default;
    virtual ~EventStore();

    // Appends the event unless one with the same type and id is registered (then
    // nothing is appended and the caller keeps the event). Always true.
    virtual bool add(Event* event);
    virtual void remove(Event* event);
    virtual Event* find(int32_t type, uint64_t id);
    size_t size();
    // Drops and frees every event; for a process whose clients have all gone
    // (a fuzz target between two inputs).
    void clear();

private:
    std::recursive_mutex mMutex;
    std::map<std::pair<int32_t, uint64_t>, Event*> mEvents;
};

// The one process-wide event store.
EventStore* getEventStore();
