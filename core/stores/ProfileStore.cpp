#include "stores/ProfileStore.h"

#include <atomic>

namespace {
ProfileStore* staticProfileStore()
{
    static ProfileStore store;
    return &store;
}
std::atomic<ProfileStore*> gProfileStore{nullptr};
} // namespace

bool ProfileStore::load(Profile*)
{
    return false;
}

bool ProfileStore::store(Profile*)
{
    return false;
}

ProfileStore* getProfileStore()
{
    ProfileStore* store = gProfileStore.load();
    return store ? store : staticProfileStore();
}

void setProfileStore(ProfileStore* store)
{
    gProfileStore.store(store);
}
