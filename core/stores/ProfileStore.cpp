#include "stores/ProfileStore.h"

#include "stores/StoreSlot.h"

namespace {
StoreSlot<ProfileStore> gProfileStore;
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
    return gProfileStore.get();
}

void setProfileStore(ProfileStore* store)
{
    gProfileStore.set(store);
}
