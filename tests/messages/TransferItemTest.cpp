// Transfer items: states, priorities, the document root, repair after a run,
// the store on a real file and the migrations of transfer_items.

#include "MessageTestUtil.h"

#include "TempDir.h"

#include "db/SQLiteDB.h"
#include "messages/Message.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStoreDB.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

namespace {

struct RootScope {
    explicit RootScope(const std::string& root) { setTransferDocumentRoot(root); }
    ~RootScope() { setTransferDocumentRoot(""); }
};

TEST(TransferItem, DocumentRootPlaceholder)
{
    struct Case {
        std::string root, path, stored, expanded;
    };
    for (const Case& c : {
             Case{"C:/Users/a/Orv", "C:/Users/a/Orv/Transfers/x.png", "$DOCUMENT_ROOT$/Transfers/x.png",
                  "C:/Users/a/Orv/Transfers/x.png"},
             Case{"C:/Users/a/Orv", "D:/elsewhere/x.png", "D:/elsewhere/x.png", "D:/elsewhere/x.png"},
             Case{"", "/home/a/Orv/x.png", "/home/a/Orv/x.png", "/home/a/Orv/x.png"},
             Case{"", "$DOCUMENT_ROOT$/x.png", "$DOCUMENT_ROOT$/x.png", "$DOCUMENT_ROOT$/x.png"},
         }) {
        SCOPED_TRACE(c.path);
        RootScope root(c.root);
        TransferItem item;
        item.setFileLocation(c.path);
        EXPECT_EQ(item.getFileLocation(false), c.stored);
        EXPECT_EQ(item.getFileLocation(true), c.expanded);
    }
    // The root moved: a stored location follows it.
    TransferItem item;
    {
        RootScope root("/home/old/Orv");
        item.setFileLocation("/home/old/Orv/Transfers/a");
    }
    RootScope root("/home/new/Orv");
    EXPECT_EQ(item.getFileLocation(true), "/home/new/Orv/Transfers/a");
}

TEST(TransferItem, NewRecordAndStates)
{
    TransferItem item;
    EXPECT_EQ(item.getState(), TransferState::NONE);
    EXPECT_EQ(item.getQueuePriority(), 50);
    EXPECT_EQ(item.getRowId(), -1);
    EXPECT_FALSE(item.hasKey());
    for (int32_t s = -1; s <= 22; ++s) {
        item.setState(s, false);
        EXPECT_EQ(item.isInbound(), s >= 16 && s <= 21) << s;
    }
    EXPECT_STREQ(TransferState::name(TransferState::RECV_PAUSED), "RECV_PAUSED");
    EXPECT_STREQ(TransferState::name(5), "NONE");
}

TEST(TransferItem, QueuePriorityPausesAndResumesDownloads)
{
    struct Case {
        int32_t state, priority, after;
    };
    for (const Case& c : {Case{TransferState::RECV_PAUSED, 80, TransferState::RECV_WAITING},
                          Case{TransferState::SEND_PAUSED, 80, TransferState::SEND_PAUSED},
                          Case{TransferState::RECV_WAITING, 0, TransferState::RECV_PAUSED},
                          Case{TransferState::RECV_ACTIVE, 0, TransferState::RECV_ACTIVE},
                          Case{TransferState::RECV_PAUSED, 50, TransferState::RECV_PAUSED}}) {
        TransferItem item;
        item.setState(c.state, false);
        item.setQueuePriority(c.priority, false);
        EXPECT_EQ(item.getState(), c.after) << c.state << " " << c.priority;
        EXPECT_EQ(item.getQueuePriority(), c.priority);
    }
}

TEST(TransferItem, CheckActiveTransferRepairs)
{
    ScopedStores stores;
    TempDir dir;
    std::string existing = dir.file("there");
    std::ofstream(existing) << "x";
    auto* outgoing = new Message();
    outgoing->setItemId(1);
    outgoing->setState(MessageState::SEND, false, false);
    stores.messages.store(outgoing, true);
    auto* incoming = new Message();
    incoming->setItemId(2);
    incoming->setState(MessageState::RECEIVED, false, false);
    stores.messages.store(incoming, true);

    struct Case {
        const char* name;
        int32_t state;
        uint64_t transferTime;
        std::string location;
        uint64_t messageId;
        int32_t after;
        bool unchanged;
    };
    for (const Case& c : {
             Case{"download connecting", TransferState::RECV_CONNECTING, 0, "", 0, TransferState::RECV_WAITING, false},
             Case{"download active", TransferState::RECV_ACTIVE, 5, "", 2, TransferState::RECV_WAITING, false},
             Case{"upload active, file there", TransferState::SEND_ACTIVE, 0, existing, 1, TransferState::SEND_WAITING,
                  false},
             Case{"upload connecting, no message", TransferState::SEND_CONNECTING, 0, existing, 0,
                  TransferState::SEND_WAITING, false},
             Case{"upload active, file gone", TransferState::SEND_ACTIVE, 0, dir.file("gone"), 1,
                  TransferState::RECV_WAITING, false},
             Case{"upload active, done", TransferState::SEND_ACTIVE, 9, existing, 1, TransferState::SEND_SUCCESS,
                  false},
             Case{"active for an inbound message, done", TransferState::SEND_ACTIVE, 9, "", 2,
                  TransferState::RECV_SUCCESS, false},
             Case{"active for an inbound message", TransferState::SEND_ACTIVE, 0, existing, 2,
                  TransferState::RECV_WAITING, false},
             Case{"paused", TransferState::RECV_PAUSED, 0, "", 0, TransferState::RECV_PAUSED, true},
         }) {
        SCOPED_TRACE(c.name);
        TransferItem item;
        item.setState(c.state, false);
        item.setTransferTime(c.transferTime);
        item.setFileLocation(c.location);
        item.setMessageId(c.messageId);
        EXPECT_EQ(item.checkActiveTransfer(), c.unchanged);
        EXPECT_EQ(item.getState(), c.after);
    }
}

// The transfer threads move an item's state while the GUI reads it and the
// queue repairs another pass's leftovers; under ThreadSanitizer no access races.
TEST(TransferItem, StateIsSafeToShareBetweenThreads)
{
    TransferItem item;
    item.setFileName("shared.bin");
    item.setState(TransferState::RECV_WAITING, false);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const int32_t states[] = {TransferState::RECV_WAITING, TransferState::RECV_CONNECTING,
                                  TransferState::RECV_ACTIVE, TransferState::RECV_PAUSED};
        for (int i = 0; i < 4000; ++i) {
            item.setState(states[i % 4], false);
            item.setQueuePriority(i % 2 ? TransferPriority::USER : TransferPriority::PAUSED, false);
            item.checkActiveTransfer();
            item.setKey(Bytes(32, uint8_t(i | 1)));
        }
        done = true;
    });
    while (!done) {
        int32_t state = item.getState();
        EXPECT_TRUE(TransferState::isInbound(state)) << state;
        EXPECT_EQ(item.getFileName(), "shared.bin");
        Bytes key = item.getKey();
        EXPECT_TRUE(key.empty() || key.size() == 32u);
    }
    writer.join();
    EXPECT_TRUE(item.hasKey());
}

