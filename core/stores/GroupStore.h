#pragma once

#include "stores/Group.h"
#include "stores/RecordCache.h"
#include "streams/NonCopyable.h"

#include <cstdint>
#include <mutex>
#include <vector>

// Every group in memory, in the order of adding, guarded by a recursive mutex
// held for the whole of each operation. This form stores nothing.
class GroupStore : public NonCopyable {
public:
    GroupStore() = default;
    virtual ~GroupStore();

    // The group with this id; a new one (not stored) when there is none.
    virtual Group* getOrCreate(uint64_t groupId);
    virtual Group* find(uint64_t groupId);
    // Some cached group counts the user as a trusted member.
    virtual bool anyGroupContainsUser(uint64_t userId);
    virtual bool store(Group* group);
    // Takes the group out of the cache and marks it removed; it stays allocated.
    virtual void remove(Group* group);
    virtual void list(std::vector<Group*>& out);

    // Appends to the cache; the store takes ownership of the heap record.
    void add(Group* group);

protected:
    Group* findCached(uint64_t groupId) const;

    std::recursive_mutex mMutex;
    RecordIndex<Group, uint64_t> mByGroupId{[](const Group* g) { return g->getGroupId(); }};
    RecordCache<Group> mCache{&mMutex, {&mByGroupId}};
};

// The process-wide group store; null puts the static in-memory one back.
GroupStore* getGroupStore();
void setGroupStore(GroupStore* store);

Group* getOrCreateGroup(uint64_t groupId);
Group* findGroup(uint64_t groupId);
bool anyGroupContainsUser(uint64_t userId);
void listGroups(std::vector<Group*>& out);
