#pragma once

#include "db/SQLiteDB.h"
#include "stores/ContactStoreDB.h"
#include "stores/DeviceStoreDB.h"
#include "stores/GroupStoreDB.h"
#include "stores/ProfileStoreDB.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Profile;

// The client's database: the one connection, the database stores of profile,
// devices, contacts and groups, the schema migrations in their binding order
// and the account reset. The message and transfer-item stores live in their
// own modules and take part through setMessageTables() and
// setTransferItemTables(), which must be set before open().
class ClientDatabase : public SQLiteDB::MigrationCallback, public NonCopyable {
public:
    static constexpr int32_t kSchemaVersion = 28;

    // A set of tables owned by a store outside this module.
    struct Tables {
        // Same contract as the migrations here: create the current form for
        // fromVersion 0, else run every upgrade step above fromVersion.
        std::function<bool(SQLiteDB* db, int32_t fromVersion, int32_t toVersion)> migrate;
        std::function<bool(SQLiteDB* db)> drop;
        // Hands the connection to the store; then publish() points the
        // process-wide accessor at it.
        std::function<void(SQLiteDB* db)> attach;
        std::function<void()> publish;
        // Before the database goes: points the accessor back at the in-memory store.
        std::function<void()> unpublish;
        // After an account reset: the store's cached records must not be written
        // into the new tables.
        std::function<void()> detachAll;
    };

    ClientDatabase();
    ~ClientDatabase() override;

    void setMessageTables(const Tables& tables) { mMessageTables = tables; }
    void setTransferItemTables(const Tables& tables) { mTransferItemTables = tables; }

    // Opens and migrates to the schema version; on success hands the connection
    // to the six stores and publishes them (profile, devices, contacts, groups,
    // messages, transfer items). On failure the in-memory stores stay.
    bool open(const std::string& path);
    // Loads the profile, then contacts, groups and devices into their caches.
    // False, logged, when a table cannot be read (a damaged file): what the
    // caches would then hold is not the account. profileRead, when given, is
    // called once the profile is read, before the (larger) rest.
    bool loadCaches(Profile* profile, const std::function<void()>& profileRead = {});
    void close();
    bool isOpen() const { return mDb.isOpen(); }
    // The user ids of the contacts in the table of a connection to the
    // database (not the cache), so that what depends on them alone can be read
    // while the contacts still load. Empty, logged, when the table cannot be read.
    static std::vector<uint64_t> storedContactUserIds(SQLiteDB& db);

    // Runs every table's migration in the binding order, stopping at the first
    // failure: profiles, clients, contacts, groups, messages, transfer items.
    bool migrate(SQLiteDB* db, int32_t fromVersion, int32_t toVersion) override;

    // Drops every table and creates it anew, with the given profile (already
    // reset by the caller) as the one profile row, all in one transaction:
    // either the whole reset happens or the database stays as it was. The cached
    // contacts, devices and groups are kept but never written again.
    bool resetAccount(Profile* profile);

    SQLiteDB& connection() { return mDb; }
    ProfileStoreDB& profileStore() { return mProfileStore; }
    DeviceStoreDB& deviceStore() { return mDeviceStore; }
    ContactStoreDB& contactStore() { return mContactStore; }
    GroupStoreDB& groupStore() { return mGroupStore; }

private:
    void attachStores(SQLiteDB* db);

    SQLiteDB mDb;
    DeviceStoreDB mDeviceStore;
    ContactStoreDB mContactStore;
    ProfileStoreDB mProfileStore;
    GroupStoreDB mGroupStore;
    Tables mMessageTables;
    Tables mTransferItemTables;
    bool mPublished = false;
};
