#include "messages/TransferItemStoreDB.h"

#include "db/SQLiteDB.h"
#include "log/LogPrint.h"
#include "messages/MessageTypes.h"
#include "messages/StoreDBDetail.h"
#include "messages/TransferItem.h"
#include "stores/Contact.h"

#include <exception>
#include <memory>

using namespace storedb_detail;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

const char* const kCreateTransferItems =
    "create table transfer_items (id INTEGER PRIMARY KEY, message_id BIGINT, owner_user_id BIGINT, item_id BIGINT, "
    "range INTEGER, receiver_id BIGINT, transfer_state INTEGER, key BLOB, queue_priority INTEGER, "
    "queue_retries INTEGER, create_time BIGINT, transfer_time BIGINT, file_name TEXT, file_location TEXT, "
    "file_size BIGINT);"
    "create index transfer_items_item_id_idx ON transfer_items (item_id);"
    "create index transfer_items_message_id_idx ON transfer_items (message_id);"
    "create index transfer_items_owner_user_id_idx ON transfer_items (owner_user_id);"
    "create index transfer_items_receiver_id_idx ON transfer_items (receiver_id);"
    "create index transfer_items_transfer_state_idx ON transfer_items (transfer_state);"
    "create index transfer_items_create_time_idx ON transfer_items (create_time);";

const char* const kInsert =
    "insert into transfer_items(item_id, owner_user_id, range, receiver_id, message_id, key, transfer_state, "
    "create_time, transfer_time, file_name, file_location, file_size, queue_priority, queue_retries) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";

const char* const kUpdate =
    "update transfer_items set item_id=?, owner_user_id=?, range=?, receiver_id=?, message_id=?, key=?, "
    "transfer_state=?, create_time=?, transfer_time=?, file_name=?, file_location=?, file_size=?, "
    "queue_priority=?, queue_retries=? where id = ?;";

// The states of incoming items, in the order the rebuild binds them.
const int32_t kInboundStates[6] = {TransferState::RECV_ACTIVE,  TransferState::RECV_CONNECTING,
                                   TransferState::RECV_ERROR,   TransferState::RECV_PAUSED,
                                   TransferState::RECV_SUCCESS, TransferState::RECV_WAITING};

const char* const kOwner = "TransferItemStoreDB";

void logException(const char* where, const char* what)
{
    LogPrint::log("%s: %s() Exception: %s ", kOwner, where, what);
}

} // namespace

TransferItemStoreDB::~TransferItemStoreDB()
{
    if (getTransferItemStore() == this)
        setTransferItemStore(nullptr);
}

void TransferItemStoreDB::setDatabase(SQLiteDB* db)
{
    Guard g(mMutex);
    mpDb = db;
}

TransferItem* TransferItemStoreDB::find(uint64_t itemId)
{
    return loadByItemId(itemId, false);
}

TransferItem* TransferItemStoreDB::loadByItemId(uint64_t itemId, bool reload)
{
    Guard g(mMutex);
    TransferItem* cached = findCached(itemId);
    if ((cached && !reload) || !mpDb)
        return cached;
    try {
        return readByItemId(mpDb, "select * from transfer_items where item_id = ?;", itemId, cached, &readTransferItem,
                            [this](TransferItem* made) { addToCache(made); });
    } catch (...) {
        logStoreException(kOwner, "loadByItemId");
    }
    return cached;
}

bool TransferItemStoreDB::store(TransferItem* item)
{
    if (!item)
        return false;
    Guard g(mMutex);
    if (item->isRemoved()) {
        LogPrint::log("TransferItemStoreDB: removed item %llu is not stored again",
                      (unsigned long long)item->getItemId());
        return false;
    }
    bool insert = item->getRowId() == -1;
    LogPrint::log(insert ? "TransferItemStoreDB: insert transfer_items" : "TransferItemStoreDB: update transfer_items");
    try {
        requireDb(mpDb);
        SQLiteDBQuery q = mpDb->prepare(insert ? kInsert : kUpdate);
        q.bindInt64(1, int64_t(item->getItemId()));
        q.bindInt64(2, int64_t(item->getOwnerUserId()));
        q.bindInt(3, int32_t(item->getRange()));
        q.bindInt64(4, int64_t(item->getReceiverId()));
        q.bindInt64(5, int64_t(item->getMessageId()));
        if (item->hasKey())
            q.bindBlob(6, item->getKey());
        else
            q.bindNull(6);
        q.bindInt(7, item->getState());
        q.bindInt64(8, int64_t(item->getCreateTime()));
        q.bindInt64(9, int64_t(item->getTransferTime()));
        q.bindText(10, item->getFileName());
        q.bindText(11, item->getFileLocation(false));
        q.bindInt64(12, int64_t(item->getFileSize(false)));
        q.bindInt(13, item->getQueuePriority());
        q.bindInt(14, item->getQueueRetries());
        if (insert) {
            item->setRowId(q.executeInsert());
        } else {
            q.bindInt64(15, item->getRowId());
            q.execute();
        }
        return true;
    } catch (const SQLiteDBException&) {
        // Logged by the exception.
    } catch (const char* e) {
        logException("store", e);
    } catch (const std::exception& e) {
        logException("store", e.what());
    }
    LogPrint::log("TransferItemStoreDB: insert into table failed!");
    return false;
}

