#pragma once

#include "stores/ProfileStore.h"

#include <cstdint>

class SQLiteDB;
class SQLiteDBCursor;

// The profile in the one-row table profiles. No cache and no mutex of its own:
// the profile's lock is held while it is read or written.
class ProfileStoreDB : public ProfileStore {
public:
    void setDatabase(SQLiteDB* db) { mpDb = db; }
    SQLiteDB* database() const { return mpDb; }

    // The first row that a plain select returns; false without a connection,
    // without a row or on any error.
    bool load(Profile* profile) override;
    // As load(), but tells a table without a row (Empty) from one that cannot be
    // read (Failed).
    enum class LoadResult { Loaded, Empty, Failed };
    LoadResult loadRow(Profile* profile);
    bool store(Profile* profile) override;

    static void readProfile(const SQLiteDBCursor& row, Profile* profile);

private:
    SQLiteDB* mpDb = nullptr;
};

bool migrateProfilesTable(SQLiteDB* db, int32_t fromVersion, int32_t toVersion);
bool dropProfilesTable(SQLiteDB* db);