TEST(TransferItem, FileSizeAndAvailability)
{
    TempDir dir;
    std::string path = dir.file("f");
    std::ofstream(path) << "12345";
    TransferItem out;
    out.setFileLocation(path);
    out.setState(TransferState::SEND_WAITING, false);
    EXPECT_EQ(out.getFileSize(false), 5u);
    EXPECT_TRUE(out.isFileAvailable(true));
    out.setFileSize(6);
    EXPECT_FALSE(out.isFileAvailable(true));
    EXPECT_TRUE(out.isFileAvailable(false));

    TransferItem in;
    in.setFileLocation(path);
    in.setState(TransferState::RECV_WAITING, false);
    EXPECT_EQ(in.getFileSize(false), 0u) << "an inbound item's size is not read from disk";
    EXPECT_EQ(in.getFileSize(true), 5u);

    LogCapture log;
    TransferItem missing;
    missing.setFileLocation(dir.file("nothing"));
    missing.setState(TransferState::SEND_WAITING, false);
    EXPECT_EQ(missing.getFileSize(false), 0u);
    EXPECT_TRUE(log.has("TransferItem: missing file: " + dir.file("nothing")));
    EXPECT_FALSE(missing.isFileAvailable(false));
    EXPECT_FALSE(TransferItem().isFileAvailable(false));
}