void TransferItemStoreDB::remove(TransferItem* item)
{
    if (!item)
        return;
    Guard g(mMutex);
    TransferItemStore::remove(item);
    if (item->getRowId() == -1)
        return;
    try {
        if (mpDb) {
            SQLiteDBQuery q = mpDb->prepare("delete from transfer_items where id = ?;");
            q.bindInt64(1, item->getRowId());
            q.execute();
            item->setRowId(-1);
            return;
        }
    } catch (const SQLiteDBException&) {
        // Logged by the exception.
    } catch (const std::exception& e) {
        logException("remove", e.what());
    }
    LogPrint::log("TransferItemStoreDB: delete failed!");
}

template <typename Bind>
bool TransferItemStoreDB::loadList(const char* sql, Bind bind, std::vector<TransferItem*>& list)
{
    list.clear();
    Guard g(mMutex);
    try {
        requireDb(mpDb);
        SQLiteDBQuery q = mpDb->prepare(sql);
        bind(q);
        for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next()) {
            uint64_t itemId = uint64_t(row.getInt64("item_id"));
            TransferItem* item = findCached(itemId);
            if (!item) {
                std::unique_ptr<TransferItem> made(new TransferItem());
                readTransferItem(row, made.get());
                item = made.release();
                addToCache(item);
            }
            list.push_back(item);
        }
        return true;
    } catch (...) {
        logStoreException(kOwner, "loadList");
    }
    return false;
}

bool TransferItemStoreDB::loadForPeer(const Contact* contact, std::vector<TransferItem*>& list)
{
    return contact ? loadForPeer(contact->getUserId(), list) : noRecord(list);
}

bool TransferItemStoreDB::loadForPeer(uint64_t userId, std::vector<TransferItem*>& list)
{
    return loadList(
        "select * from transfer_items where (owner_user_id = ? or receiver_id = ?) and range = ?;",
        [&](SQLiteDBQuery& q) {
            q.bindInt64(1, int64_t(userId));
            q.bindInt64(2, int64_t(userId));
            q.bindInt(3, int32_t(MessageRange::CONTACT));
        },
        list);
}

bool TransferItemStoreDB::loadUnfinishedDownloads(std::vector<TransferItem*>& list)
{
    return loadList(
        "select * from transfer_items where transfer_state IN (?,?,?,?);",
        [](SQLiteDBQuery& q) {
            q.bindInt(1, TransferState::RECV_WAITING);
            q.bindInt(2, TransferState::RECV_ACTIVE);
            q.bindInt(3, TransferState::RECV_CONNECTING);
            q.bindInt(4, TransferState::RECV_PAUSED);
        },
        list);
}

bool TransferItemStoreDB::loadUnfinishedUploads(std::vector<TransferItem*>& list)
{
    return loadList(
        "select * from transfer_items where transfer_state IN (?,?,?,?) and key is not NULL;",
        [](SQLiteDBQuery& q) {
            q.bindInt(1, TransferState::SEND_WAITING);
            q.bindInt(2, TransferState::SEND_ACTIVE);
            q.bindInt(3, TransferState::SEND_CONNECTING);
            q.bindInt(4, TransferState::SEND_PAUSED);
        },
        list);
}

void TransferItemStoreDB::readTransferItem(const SQLiteDBCursor& row, TransferItem* item)
{
    item->setRowId(row.getInt64("id"));
    item->setItemId(uint64_t(row.getInt64("item_id")));
    item->setOwnerUserId(uint64_t(row.getInt64("owner_user_id")));
    item->setRange(uint32_t(row.getInt("range")));
    item->setReceiverId(uint64_t(row.getInt64("receiver_id")));
    item->setMessageId(uint64_t(row.getInt64("message_id")));
    std::vector<uint8_t> key;
    row.getBlob("key", key);
    if (!key.empty() && key.size() != TransferItem::kKeySize)
        LogPrint::log("TransferItemStoreDB: item %llu has a key of %i bytes; read as none",
                      (unsigned long long)item->getItemId(), int(key.size()));
    item->setKey(key);
    item->setState(row.getInt("transfer_state"), false);
    item->setCreateTime(uint64_t(row.getInt64("create_time")));
    item->setTransferTime(uint64_t(row.getInt64("transfer_time")));
    item->setFileName(row.getText("file_name"));
    item->setFileLocation(row.getText("file_location"));
    item->setFileSize(uint64_t(row.getInt64("file_size")));
    item->setQueuePriority(row.getInt("queue_priority"), false);
    item->setQueueRetries(row.getInt("queue_retries"), false);
}

