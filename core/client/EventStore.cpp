#include "client/EventStore.h"

#include "client/Event.h"

using Guard = std::lock_guard<std::recursive_mutex>;

EventStore::~EventStore()
{
    for (auto& entry : mEvents)
        delete entry.second;
}

void EventStore::clear()
{
    Guard g(mMutex);
    for (auto& entry : mEvents)
        delete entry.second;
    mEvents.clear();
}

bool EventStore::add(Event* event)
{
    if (!event)
        return true;
    Guard g(mMutex);
    mEvents.emplace(std::make_pair(event->getType(), event->getId()), event);
    return true;
}

void EventStore::remove(Event* event)
{
    if (!event)
        return;
    Guard g(mMutex);
    auto it = mEvents.find(std::make_pair(event->getType(), event->getId()));
    if (it != mEvents.end() && it->second == event)
        mEvents.erase(it);
}

Event* EventStore::find(int32_t type, uint64_t id)
{
    Guard g(mMutex);
    auto it = mEvents.find(std::make_pair(type, id));
    return it == mEvents.end() ? nullptr : it->second;
}

size_t EventStore::size()
{
    Guard g(mMutex);
    return mEvents.size();
}

EventStore* getEventStore()
{
    static EventStore store;
    return &store;
}
