#pragma once

#include "messages/TransferItemStore.h"

#include <cstdint>
#include <vector>

class Contact;
class SQLiteDB;
class SQLiteDBCursor;
class SQLiteDBQuery;

// The transfer item store written through to the table transfer_items. Every
// value goes in as a bound parameter. A database error inside an operation is
// logged and answered with false or null; no exception leaves the store.
class TransferItemStoreDB : public TransferItemStore {
public:
    ~TransferItemStoreDB() override;

    void setDatabase(SQLiteDB* db);
    SQLiteDB* database() const { return mpDb; }

    // A cache miss reads the table; an item that is in neither is not made.
    TransferItem* find(uint64_t itemId) override;
    bool store(TransferItem* item) override;
    void remove(TransferItem* item) override;
    virtual TransferItem* loadByItemId(uint64_t itemId, bool reload);

    // The caller's list is emptied, then filled in row order; a cached item is
    // taken as it is. False on a database error.
    bool loadForPeer(const Contact* contact, std::vector<TransferItem*>& list);
    bool loadForPeer(uint64_t userId, std::vector<TransferItem*>& list);
    bool loadUnfinishedDownloads(std::vector<TransferItem*>& list);
    bool loadUnfinishedUploads(std::vector<TransferItem*>& list);

    static void readTransferItem(const SQLiteDBCursor& row, TransferItem* item);

private:
    template <typename Bind>
    bool loadList(const char* sql, Bind bind, std::vector<TransferItem*>& list);

    SQLiteDB* mpDb = nullptr;
};

bool migrateTransferItemsTable(SQLiteDB* db, int32_t fromVersion, int32_t toVersion);
bool dropTransferItemsTable(SQLiteDB* db);
