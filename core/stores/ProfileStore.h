#pragma once

class Profile;

// Loads and stores the one own profile. This in-memory form keeps nothing: both
// operations answer false; it serves until the database opens.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    virtual bool load(Profile* profile);
    virtual bool store(Profile* profile);
};

// The process-wide profile store; null puts the in-memory one back.
ProfileStore* getProfileStore();
void setProfileStore(ProfileStore* store);