namespace {

bool execWithStates(SQLiteDB* db, const char* sql)
{
    SQLiteDBQuery q = db->prepare(sql);
    for (int i = 0; i < 6; ++i)
        q.bindInt(i + 1, kInboundStates[i]);
    return q.execute();
}

bool migrateTransferItems(SQLiteDB* db, int32_t fromVersion)
{
    if (fromVersion < 4)
        return db->exec(kCreateTransferItems);
    if (fromVersion < 12 && !db->exec("alter table transfer_items add column file_size BIGINT;"))
        return false;
    if (fromVersion < 14 && !execAll(db, {"alter table transfer_items add column user_id BIGINT;",
                                          "update transfer_items set user_id = client_id;"}))
        return false;
    if (fromVersion < 18) {
        if (!execAll(db,
                     {"alter table transfer_items rename to transfer_items_bak;",
                      "create table transfer_items (id INTEGER PRIMARY KEY, message_id BIGINT, owner_user_id BIGINT, "
                      "item_id BIGINT, range INTEGER, receiver_id BIGINT, transfer_state INTEGER, create_time BIGINT, "
                      "transfer_time BIGINT, file_name TEXT, file_location TEXT, file_size BIGINT);",
                      "INSERT INTO transfer_items(item_id, transfer_state, message_id, create_time, transfer_time, "
                      "file_name, file_location, file_size) SELECT item_id, transfer_state, message_id, create_time, "
                      "transfer_time, file_name, file_location, file_size FROM transfer_items_bak;",
                      "UPDATE transfer_items SET range = 3;"}))
            return false;
        // Incoming items keep the old user id as their owner, outgoing ones as their receiver.
        if (!execWithStates(db, "UPDATE transfer_items SET owner_user_id = (SELECT user_id from transfer_items_bak "
                                "where item_id = transfer_items.item_id), receiver_id = 0 where transfer_state IN "
                                "(?,?,?,?,?,?);") ||
            !execWithStates(db, "UPDATE transfer_items SET receiver_id = (SELECT user_id from transfer_items_bak "
                                "where item_id = transfer_items.item_id), owner_user_id = 0 where transfer_state NOT "
                                "IN (?,?,?,?,?,?);") ||
            !db->exec("drop table transfer_items_bak;"))
            return false;
    }
    if (fromVersion < 22 && !execAll(db, {"alter table transfer_items add column queue_priority INTEGER;",
                                          "alter table transfer_items add column queue_retries INTEGER;",
                                          "update transfer_items set queue_priority = 50;"}))
        return false;
    if (fromVersion < 23 && !db->exec("alter table transfer_items add column key BLOB;"))
        return false;
    if (fromVersion < 24 &&
        !execAll(db, {"create index transfer_items_item_id_idx ON transfer_items (item_id);",
                      "create index transfer_items_message_id_idx ON transfer_items (message_id);",
                      "create index transfer_items_owner_user_id_idx ON transfer_items (owner_user_id);",
                      "create index transfer_items_receiver_id_idx ON transfer_items (receiver_id);",
                      "create index transfer_items_transfer_state_idx ON transfer_items (transfer_state);",
                      "create index transfer_items_create_time_idx ON transfer_items (create_time);"}))
        return false;
    // Outgoing items of older versions lose their key, so the start of services
    // does not upload them again.
    if (fromVersion < 25 && !db->exec("update transfer_items set key = NULL where transfer_state < 16;"))
        return false;
    return true;
}

} // namespace

bool migrateTransferItemsTable(SQLiteDB* db, int32_t fromVersion, int32_t /*toVersion*/)
{
    if (!db)
        return false;
    try {
        return migrateTransferItems(db, fromVersion);
    } catch (const SQLiteDBException&) {
        // Logged by the exception.
    } catch (const std::exception& e) {
        logException("migrateTransferItemsTable", e.what());
    }
    return false;
}

bool dropTransferItemsTable(SQLiteDB* db)
{
    if (!db)
        return false;
    try {
        return db->exec("drop table transfer_items;");
    } catch (const SQLiteDBException&) {
        return false;
    }
}