TEST(TransferItem, FindOrCreateTakesTheMessagesConversation)
{
    ScopedStores stores;
    struct Case {
        uint32_t range;
        uint32_t state;
        uint32_t itemRange;
        uint64_t owner, receiver;
    };
    uint64_t itemId = 100;
    for (const Case& c : {Case{1, MessageState::SEND, 1, 0, 0}, Case{2, MessageState::RECEIVED, 1, 0, 0},
                          Case{3, MessageState::SEND, 3, 0, 50}, Case{3, MessageState::RECEIVED, 3, 50, 0},
                          Case{4, MessageState::SEND, 4, 0, 70}, Case{4, MessageState::READ, 4, 50, 70}}) {
        Message m;
        m.setItemId(++itemId);
        m.setRange(c.range);
        m.setState(c.state, false, false);
        m.setUserId(50);
        m.setClientId(60);
        m.setGroupId(70);
        m.setCreateTime(0x123456789ULL);
        bool created = false;
        TransferItem* item = stores.transferItems.findOrCreate(itemId, false, &m, &created);
        ASSERT_TRUE(item);
        EXPECT_TRUE(created);
        EXPECT_EQ(item->getRange(), c.itemRange);
        EXPECT_EQ(item->getOwnerUserId(), c.owner);
        EXPECT_EQ(item->getReceiverId(), c.receiver);
        EXPECT_EQ(item->getMessageId(), itemId);
        EXPECT_EQ(item->getCreateTime(), 0x123456789ULL);
        EXPECT_EQ(item->getMessage(), &m);
        EXPECT_EQ(stores.transferItems.findOrCreate(itemId, false, nullptr, &created), item);
        EXPECT_FALSE(created);
        item->setMessage(nullptr);
    }
    LogCapture log;
    Message bad;
    bad.setRange(7);
    EXPECT_EQ(stores.transferItems.findOrCreate(999, false, &bad, nullptr), nullptr);
    EXPECT_TRUE(log.has("TransferItem: findOrCreate with unsupported range!"));
}

TEST(TransferItem, KeysOfNewItems)
{
    ScopedStores stores;
    TransferItem* in = stores.transferItems.create(1, false);
    EXPECT_FALSE(in->hasKey());
    TransferItem* a = stores.transferItems.create(2, true);
    TransferItem* b = stores.transferItems.create(3, true);
    ASSERT_EQ(a->getKey().size(), 32u);
    EXPECT_NE(a->getKey(), Bytes(32, 0));
    EXPECT_NE(a->getKey(), b->getKey());
    TransferItem probe;
    probe.setKey(Bytes(32, 0));
    EXPECT_FALSE(probe.hasKey()) << "the zero key is no key";
    probe.setKey(Bytes(16, 1));
    EXPECT_FALSE(probe.hasKey());
}

class TransferItemFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.open(dir.file("t.db"), 0, nullptr));
        ASSERT_TRUE(migrateTransferItemsTable(&db, 0, 28));
        store.setDatabase(&db);
        setTransferItemStore(&store);
    }
    void TearDown() override { setTransferItemStore(nullptr); }

    int rows(const std::string& where = "")
    {
        return db.queryInt("select count(*) from transfer_items " + where + ";", 0);
    }

    TransferItem* item(uint64_t id, int32_t state, bool outbound, uint64_t owner, uint64_t receiver)
    {
        TransferItem* t = store.create(id, outbound);
        t->setState(state, false);
        t->setRange(3);
        t->setOwnerUserId(owner);
        t->setReceiverId(receiver);
        EXPECT_TRUE(t->store());
        return t;
    }

    TempDir dir;
    SQLiteDB db;
    TransferItemStoreDB store;
};

