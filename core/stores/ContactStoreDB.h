#pragma once

#include "stores/ContactStore.h"

class SQLiteDB;
class SQLiteDBCursor;

// The contact store written through to the table contacts. A database error
// inside an operation is logged and answered with false or null; no exception
// leaves the store.
class ContactStoreDB : public ContactStore {
public:
    void setDatabase(SQLiteDB* db);
    SQLiteDB* database() const { return mpDb; }

    using ContactStore::findByAddress;
    // A contact not cached is read from the table.
    Contact* findByUserId(uint64_t userId) override;
    bool store(Contact* contact) override;
    void remove(Contact* contact) override;

    virtual Contact* loadByUserId(uint64_t userId, bool reload);
    virtual Contact* loadByAddress(const std::string& address);
    virtual Contact* loadByAddress(const std::string& address, bool reload);
    Contact* findByAddress(const std::string& address, bool reload) { return loadByAddress(address, reload); }

    // Every row into the cache; false on a database error.
    bool loadAll();
    static void readContact(const SQLiteDBCursor& row, Contact* contact);
    Contact* newContact() { return new Contact(); }

    // After an account reset: the cached contacts belong to no row any more and
    // are never written again.
    void detachAll();

private:
    struct Columns;
    static void readContact(const SQLiteDBCursor& row, const Columns& columns, const std::string& address,
                            Contact* contact);
    template <typename Bind>
    Contact* load(Contact* cached, bool reload, const char* sql, Bind bind);

    SQLiteDB* mpDb = nullptr;
};

bool migrateContactsTable(SQLiteDB* db, int32_t fromVersion, int32_t toVersion);
bool dropContactsTable(SQLiteDB* db);
