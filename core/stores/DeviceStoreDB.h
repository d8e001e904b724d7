#pragma once

#include "stores/DeviceStore.h"

class SQLiteDB;
class SQLiteDBCursor;

// The device store written through to the table clients. A database error
// inside an operation is logged and answered with false or null; no exception
// leaves the store.
class DeviceStoreDB : public DeviceStore {
public:
    void setDatabase(SQLiteDB* db);
    SQLiteDB* database() const { return mpDb; }

    // A device not cached is read from the table.
    Device* find(uint64_t clientId) override;
    // Sets the update time to the service time, then writes the row.
    bool store(Device* device) override;
    void remove(Device* device) override;
    virtual Device* loadByClientId(uint64_t clientId, bool reload);

    bool loadAll();
    static void readDevice(const SQLiteDBCursor& row, Device* device);
    Device* newDevice() { return new Device(); }

    // After an account reset: the cached devices are never written again.
    void detachAll();

private:
    struct Columns;
    static void readDevice(const SQLiteDBCursor& row, const Columns& columns, Device* device);

    SQLiteDB* mpDb = nullptr;
};

bool migrateClientsTable(SQLiteDB* db, int32_t fromVersion, int32_t toVersion);
bool dropClientsTable(SQLiteDB* db);