TEST_F(TransferItemFile, StoredItemReadsBack)
{
    RootScope root(dir.path());
    TransferItem* t = store.create(0x8000000000000001ULL, true);
    t->setOwnerUserId(11);
    t->setReceiverId(22);
    t->setMessageId(0x8000000000000001ULL);
    t->setRange(4);
    t->setFileName("photo.jpg");
    t->setFileLocation(dir.file("photo.jpg"));
    t->setFileSize(1234);
    t->setCreateTime(1700000000123ULL);
    t->setTransferTime(1700000000999ULL);
    t->setState(TransferState::SEND_PAUSED, false);
    t->setQueueRetries(2, false);
    t->setQueuePriority(0, false);
    ASSERT_TRUE(t->store());
    ASSERT_NE(t->getRowId(), -1);
    EXPECT_EQ(db.queryInt("select count(*) from transfer_items where file_location = '$DOCUMENT_ROOT$/photo.jpg';", 0),
              1);

    TransferItemStoreDB other;
    other.setDatabase(&db);
    TransferItem* back = other.find(0x8000000000000001ULL);
    ASSERT_TRUE(back);
    EXPECT_NE(back, t);
    EXPECT_EQ(back->getOwnerUserId(), 11u);
    EXPECT_EQ(back->getReceiverId(), 22u);
    EXPECT_EQ(back->getRange(), 4u);
    EXPECT_EQ(back->getFileName(), "photo.jpg");
    EXPECT_EQ(back->getFileLocation(true), dir.file("photo.jpg"));
    EXPECT_EQ(back->getFileSize(false), 1234u);
    EXPECT_EQ(back->getCreateTime(), 1700000000123ULL);
    EXPECT_EQ(back->getTransferTime(), 1700000000999ULL);
    EXPECT_EQ(back->getState(), TransferState::SEND_PAUSED);
    EXPECT_EQ(back->getQueuePriority(), 0);
    EXPECT_EQ(back->getQueueRetries(), 2);
    EXPECT_EQ(back->getKey(), t->getKey());

    t->setState(TransferState::SEND_SUCCESS, true);
    EXPECT_EQ(other.loadByItemId(t->getItemId(), true)->getState(), TransferState::SEND_SUCCESS);
    EXPECT_EQ(rows(), 1);
}

TEST_F(TransferItemFile, ItemsWithoutKeyStoreNullAndAreNoUploads)
{
    item(1, TransferState::SEND_WAITING, true, 0, 5);
    item(2, TransferState::SEND_ACTIVE, false, 0, 5);
    item(3, TransferState::RECV_WAITING, false, 5, 0);
    item(4, TransferState::RECV_PAUSED, false, 6, 0);
    item(5, TransferState::RECV_SUCCESS, false, 5, 0);
    item(6, TransferState::SEND_SUCCESS, true, 0, 7);
    EXPECT_EQ(rows("where key is NULL"), 4);

    TransferItemStoreDB other;
    other.setDatabase(&db);
    std::vector<TransferItem*> list{nullptr};
    ASSERT_TRUE(other.loadUnfinishedUploads(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->getItemId(), 1u);
    ASSERT_TRUE(other.loadUnfinishedDownloads(list));
    EXPECT_EQ(list.size(), 2u);
    ASSERT_TRUE(other.loadForPeer(5, list));
    EXPECT_EQ(list.size(), 4u);
    // Cached items are taken as they are.
    TransferItem* cached = other.find(1);
    ASSERT_TRUE(other.loadForPeer(5, list));
    EXPECT_NE(std::find(list.begin(), list.end(), cached), list.end());
}

TEST_F(TransferItemFile, RemovedItemIsNotWrittenBack)
{
    TransferItem* t = item(1, TransferState::RECV_ACTIVE, false, 5, 0);
    store.remove(t);
    EXPECT_EQ(t->getRowId(), -1);
    EXPECT_EQ(rows(), 0);
    t->setState(TransferState::RECV_SUCCESS, true);
    t->setQueueRetries(3, true);
    EXPECT_FALSE(t->store());
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(store.find(1), nullptr);
}

TEST_F(TransferItemFile, LookupMissMakesNoItem)
{
    size_t cached = store.cacheSize();
    EXPECT_EQ(store.find(55), nullptr);
    EXPECT_EQ(store.loadByItemId(55, true), nullptr);
    EXPECT_EQ(store.cacheSize(), cached);
    bool created = false;
    TransferItem* in = store.findOrCreate(55, false, nullptr, &created);
    EXPECT_TRUE(created);
    EXPECT_FALSE(in->hasKey());
    TransferItem* out = store.findOrCreate(56, true, nullptr, &created);
    EXPECT_EQ(out->getKey().size(), 32u);
}

TEST_F(TransferItemFile, FailuresAnswerFalse)
{
    ASSERT_TRUE(dropTransferItemsTable(&db));
    TransferItem* t = store.create(9, true);
    LogCapture log;
    bool ok = true;
    EXPECT_NO_THROW(ok = t->store());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.has("TransferItemStoreDB: insert into table failed!"));
    std::vector<TransferItem*> list;
    EXPECT_FALSE(store.loadUnfinishedDownloads(list));
    TransferItemStoreDB closed;
    EXPECT_FALSE(closed.store(t));
}

