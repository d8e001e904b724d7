#include "stores/GroupStore.h"

#include "stores/StoreSlot.h"

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
StoreSlot<GroupStore> gGroupStore;
} // namespace

GroupStore::~GroupStore() = default;

Group* GroupStore::findCached(uint64_t groupId) const
{
    return mCache.findIndexed(mByGroupId, groupId);
}

Group* GroupStore::getOrCreate(uint64_t groupId)
{
    Guard g(mMutex);
    if (Group* group = find(groupId))
        return group;
    Group* group = new Group();
    group->setGroupId(groupId);
    mCache.add(group);
    return group;
}

Group* GroupStore::find(uint64_t groupId)
{
    Guard g(mMutex);
    return findCached(groupId);
}

bool GroupStore::anyGroupContainsUser(uint64_t userId)
{
    Guard g(mMutex);
    for (Group* group : mCache.list())
        if (group->isTrustedMember(userId))
            return true;
    return false;
}

bool GroupStore::store(Group*)
{
    return false;
}

void GroupStore::remove(Group* group)
{
    Guard g(mMutex);
    if (!group)
        return;
    mCache.remove(group);
    group->setRemoved(true);
}

void GroupStore::list(std::vector<Group*>& out)
{
    Guard g(mMutex);
    out = mCache.list();
}

void GroupStore::add(Group* group)
{
    Guard g(mMutex);
    mCache.add(group);
}

GroupStore* getGroupStore()
{
    return gGroupStore.get();
}

void setGroupStore(GroupStore* store)
{
    gGroupStore.set(store);
}

Group* getOrCreateGroup(uint64_t groupId)
{
    return getGroupStore()->getOrCreate(groupId);
}

Group* findGroup(uint64_t groupId)
{
    return getGroupStore()->find(groupId);
}

bool anyGroupContainsUser(uint64_t userId)
{
    return getGroupStore()->anyGroupContainsUser(userId);
}

void listGroups(std::vector<Group*>& out)
{
    getGroupStore()->list(out);
}