class TransferItemsMigration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(db.open(dir.file("old.db"), 0, nullptr)); }
    std::vector<std::string> indexes()
    {
        std::vector<std::string> names;
        for (SQLiteDBCursor row = db.query(
                 "select name from sqlite_master where type = 'index' and tbl_name = 'transfer_items' order by name;");
             !row.isEnd(); row.next())
            names.push_back(row.getText("name"));
        return names;
    }
    int count(const std::string& where) { return db.queryInt("select count(*) from transfer_items " + where + ";", 0); }

    TempDir dir;
    SQLiteDB db;
};

const std::vector<std::string> kItemIndexes = {"transfer_items_create_time_idx", "transfer_items_item_id_idx",
                                               "transfer_items_message_id_idx",  "transfer_items_owner_user_id_idx",
                                               "transfer_items_receiver_id_idx", "transfer_items_transfer_state_idx"};

TEST_F(TransferItemsMigration, FromVersion3CreatesTheTable)
{
    ASSERT_TRUE(migrateTransferItemsTable(&db, 3, 28));
    EXPECT_EQ(indexes(), kItemIndexes);
}

TEST_F(TransferItemsMigration, FromVersion11RebuildsWithOwnersAndReceivers)
{
    ASSERT_TRUE(db.exec("create table transfer_items (id INTEGER PRIMARY KEY, item_id BIGINT, client_id BIGINT, "
                        "message_id BIGINT, transfer_state INTEGER, create_time BIGINT, transfer_time BIGINT, "
                        "file_name TEXT, file_location TEXT);"
                        "insert into transfer_items (item_id, client_id, transfer_state, file_name) values "
                        "(1, 11, 19, 'in'), (2, 22, 3, 'out'), (3, 33, 16, 'waiting');"));
    ASSERT_TRUE(migrateTransferItemsTable(&db, 11, 28));
    EXPECT_EQ(indexes(), kItemIndexes);
    EXPECT_EQ(count("where item_id = 1 and owner_user_id = 11 and receiver_id = 0"), 1);
    EXPECT_EQ(count("where item_id = 3 and owner_user_id = 33 and receiver_id = 0"), 1);
    EXPECT_EQ(count("where item_id = 2 and receiver_id = 22 and owner_user_id = 0"), 1);
    EXPECT_EQ(count("where range = 3 and queue_priority = 50 and key is NULL"), 3);
    EXPECT_EQ(db.queryInt("select count(*) from sqlite_master where name = 'transfer_items_bak';", 0), 0);

    TransferItemStoreDB store;
    store.setDatabase(&db);
    TransferItem* t = store.find(1);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->getFileName(), "in");
    EXPECT_EQ(t->getState(), TransferState::RECV_SUCCESS);
}

TEST_F(TransferItemsMigration, FromVersion17Rebuilds)
{
    ASSERT_TRUE(db.exec("create table transfer_items (id INTEGER PRIMARY KEY, item_id BIGINT, client_id BIGINT, "
                        "message_id BIGINT, transfer_state INTEGER, create_time BIGINT, transfer_time BIGINT, "
                        "file_name TEXT, file_location TEXT, file_size BIGINT, user_id BIGINT);"
                        "insert into transfer_items (item_id, user_id, transfer_state, file_size) values "
                        "(1, 11, 18, 7), (2, 22, 0, 8);"));
    ASSERT_TRUE(migrateTransferItemsTable(&db, 17, 28));
    EXPECT_EQ(count("where item_id = 1 and owner_user_id = 11 and receiver_id = 0 and file_size = 7"), 1);
    EXPECT_EQ(count("where item_id = 2 and receiver_id = 22 and owner_user_id = 0"), 1);
    EXPECT_EQ(count("where range = 3 and queue_priority = 50 and key is NULL"), 2);
}

TEST_F(TransferItemsMigration, FromVersion24DropsOutgoingKeys)
{
    ASSERT_TRUE(migrateTransferItemsTable(&db, 0, 28));
    SQLiteDBQuery q = db.prepare("insert into transfer_items (item_id, transfer_state, key) values (?, ?, ?);");
    for (int i = 0; i < 4; ++i) {
        q.bindInt64(1, i);
        q.bindInt(2, i < 2 ? TransferState::SEND_WAITING : TransferState::RECV_WAITING);
        q.bindBlob(3, Bytes(32, uint8_t(i + 1)));
        q.execute();
    }
    ASSERT_TRUE(migrateTransferItemsTable(&db, 24, 28));
    EXPECT_EQ(count("where key is NULL and transfer_state < 16"), 2);
    EXPECT_EQ(count("where key is not NULL and transfer_state >= 16"), 2);
    EXPECT_EQ(indexes(), kItemIndexes);
}

} // namespace
