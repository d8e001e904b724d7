// The message store on a real database file, opened through the client's
// database with the message tables plugged in, and the migrations of the
// messages table from older versions.

#include "MessageTestUtil.h"

#include "TempDir.h"

#include "db/SQLiteDB.h"
#include "messages/Message.h"
#include "messages/MessageFactory.h"
#include "messages/MessageStoreDB.h"
#include "messages/MessageTables.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStoreDB.h"
#include "stores/ClientDatabase.h"
#include "stores/Profile.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace {

std::vector<std::string> indexNames(SQLiteDB& db, const std::string& table)
{
    SQLiteDBQuery q = db.prepare("select name from sqlite_master where type = 'index' and tbl_name = ? order by name;");
    q.bindText(1, table);
    std::vector<std::string> names;
    for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next())
        names.push_back(row.getText("name"));
    return names;
}

int rowCount(SQLiteDB& db, const std::string& where)
{
    return db.queryInt("select count(*) from messages " + where + ";", 0);
}

const std::vector<std::string> kSpecIndexes = {
    "messages_client_id_idx",     "messages_create_time_idx", "messages_group_id_idx", "messages_item_id_idx",
    "messages_message_state_idx", "messages_range_idx",       "messages_user_id_idx"};
const std::vector<std::string> kExtraIndexes = {"messages_client_conversation_idx", "messages_group_conversation_idx",
                                                "messages_group_unread_idx", "messages_user_conversation_idx",
                                                "messages_user_unread_idx"};

std::vector<std::string> allIndexes()
{
    std::vector<std::string> all = kSpecIndexes;
    all.insert(all.end(), kExtraIndexes.begin(), kExtraIndexes.end());
    std::sort(all.begin(), all.end());
    return all;
}

class CountingListener : public Message::ChangeListener {
public:
    void onMessageStateChanged(Message*) override { ++calls; }
    int calls = 0;
};

class MessageStoreFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageTables::plugInto(database, &messages, &items);
        ASSERT_TRUE(database.open(dir.file("Orv.db")));
        ASSERT_EQ(getMessageStore(), &messages);
        ASSERT_EQ(getTransferItemStore(), &items);
    }

    SQLiteDB& db() { return database.connection(); }

    Message* add(uint32_t range, uint64_t id, uint32_t type, uint32_t state, uint64_t createTime,
                 const std::string& text = "t")
    {
        auto* m = new Message();
        m->setItemId(++mNextItem);
        m->setRange(range);
        if (range == MessageRange::CONTACT)
            m->setUserId(id);
        if (range == MessageRange::OWN_DEVICE || range == MessageRange::OWN_ACCOUNT)
            m->setClientId(id);
        if (range == MessageRange::GROUP) {
            m->setGroupId(id);
            m->setUserId(id + 1);
        }
        m->setType(type);
        m->setState(state, false, false);
        m->setCreateTime(createTime);
        m->writeFieldString(MessageTag::TEXT, text);
        EXPECT_TRUE(messages.store(m, true));
        return m;
    }

    // A second store on the same connection: what a later run finds in the table.
    std::unique_ptr<MessageStoreDB> reader()
    {
        auto r = std::make_unique<MessageStoreDB>();
        r->setDatabase(&db());
        return r;
    }

    TempDir dir;
    MessageStoreDB messages;
    TransferItemStoreDB items;
    ClientDatabase database;
    uint64_t mNextItem = 1000;
};

TEST_F(MessageStoreFile, NewDatabaseHasBothTablesWithTheirIndexes)
{
    EXPECT_EQ(db().userVersion(), 28);
    EXPECT_EQ(indexNames(db(), "messages"), allIndexes());
    EXPECT_EQ(indexNames(db(), "transfer_items"),
              (std::vector<std::string>{"transfer_items_create_time_idx", "transfer_items_item_id_idx",
                                        "transfer_items_message_id_idx", "transfer_items_owner_user_id_idx",
                                        "transfer_items_receiver_id_idx", "transfer_items_transfer_state_idx"}));
}

TEST_F(MessageStoreFile, ReopeningACurrentFileMigratesNothing)
{
    database.close();
    LogCapture log;
    MessageStoreDB m2;
    TransferItemStoreDB i2;
    ClientDatabase again;
    MessageTables::plugInto(again, &m2, &i2);
    ASSERT_TRUE(again.open(dir.file("Orv.db")));
    EXPECT_FALSE(log.contains("DB Migrate")) << log.all();
    EXPECT_EQ(getMessageStore(), &m2);
}

TEST_F(MessageStoreFile, AccountResetEmptiesTheTablesAndDetachesTheCache)
{
    Message* m = add(3, 5, MessageType::TEXT, MessageState::RECEIVED, 1);
    TransferItem* item = items.create(77, true);
    ASSERT_TRUE(item->store());
    Profile profile;
    ASSERT_TRUE(database.resetAccount(&profile));
    EXPECT_EQ(db().userVersion(), 28);
    EXPECT_EQ(rowCount(db(), ""), 0);
    EXPECT_EQ(indexNames(db(), "messages"), allIndexes());
    // The records of the old account never reach the new tables.
    m->setState(MessageState::READ, true, false);
    item->setState(TransferState::SEND_SUCCESS, true);
    EXPECT_EQ(rowCount(db(), ""), 0);
    EXPECT_EQ(db().queryInt("select count(*) from transfer_items;", 0), 0);
    EXPECT_NE(add(3, 5, MessageType::TEXT, MessageState::RECEIVED, 2)->getRowId(), -1);
}

TEST_F(MessageStoreFile, InsertThenUpdateStateOnly)
{
    Message* m = add(3, 5, MessageType::TEXT, MessageState::QUEUED, 100, "first");
    ASSERT_NE(m->getRowId(), -1);
    SQLiteDBQuery q = db().prepare("select * from messages where id = ?;");
    q.bindInt64(1, m->getRowId());
    {
        SQLiteDBCursor row = q.query();
        ASSERT_FALSE(row.isEnd());
        EXPECT_EQ(row.getInt("version"), 4);
        EXPECT_EQ(row.getInt64("item_id"), int64_t(m->getItemId()));
        Bytes data;
        row.getBlob("data", data);
        Bytes content = Record().str(15, "first").bytes();
        Bytes expected;
        putBlock(expected, content);
        EXPECT_EQ(data, expected);
    }
    m->setContent(Record().str(15, "changed").bytes());
    m->setTransferTime(777);
    m->setState(MessageState::SEND, true, false);
    auto r = reader();
    Message* back = r->find(m->getItemId());
    ASSERT_TRUE(back);
    EXPECT_NE(back, m);
    EXPECT_EQ(back->getState(), MessageState::SEND);
    EXPECT_EQ(back->getTransferTime(), 777u);
    EXPECT_EQ(back->getText(), "first");
    ASSERT_TRUE(m->store(true));
    EXPECT_EQ(r->loadByItemId(m->getItemId(), true)->getText(), "changed");
}

TEST_F(MessageStoreFile, PagingBy30KeepsOrderThroughTies)
{
    std::vector<uint64_t> inserted;
    for (int i = 0; i < 100; ++i) {
        // Seven messages share each create time.
        inserted.push_back(add(3, 5, MessageType::TEXT, MessageState::RECEIVED, 1000 + i / 7)->getItemId());
        add(3, 6, MessageType::TEXT, MessageState::RECEIVED, 1000 + i / 7);
    }
    add(4, 5, MessageType::TEXT, MessageState::RECEIVED, 5000);
    std::vector<uint64_t> newestFirst(inserted.rbegin(), inserted.rend());

    auto r = reader();
    std::vector<uint64_t> paged;
    std::vector<Message*> page;
    for (int offset = 0; offset < 120; offset += MessageStoreDB::kPageSize) {
        ASSERT_TRUE(r->loadMessagesForUser(5, page, offset, MessageStoreDB::kPageSize));
        EXPECT_EQ(page.size(), size_t(std::min(30, std::max(0, 100 - offset))));
        for (Message* m : page)
            paged.push_back(m->getItemId());
    }
    EXPECT_EQ(paged, newestFirst);

    ASSERT_TRUE(r->loadMessagesForUser(5, page, 30, 30));
    ASSERT_EQ(page.size(), 30u);
    EXPECT_EQ(page.front()->getItemId(), newestFirst[30]);
    EXPECT_EQ(page.back()->getItemId(), newestFirst[59]);
    EXPECT_EQ(page.front()->getText(), "t");

    ASSERT_TRUE(r->loadMessagesForUser(5, page, 0, 0));
    ASSERT_EQ(page.size(), 100u);
    for (size_t i = 0; i < page.size(); ++i)
        EXPECT_EQ(page[i]->getItemId(), inserted[i]);
}

TEST_F(MessageStoreFile, PagesByKeyMatchPagesByOffsetInEveryConversation)
{
    struct Case {
        uint32_t range;
        uint64_t id;
        bool (MessageStoreDB::*byOffset)(uint64_t, std::vector<Message*>&, int, int);
        bool (MessageStoreDB::*byKey)(uint64_t, std::vector<Message*>&, const MessageStoreDB::PageKey&, int);
    };
    const Case cases[] = {
        {3, 5, &MessageStoreDB::loadMessagesForUser, &MessageStoreDB::loadMessagesForUser},
        {2, 9, &MessageStoreDB::loadMessagesForClient, &MessageStoreDB::loadMessagesForClient},
        {4, 7, &MessageStoreDB::loadMessagesForGroup, &MessageStoreDB::loadMessagesForGroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        // Ties of create time, and rows inserted out of time order.
        for (int i = 0; i < 95; ++i)
            add(c.range, c.id, MessageType::TEXT, MessageState::READ, 1000 + uint64_t((i * 37) % 95) / 4);
        add(c.range, c.id + 100, MessageType::TEXT, MessageState::READ, 1010);
        auto r = reader();
        std::vector<uint64_t> byOffset, byKey;
        std::vector<Message*> page;
        for (int offset = 0; offset < 120; offset += 30) {
            ASSERT_TRUE((r.get()->*c.byOffset)(c.id, page, offset, 30));
            for (Message* m : page)
                byOffset.push_back(m->getItemId());
        }
        ASSERT_EQ(byOffset.size(), 95u);
        ASSERT_TRUE((r.get()->*c.byOffset)(c.id, page, 0, 30));
        while (!page.empty()) {
            for (Message* m : page)
                byKey.push_back(m->getItemId());
            MessageStoreDB::PageKey key = MessageStoreDB::pageKeyOf(page.back());
            ASSERT_TRUE((r.get()->*c.byKey)(c.id, page, key, 30));
        }
        EXPECT_EQ(byKey, byOffset);
    }
}

TEST_F(MessageStoreFile, APageByKeyIsReadFromTheConversationIndexWithoutASort)
{
    const char* const sqls[][2] = {
        {"select * from messages where range = ? and user_id = ? and create_time <= ? and (create_time < ? or id < ?) "
         "order by create_time desc, id desc limit ?;",
         "messages_user_conversation_idx (user_id=? AND range=? AND create_time<?)"},
        {"select * from messages where range = ? and group_id = ? and create_time <= ? and (create_time < ? or id < "
         "?) order by create_time desc, id desc limit ?;",
         "messages_group_conversation_idx (group_id=? AND range=? AND create_time<?)"},
        {"select * from messages where range = ? and client_id = ? and create_time <= ? and (create_time < ? or id < "
         "?) order by create_time desc, id desc limit ?;",
         "messages_client_conversation_idx (client_id=? AND create_time<?)"},
    };
    for (const auto& sql : sqls) {
        SCOPED_TRACE(sql[0]);
        SQLiteDBQuery q = db().prepare(std::string("EXPLAIN QUERY PLAN ") + sql[0]);
        std::string detail;
        for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next())
            detail += row.getText("detail") + "; ";
        EXPECT_NE(detail.find(sql[1]), std::string::npos) << detail;
        EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << detail;
    }
}

TEST_F(MessageStoreFile, DeletingAConversationTakesRowsItemsAndCachedRecords)
{
    Message* kept = add(3, 6, MessageType::TEXT, MessageState::READ, 1);
    Message* keptGroup = add(4, 5, MessageType::TEXT, MessageState::READ, 1);
    std::vector<Message*> gone;
    for (int i = 0; i < 50; ++i)
        gone.push_back(add(3, 5, MessageType::TEXT, MessageState::READ, uint64_t(i)));
    TransferItem* item = items.findOrCreate(gone[3]->getItemId(), true, gone[3], nullptr);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->store());
    TransferItem* other = items.findOrCreate(kept->getItemId(), true, kept, nullptr);
    ASSERT_TRUE(other->store());
    // A later run's store has the conversation in its table only, not in memory.
    auto r = reader();
    EXPECT_EQ(messages.deleteMessagesForUser(5), 50);
    EXPECT_EQ(rowCount(db(), "where user_id = 5 and range = 3"), 0);
    EXPECT_EQ(rowCount(db(), ""), 2);
    EXPECT_EQ(db().queryInt("select count(*) from transfer_items;", 0), 1);
    EXPECT_TRUE(item->isRemoved());
    EXPECT_FALSE(other->isRemoved());
    for (Message* m : gone) {
        EXPECT_TRUE(m->isRemoved());
        EXPECT_FALSE(messages.isCached(m));
        EXPECT_FALSE(m->store(false));
    }
    EXPECT_TRUE(messages.isCached(kept));
    EXPECT_TRUE(messages.isCached(keptGroup));
    EXPECT_EQ(messages.find(gone[0]->getItemId()), nullptr);
    EXPECT_EQ(r->deleteMessagesForUser(5), 0);
    EXPECT_EQ(messages.deleteMessagesForGroup(5), 1);
    EXPECT_TRUE(keptGroup->isRemoved());
}

TEST_F(MessageStoreFile, MarkingReadWritesTheStateColumnOnly)
{
    Message* m = add(3, 5, MessageType::TEXT, MessageState::RECEIVED, 100);
    m->setTransferTime(77);
    // In memory only: marking read must not carry it to the table.
    m->setCreateTime(999);
    ASSERT_TRUE(db().exec("create table updates (sql TEXT);"
                          "create trigger times_written after update of create_time, transfer_time, data on messages "
                          "begin insert into updates values ('times'); end;"));
    std::vector<Message*> list{m};
    EXPECT_EQ(messages.markMessagesRead(list, false), 1);
    EXPECT_EQ(db().queryInt("select count(*) from updates;", 0), 0);
    EXPECT_EQ(rowCount(db(), "where message_state = 32 and create_time = 100 and transfer_time = 0"), 1);
}

TEST_F(MessageStoreFile, ABatchWritesAtItsEndAndThenRunsWhatWaitedForIt)
{
    std::vector<std::string> order;
    messages.beginBatch();
    Message* a = add(3, 5, MessageType::TEXT, MessageState::RECEIVED, 1);
    messages.afterCommit([&] { order.push_back("ack a rows=" + std::to_string(rowCount(db(), ""))); });
    a->setState(MessageState::READ, true, false);
    Message* b = add(3, 5, MessageType::TEXT, MessageState::QUEUED, 2);
    b->setState(MessageState::SEND, true, false);
    messages.afterCommit([&] { order.push_back("ack b rows=" + std::to_string(rowCount(db(), ""))); });
    // Held back, yet found by item id.
    EXPECT_EQ(rowCount(db(), ""), 0);
    EXPECT_EQ(messages.find(a->getItemId()), a);
    EXPECT_TRUE(order.empty());
    // Another thread's stores are not held back by this thread's batch.
    std::thread([&] { add(3, 8, MessageType::TEXT, MessageState::READ, 3); }).join();
    EXPECT_EQ(rowCount(db(), ""), 1);
    messages.beginBatch();
    EXPECT_TRUE(messages.endBatch());
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(messages.endBatch());
    EXPECT_EQ(order, (std::vector<std::string>{"ack a rows=3", "ack b rows=3"}));
    EXPECT_EQ(rowCount(db(), "where user_id = 5 and message_state = 32"), 1);
    EXPECT_EQ(rowCount(db(), "where user_id = 5 and message_state = 2"), 1);
    // Outside a batch the work runs at once.
    messages.afterCommit([&] { order.push_back("now"); });
    EXPECT_EQ(order.back(), "now");
}

TEST_F(MessageStoreFile, ABatchThatCannotBeWrittenDropsItsRepliesAndForgetsItsNewMessages)
{
    Message* old = add(3, 5, MessageType::TEXT, MessageState::RECEIVED, 1);
    messages.beginBatch();
    bool acked = false;
    Message* fresh = add(3, 5, MessageType::TEXT, MessageState::RECEIVED, 2);
    old->setState(MessageState::READ, true, false);
    messages.afterCommit([&] { acked = true; });
    // The insert of the batch fails on a constraint of its own table.
    ASSERT_TRUE(db().exec("create trigger refuse before insert on messages begin select raise(abort, 'full'); end;"));
    LogCapture log;
    EXPECT_FALSE(messages.endBatch());
    EXPECT_FALSE(acked);
    EXPECT_EQ(rowCount(db(), ""), 1);
    EXPECT_EQ(rowCount(db(), "where message_state = 16"), 1);
    // Delivered again, the message is stored anew.
    EXPECT_FALSE(messages.isCached(fresh));
    EXPECT_EQ(messages.find(fresh->getItemId()), nullptr);
    EXPECT_TRUE(messages.isCached(old));
    EXPECT_TRUE(log.contains("MessageStoreDB: insert into table failed!"));
}

TEST_F(MessageStoreFile, ABatchHandedOnRepliesOnlyAfterItsCommit)
{
    std::promise<int> rowsAtReply;
    messages.beginBatch();
    add(3, 5, MessageType::TEXT, MessageState::RECEIVED, 1);
    messages.afterCommit([&] { rowsAtReply.set_value(rowCount(db(), "")); });
    EXPECT_TRUE(messages.endBatch(false));
    std::future<int> rows = rowsAtReply.get_future();
    ASSERT_EQ(rows.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(rows.get(), 1);

    ASSERT_TRUE(db().exec("create trigger refuse before insert on messages begin select raise(abort, 'full'); end;"));
    std::atomic<bool> replied{false};
    std::atomic<int> toldWritten{-1};
    messages.beginBatch();
    Message* lost = add(3, 5, MessageType::TEXT, MessageState::RECEIVED, 2);
    messages.afterCommit([&] { replied = true; });
    messages.afterCommitOrNot([&](bool written) { toldWritten = written ? 1 : 0; });
    EXPECT_TRUE(messages.endBatch(false));
    messages.waitForWrites();
    EXPECT_FALSE(replied.load());
    // Whoever must know is told, so that a message not stored is not shown as sent.
    EXPECT_EQ(toldWritten.load(), 0);
    // Not in the table, so not in the cache either: delivered again, it is stored.
    EXPECT_EQ(messages.find(lost->getItemId()), nullptr);
    EXPECT_FALSE(messages.isCached(lost));
}

TEST_F(MessageStoreFile, ALaterWriteTakesNoCommitOfItsOwnButGoesWithTheNextOrWhenDue)
{
    MessageStoreDB::Timing timing;
    timing.laterWriteDelayMs = 600000;
    messages.setTiming(timing);
    Message* a = add(3, 5, MessageType::TEXT, MessageState::QUEUED, 1);
    Message* b = add(3, 5, MessageType::TEXT, MessageState::QUEUED, 2);
    const uint64_t commits = db().commitCount();
    a->setStateWrittenLater(MessageState::SEND, false);
    b->setStateWrittenLater(MessageState::SEND, false);
    messages.beginBatch();
    a->setStateWrittenLater(MessageState::DELIVERED, false);
    EXPECT_TRUE(messages.endBatch(false));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(db().commitCount(), commits);
    EXPECT_EQ(rowCount(db(), "where message_state = 1"), 2);

    // A write that wants its commit takes them along, in the same transaction.
    Message* c = add(3, 5, MessageType::TEXT, MessageState::QUEUED, 3);
    EXPECT_EQ(db().commitCount(), commits + 1);
    EXPECT_EQ(rowCount(db(), "where message_state = 3"), 1);
    EXPECT_EQ(rowCount(db(), "where message_state = 2"), 1);
    EXPECT_EQ(rowCount(db(), "where message_state = 1"), 1);

    // A write that wants its commit within a batch with later ones makes the
    // whole batch go now.
    messages.beginBatch();
    b->setStateWrittenLater(MessageState::DELIVERED, false);
    c->setState(MessageState::REJECTED, true, false);
    c->setStateWrittenLater(MessageState::SEND, false);
    EXPECT_TRUE(messages.endBatch());
    EXPECT_EQ(db().commitCount(), commits + 2);
    EXPECT_EQ(rowCount(db(), "where message_state = 3"), 2);
    EXPECT_EQ(rowCount(db(), "where message_state = 2"), 1);

    // A read through the store sees what waits.
    c->setStateWrittenLater(MessageState::DELIVERED, false);
    EXPECT_EQ(messages.countUnreadAll(), 0);
    EXPECT_EQ(rowCount(db(), "where message_state = 3"), 3);
    EXPECT_EQ(db().commitCount(), commits + 3);

    // Alone, a later write reaches the table once it is due.
    timing.laterWriteDelayMs = 50;
    messages.setTiming(timing);
    a->setStateWrittenLater(MessageState::SEND, false);
    for (int i = 0; i < 3000 && rowCount(db(), "where message_state = 2") != 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(rowCount(db(), "where message_state = 2"), 1);
    EXPECT_EQ(db().commitCount(), commits + 4);
    // And a store that goes away writes what waits first.
    timing.laterWriteDelayMs = 600000;
    messages.setTiming(timing);
    b->setStateWrittenLater(MessageState::SEND, false);
    messages.setDatabase(nullptr);
    EXPECT_EQ(rowCount(db(), "where message_state = 2"), 2);
    messages.setDatabase(&db());
}

// Work handed on after writes runs once they are in the table, on the writer,
// where the store's reads do not wait; nobody waits for it.
TEST_F(MessageStoreFile, WorkAfterTheWritesSeesThemAndNobodyWaits)
{
    MessageStoreDB::Timing timing;
    timing.laterWriteDelayMs = 600000;
    messages.setTiming(timing);
    Message* a = add(3, 5, MessageType::TEXT, MessageState::DELIVERED, 1);
    messages.waitForWrites();
    EXPECT_FALSE(messages.writesPending());
    a->setStateWrittenLater(MessageState::RECEIVED, false);
    EXPECT_TRUE(messages.writesPending());
    std::promise<int> unread;
    messages.afterWrites([&] { unread.set_value(messages.countUnreadContacts()); });
    std::future<int> counted = unread.get_future();
    ASSERT_EQ(counted.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(counted.get(), 1);
    for (int i = 0; i < 3000 && messages.writesPending(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(messages.writesPending());
}

TEST_F(MessageStoreFile, TrimsKeepShownAndBusyRecordsAndFreeOthersAWholePeriodAfterTheirLastUse)
{
    std::vector<Message*> idle;
    for (int i = 0; i < 10; ++i)
        idle.push_back(add(3, 5, MessageType::TEXT, MessageState::READ, uint64_t(i), "idle " + std::to_string(i)));
    Message* queued = add(3, 5, MessageType::TEXT, MessageState::QUEUED, 20);
    Message* withItem = add(3, 5, MessageType::FILE, MessageState::DELIVERED, 21);
    withItem->writeFieldBytes(MessageTag::TRANSFER_ITEM, Bytes{1, 2, 3});
    std::vector<Message*> shown;
    for (int i = 0; i < 5; ++i)
        shown.push_back(add(4, 6, MessageType::TEXT, MessageState::READ, uint64_t(i)));
    messages.setConversationShown(4, 6, true);
    const size_t all = messages.cacheSize();
    ASSERT_EQ(all, 17u);

    // Used in this period: nothing leaves.
    EXPECT_EQ(messages.trimCache(), 0u);
    EXPECT_EQ(messages.cacheSize(), all);
    // Unused for a period: out of the cache, still allocated for whoever holds one.
    EXPECT_EQ(messages.trimCache(), 0u);
    EXPECT_EQ(messages.cacheSize(), all - idle.size());
    for (size_t i = 0; i < idle.size(); ++i)
        EXPECT_EQ(idle[i]->getText(), "idle " + std::to_string(i));
    // A holder that writes its record takes it back into the cache.
    idle[0]->setState(MessageState::RECEIVED, true, false);
    EXPECT_TRUE(messages.isCached(idle[0]));
    // A lookup finds the table's row in a new record.
    Message* again = messages.find(idle[1]->getItemId());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, idle[1]);
    EXPECT_EQ(again->getText(), "idle 1");
    EXPECT_EQ(messages.trimCache(), idle.size() - 1);
    EXPECT_TRUE(messages.isCached(idle[0]));
    EXPECT_EQ(idle[0]->getText(), "idle 0");
    EXPECT_TRUE(messages.isCached(queued));
    EXPECT_TRUE(messages.isCached(withItem));
    for (Message* m : shown)
        EXPECT_TRUE(messages.isCached(m));
    EXPECT_EQ(rowCount(db(), "where message_state = 16"), 1);

    // Off the screen, the conversation goes too.
    messages.setConversationShown(4, 6, false);
    messages.trimCache();
    messages.trimCache();
    for (Message* m : shown)
        EXPECT_FALSE(messages.isCached(m));
    EXPECT_TRUE(messages.isCached(queued));
}

TEST_F(MessageStoreFile, CachedMessagesAreTakenAsTheyAre)
{
    Message* m = add(2, 9, MessageType::TEXT, MessageState::RECEIVED, 10, "stored");
    m->setContent(Record().str(15, "in memory").bytes());
    std::vector<Message*> page{nullptr, nullptr};
    ASSERT_TRUE(messages.loadMessagesForClient(9, page, 0, 30));
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0], m);
    EXPECT_EQ(page[0]->getText(), "in memory");
}

TEST_F(MessageStoreFile, CountsConsiderConversationMessagesOnly)
{
    for (uint32_t type : {1u, 2u, 3u, 5u, 4u, 32u, 33u, 34u, 64u}) {
        add(3, 5, type, MessageState::RECEIVED, 1);
        add(2, 6, type, MessageState::RECEIVED, 1);
        add(4, 7, type, MessageState::RECEIVED, 1);
    }
    add(3, 5, 1, MessageState::READ, 2);
    add(3, 5, 1, MessageState::DELIVERED, 2);
    add(1, 6, 1, MessageState::RECEIVED, 2);
    auto r = reader();
    EXPECT_EQ(r->countUnreadForUser(5), 4);
    EXPECT_EQ(r->countUnreadForClient(6), 5) << "device counts also cover range 1";
    EXPECT_EQ(r->countUnreadForGroup(7), 4);
    EXPECT_EQ(r->countUnreadAll(), 13);
    EXPECT_EQ(r->countUnreadContacts(), 4);
    EXPECT_EQ(r->countUnreadClients(), 4);
    EXPECT_EQ(r->countUnreadGroups(), 4);
    EXPECT_EQ(r->countUnreadForUser(12345), 0);
    EXPECT_EQ(r->countUnreadForUser(nullptr), 0);
}

TEST_F(MessageStoreFile, LatestItemPrefersUnread)
{
    auto r = reader();
    EXPECT_EQ(r->getLatestItemForUser(5, false), 0u);
    Message* unread = add(3, 5, 1, MessageState::RECEIVED, 10);
    Message* read = add(3, 5, 1, MessageState::READ, 20);
    Message* sent = add(3, 5, 1, MessageState::DELIVERED, 30);
    add(3, 5, 32, MessageState::RECEIVED, 40);
    EXPECT_EQ(r->getLatestItemForUser(5, false), unread->getItemId());
    EXPECT_EQ(r->getLatestItemForUser(5, true), unread->getItemId());
    unread->setState(MessageState::READ, true, false);
    EXPECT_EQ(r->getLatestItemForUser(5, false), sent->getItemId());
    EXPECT_EQ(r->getLatestItemForUser(5, true), read->getItemId());

    Message* g1 = add(4, 7, 1, MessageState::READ, 10);
    add(4, 7, 1, MessageState::SEND, 20);
    EXPECT_EQ(r->getLatestItemForGroup(7, true), g1->getItemId());
    Message* g3 = add(4, 7, 3, MessageState::RECEIVED, 5);
    EXPECT_EQ(r->getLatestItemForGroup(7, false), g3->getItemId());

    Message* d1 = add(2, 6, 1, MessageState::RECEIVED, 10);
    Message* d2 = add(2, 6, 1, MessageState::READ, 20);
    add(2, 6, 1, MessageState::DELIVERED, 30);
    EXPECT_EQ(r->getLatestItemForClient(6), d2->getItemId()) << "no preference for unread, outgoing ignored";
    (void)d1;
}

// Among unread messages of one create time the lookup takes the highest type,
// then the last row (the unread index read backwards); among the rest the last
// row. The lookup of many conversations at once must pick the same message.
TEST_F(MessageStoreFile, LatestItemTiesAreSettledByTypeThenRowAmongUnreadAndByRowOtherwise)
{
    auto r = reader();
    Message* image = add(MessageRange::CONTACT, 5, MessageType::IMAGE, MessageState::RECEIVED, 50);
    add(MessageRange::CONTACT, 5, MessageType::TEXT, MessageState::RECEIVED, 50);
    add(MessageRange::CONTACT, 5, MessageType::TEXT, MessageState::READ, 60);
    EXPECT_EQ(r->getLatestItemForUser(5, false), image->getItemId());
    EXPECT_EQ(r->getLatestItemForUser(5, true), image->getItemId());

    add(MessageRange::CONTACT, 6, MessageType::IMAGE, MessageState::READ, 70);
    Message* text = add(MessageRange::CONTACT, 6, MessageType::TEXT, MessageState::READ, 70);
    EXPECT_EQ(r->getLatestItemForUser(6, false), text->getItemId());

    add(MessageRange::GROUP, 7, MessageType::TEXT, MessageState::RECEIVED, 80);
    Message* second = add(MessageRange::GROUP, 7, MessageType::TEXT, MessageState::RECEIVED, 80);
    EXPECT_EQ(r->getLatestItemForGroup(7, false), second->getItemId());

    // Ids are 64-bit patterns; the high bit is no sign.
    const uint64_t high = (uint64_t(1) << 63) + 5;
    Message* far = add(MessageRange::CONTACT, high, MessageType::TEXT, MessageState::READ, 90);
    EXPECT_EQ(r->getLatestItemForUser(high, false), far->getItemId());

    auto users = r->loadLatestForUsers({5, 6, high});
    auto groups = r->loadLatestForGroups({7});
    ASSERT_EQ(users.count(high), 1u);
    EXPECT_EQ(users[high]->getItemId(), far->getItemId());
    ASSERT_EQ(users.count(5), 1u);
    ASSERT_EQ(users.count(6), 1u);
    ASSERT_EQ(groups.count(7), 1u);
    EXPECT_EQ(users[5]->getItemId(), image->getItemId());
    EXPECT_EQ(users[6]->getItemId(), text->getItemId());
    EXPECT_EQ(groups[7]->getItemId(), second->getItemId());
}

// The latest messages of all conversations at once against the lookup of each
// conversation and its load: conversations with ties of every kind, with only
// messages that are no conversation messages, emptied ones, ones whose newest
// message was deleted, and messages of other ranges that carry the same ids.
TEST_F(MessageStoreFile, LatestOfAllConversationsIsWhatEachLookupGives)
{
    const uint32_t kinds[] = {MessageType::TEXT,         MessageType::IMAGE,
                              MessageType::FILE,         MessageType::CONTACT_FORWARD,
                              MessageType::CONTACT_DATA, MessageType::USER_UPDATE_GROUP};
    const uint32_t states[] = {MessageState::RECEIVED, MessageState::READ, MessageState::DELIVERED,
                               MessageState::QUEUED};
    const uint32_t ranges[] = {MessageRange::CONTACT, MessageRange::GROUP, MessageRange::OWN_DEVICE};
    std::mt19937 random(1234);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    std::vector<Message*> made;
    messages.beginBatch();
    for (int i = 0; i < 1500; ++i) {
        uint32_t range = ranges[pick(3)];
        // Few create times, so that ties are common; ids 1 to 40.
        made.push_back(add(range, uint64_t(1 + pick(40)), kinds[pick(6)], states[pick(4)], uint64_t(pick(12))));
    }
    ASSERT_TRUE(messages.endBatch());
    // Peers whose messages are all of other types.
    add(MessageRange::CONTACT, 60, MessageType::USER_UPDATE_CONTACT, MessageState::RECEIVED, 5);
    add(MessageRange::GROUP, 60, MessageType::GROUP_DESCRIPTION, MessageState::READ, 5);
    // Deleted messages: a few at random (some a conversation's newest) and two
    // whole conversations.
    for (int i = 0; i < 200; ++i)
        messages.remove(made[size_t(pick(int(made.size())))]);
    EXPECT_GT(messages.deleteMessagesForUser(3), 0);
    EXPECT_GT(messages.deleteMessagesForGroup(4), 0);

    // The answer for one conversation: absent when the lookup of that
    // conversation finds nothing, else the record that find gives on the same
    // store, holding the row that a store of its own reads for that item.
    auto same = [](const std::unordered_map<uint64_t, Message*>& all, uint64_t id, uint64_t item, MessageStoreDB& store,
                   MessageStoreDB& oracle) {
        auto found = all.find(id);
        if (item == 0)
            return found == all.end();
        if (found == all.end() || found->second != store.find(item))
            return false;
        const Message* m = found->second;
        const Message* o = oracle.find(item);
        return o && m->getItemId() == item && m->getRowId() == o->getRowId() &&
               m->getCreateTime() == o->getCreateTime() && m->getState() == o->getState() &&
               m->getType() == o->getType() && m->getText() == o->getText();
    };
    auto check = [&](MessageStoreDB& store, const char* which, SQLiteDB* connection = nullptr) {
        SCOPED_TRACE(which);
        std::vector<uint64_t> ids;
        for (uint64_t id = 0; id <= 70; ++id)
            ids.push_back(id);
        // An id twice gives its message once.
        ids.push_back(7);
        auto users = store.loadLatestForUsers(ids, connection);
        auto groups = store.loadLatestForGroups(ids);
        auto oracle = reader();
        size_t usersSeen = 0, groupsSeen = 0;
        for (uint64_t id = 0; id <= 70; ++id) {
            SCOPED_TRACE(id);
            uint64_t user = oracle->getLatestItemForUser(id, false);
            EXPECT_TRUE(same(users, id, user, store, *oracle));
            usersSeen += user != 0;
            uint64_t group = oracle->getLatestItemForGroup(id, false);
            EXPECT_TRUE(same(groups, id, group, store, *oracle));
            groupsSeen += group != 0;
        }
        EXPECT_EQ(users.size(), usersSeen) << "no other ids";
        EXPECT_EQ(groups.size(), groupsSeen) << "no other ids";
        EXPECT_GT(usersSeen, 30u);
        EXPECT_GT(groupsSeen, 30u);
        EXPECT_EQ(users.count(3), 0u);
        EXPECT_EQ(groups.count(4), 0u);
        EXPECT_EQ(users.count(60), 0u);
        EXPECT_EQ(groups.count(60), 0u);
    };
    EXPECT_TRUE(messages.loadLatestForUsers({}).empty());
    // From rows read into new records, and from the records already cached.
    auto fresh = reader();
    check(*fresh, "a store that has cached nothing");
    check(messages, "the store that made the messages");
    // Through another connection to the file, as a start reads beside the
    // store's own.
    SQLiteDB other;
    ASSERT_TRUE(other.open(dir.file("Orv.db"), ClientDatabase::kSchemaVersion, nullptr));
    check(*reader(), "a fresh store read through another connection", &other);
    const auto unread = messages.countUnreadByUser();
    EXPECT_FALSE(unread.empty());
    EXPECT_EQ(messages.countUnreadByUser(&other), unread);
}

// Counts the UPDATE statements the engine runs on a connection while it lives.
class UpdateCounter {
public:
    explicit UpdateCounter(SQLiteDB& db) : mDb(db.handle())
    {
        sqlite3_trace_v2(mDb, SQLITE_TRACE_STMT, &UpdateCounter::onStatement, this);
    }
    ~UpdateCounter() { sqlite3_trace_v2(mDb, 0, nullptr, nullptr); }
    int updates = 0;

private:
    static int onStatement(unsigned, void* self, void* stmt, void*)
    {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (sql && sqlite3_strnicmp(sql, "update", 6) == 0)
            ++static_cast<UpdateCounter*>(self)->updates;
        return 0;
    }
    sqlite3* mDb;
};

TEST_F(MessageStoreFile, MarkConversationReadInOneGo)
{
    CountingListener listener;
    Message::setChangeListener(&listener);
    for (int i = 0; i < 250; ++i)
        add(3, 5, 1, MessageState::RECEIVED, uint64_t(i));
    add(3, 5, 32, MessageState::RECEIVED, 1);
    add(3, 8, 1, MessageState::RECEIVED, 1);
    std::vector<Message*> changed;
    {
        UpdateCounter counter(db());
        EXPECT_EQ(messages.markReadForUser(5, changed, true), 250);
        EXPECT_EQ(counter.updates, 1) << "one statement, however many rows";
    }
    EXPECT_EQ(changed.size(), 250u);
    EXPECT_EQ(listener.calls, 250);
    Message::setChangeListener(nullptr);
    EXPECT_EQ(rowCount(db(), "where user_id = 5 and message_state = 32"), 250);
    EXPECT_EQ(messages.countUnreadForUser(5), 0);
    EXPECT_EQ(messages.countUnreadForUser(8), 1);
    EXPECT_EQ(messages.markReadForUser(5, changed, true), 0);
    EXPECT_TRUE(changed.empty());
}

// Marking a whole conversation read without reading it: one statement, the
// cached records change with their rows, and every message that changed is
// named (once) for its read receipt, whether a record of it was read or not.
TEST_F(MessageStoreFile, MarkingAConversationReadIsOneStatementThatNamesEveryMessage)
{
    CountingListener listener;
    Message::setChangeListener(&listener);
    std::set<uint64_t> expected;
    std::vector<Message*> cached;
    for (int i = 0; i < 40; ++i) {
        cached.push_back(add(3, 5, 1, MessageState::RECEIVED, uint64_t(i)));
        expected.insert(cached.back()->getItemId());
    }
    Message* system = add(3, 5, 32, MessageState::RECEIVED, 1);
    Message* other = add(3, 8, 1, MessageState::RECEIVED, 1);
    add(3, 5, 1, MessageState::READ, 2);
    // Rows that no record of this run has read.
    ASSERT_TRUE(db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                          "INSERT INTO messages(range, client_id, user_id, group_id, item_id, message_state, "
                          "create_time, transfer_time, message_type, version, data) "
                          "SELECT 3, 0, 5, 0, 5000000 + i, 16, i, i, 1, 4, x'' FROM n;"));
    for (uint64_t i = 1; i <= 500; ++i)
        expected.insert(5000000 + i);
    const size_t cachedBefore = messages.cacheSize();

    std::vector<MessageStoreDB::ReadMark> marked;
    {
        UpdateCounter counter(db());
        EXPECT_EQ(messages.markConversationRead(MessageRange::CONTACT, 5, marked, true), 540);
        EXPECT_EQ(counter.updates, 1);
    }
    std::set<uint64_t> named;
    for (const MessageStoreDB::ReadMark& m : marked) {
        EXPECT_EQ(m.range, MessageRange::CONTACT);
        EXPECT_EQ(m.senderId, 5u);
        EXPECT_TRUE(named.insert(m.itemId).second) << "named twice: " << m.itemId;
    }
    EXPECT_EQ(named, expected);
    EXPECT_EQ(messages.cacheSize(), cachedBefore) << "nothing read into records";
    EXPECT_EQ(listener.calls, 40) << "the records that changed";
    for (Message* m : cached)
        EXPECT_EQ(m->getState(), MessageState::READ);
    EXPECT_EQ(system->getState(), MessageState::RECEIVED);
    EXPECT_EQ(other->getState(), MessageState::RECEIVED);
    EXPECT_EQ(rowCount(db(), "where user_id = 5 and message_state = 32"), 541);
    EXPECT_EQ(messages.countUnreadForUser(5), 0);
    EXPECT_EQ(messages.countUnreadForUser(8), 1);
    EXPECT_EQ(reader()->loadByItemId(5000001, true)->getState(), MessageState::READ);
    EXPECT_EQ(messages.markConversationRead(MessageRange::CONTACT, 5, marked, true), 0);
    EXPECT_TRUE(marked.empty());
    EXPECT_EQ(listener.calls, 40) << "nothing changed, nothing told";
    // When no record of the conversation is cached, one message is still told,
    // so that its unread count is taken again.
    ASSERT_TRUE(
        db().exec("INSERT INTO messages(range, client_id, user_id, group_id, item_id, message_state, "
                  "create_time, transfer_time, message_type, version, data) "
                  "VALUES (3, 0, 11, 0, 6000001, 16, 1, 1, 1, 4, x''), (3, 0, 11, 0, 6000002, 16, 2, 2, 1, 4, x'');"));
    EXPECT_EQ(messages.markConversationRead(MessageRange::CONTACT, 11, marked, true), 2);
    EXPECT_EQ(listener.calls, 41);
    EXPECT_EQ(messages.countUnreadForUser(11), 0);

    // An own device's conversation has no range condition, as its unread list;
    // a group's receipts name the sender.
    add(MessageRange::OWN_DEVICE, 7, 1, MessageState::RECEIVED, 1);
    add(MessageRange::OWN_ACCOUNT, 7, 1, MessageState::RECEIVED, 2);
    add(MessageRange::OWN_DEVICE, 9, 1, MessageState::RECEIVED, 3);
    add(MessageRange::GROUP, 6, 1, MessageState::RECEIVED, 4);
    EXPECT_EQ(messages.markConversationRead(MessageRange::OWN_DEVICE, 7, marked, true), 2);
    std::set<uint32_t> ranges;
    for (const MessageStoreDB::ReadMark& m : marked) {
        EXPECT_EQ(m.senderId, 7u);
        ranges.insert(m.range);
    }
    EXPECT_EQ(ranges, (std::set<uint32_t>{MessageRange::OWN_ACCOUNT, MessageRange::OWN_DEVICE}));
    EXPECT_EQ(messages.countUnreadForClient(uint64_t(9)), 1);
    EXPECT_EQ(messages.markConversationRead(MessageRange::GROUP, 6, marked, true), 1);
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].range, MessageRange::GROUP);
    EXPECT_EQ(marked[0].senderId, 7u);
    Message::setChangeListener(nullptr);
}

TEST_F(MessageStoreFile, RemovalIsFinal)
{
    std::string path = dir.file("f.bin");
    std::ofstream(path) << "abc";
    Contact contact;
    contact.setUserId(5);
    Message* m = createNewFileMessage(3, &contact, "file", path);
    ASSERT_TRUE(m);
    TransferItem* item = m->getTransferItem();
    ASSERT_TRUE(item);
    ASSERT_NE(item->getRowId(), -1);
    EXPECT_EQ(rowCount(db(), ""), 1);

    m->remove(true);
    EXPECT_EQ(m->getRowId(), -1);
    EXPECT_EQ(rowCount(db(), ""), 0);
    EXPECT_EQ(db().queryInt("select count(*) from transfer_items;", 0), 0);
    // Later state changes of the stale pointers write nothing back.
    LogCapture log;
    m->setState(MessageState::DELIVERED, true, false);
    EXPECT_FALSE(m->store(true));
    item->setState(TransferState::SEND_SUCCESS, true);
    item->setQueuePriority(80, true);
    EXPECT_EQ(rowCount(db(), ""), 0);
    EXPECT_EQ(db().queryInt("select count(*) from transfer_items;", 0), 0);
    EXPECT_EQ(findMessage(m->getItemId()), nullptr);
    EXPECT_EQ(findTransferItem(item->getItemId()), nullptr);
    EXPECT_TRUE(log.contains("is not stored again"));

    // A record without a row only leaves the cache.
    auto* loose = new Message();
    loose->setItemId(4242);
    ASSERT_TRUE(messages.MessageStore::store(loose, true));
    messages.remove(loose);
    EXPECT_FALSE(messages.isCached(loose));
}

TEST_F(MessageStoreFile, LookupsThatMissMakeNothing)
{
    size_t cached = messages.cacheSize();
    EXPECT_EQ(messages.find(987654), nullptr);
    EXPECT_EQ(messages.loadByItemId(987654, true), nullptr);
    EXPECT_EQ(messages.cacheSize(), cached);
    size_t cachedItems = items.cacheSize();
    EXPECT_EQ(items.find(987654), nullptr);
    EXPECT_EQ(findTransferItem(987654), nullptr);
    EXPECT_EQ(items.cacheSize(), cachedItems);
}

TEST_F(MessageStoreFile, QueuedMessagesOldestFirst)
{
    Message* late = add(3, 5, 1, MessageState::QUEUED, 20);
    Message* early = add(3, 6, 1, MessageState::QUEUED, 10);
    add(3, 6, 1, MessageState::SEND, 5);
    auto r = reader();
    std::vector<Message*> list;
    ASSERT_TRUE(r->loadQueued(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->getItemId(), early->getItemId());
    EXPECT_EQ(list[1]->getItemId(), late->getItemId());
    ASSERT_TRUE(r->loadUnreadAll(list));
    EXPECT_TRUE(list.empty());
}

TEST_F(MessageStoreFile, FailuresAnswerFalseWithoutThrowing)
{
    ASSERT_TRUE(dropMessagesTable(&db()));
    auto* m = new Message();
    m->setItemId(1);
    m->setRange(3);
    LogCapture log;
    bool stored = true;
    EXPECT_NO_THROW(stored = messages.store(m, true));
    EXPECT_FALSE(stored);
    EXPECT_EQ(m->getRowId(), -1);
    EXPECT_FALSE(messages.isCached(m));
    EXPECT_TRUE(log.has("MessageStoreDB: insert into table failed!"));
    std::vector<Message*> list{m};
    EXPECT_FALSE(messages.loadMessagesForUser(5, list, 0, 30));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(messages.countUnreadAll(), 0);
    EXPECT_EQ(messages.getLatestItemForUser(5, true), 0u);
    log.clear();
    EXPECT_TRUE(messages.loadLatestForUsers({5}).empty());
    EXPECT_TRUE(log.contains("MessageStoreDB: loadLatestForUsers() Exception")) << log.all();
    EXPECT_EQ(messages.find(1), nullptr);
    delete m;
}

// Pages, counts and latest items reach their rows through an index, without a
// sort over the conversation.
TEST_F(MessageStoreFile, QueriesUseTheConversationIndexes)
{
    struct Plan {
        std::string sql;
        int params;
        const char* index;
    };
    std::vector<Plan> plans = {
        {"select * from messages where range = ? and user_id = ? order by create_time desc, id desc limit ?,?;", 4,
         "messages_user_conversation_idx"},
        {"select * from messages where range = ? and group_id = ? order by create_time desc, id desc limit ?,?;", 4,
         "messages_group_conversation_idx"},
        {"select item_id from messages where user_id = ? AND range = ? AND message_state = ? AND "
         "message_type IN(?,?,?,?) order by create_time DESC, message_type DESC, id DESC limit 1;",
         7, "messages_user_unread_idx"},
        {"select item_id from messages where group_id = ? AND range = ? AND message_state = ? AND "
         "message_type IN(?,?,?,?) order by create_time DESC, message_type DESC, id DESC limit 1;",
         7, "messages_group_unread_idx"},
        {"select count(id) from messages where message_state = ? AND message_type IN(?,?,?,?);", 5,
         "COVERING INDEX messages_"},
        {"select item_id from messages where user_id = ? AND range = ? AND message_type IN(?,?,?,?) "
         "order by create_time DESC, id DESC limit 1;",
         6, "messages_user_conversation_idx"},
        {"select item_id from messages where client_id = ? AND +message_state IN (?,?) AND "
         "message_type IN(?,?,?,?) order by create_time DESC, id DESC limit 1;",
         7, "messages_client_conversation_idx"},
        {"select count(id) from messages where user_id = ? and range = ? and message_state = ? AND "
         "message_type IN(?,?,?,?);",
         7, "COVERING INDEX messages_user_unread_idx"},
        {"select count(id) from messages where group_id = ? and range = ? and message_state = ? AND "
         "message_type IN(?,?,?,?);",
         7, "COVERING INDEX messages_group_unread_idx"},
    };
    for (const Plan& p : plans) {
        SCOPED_TRACE(p.sql);
        SQLiteDBQuery q = db().prepare("EXPLAIN QUERY PLAN " + p.sql);
        for (int i = 1; i <= p.params; ++i)
            q.bindInt(i, i);
        std::string detail;
        for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next())
            detail += row.getText("detail") + "; ";
        EXPECT_NE(detail.find(p.index), std::string::npos) << detail;
        EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << detail;
    }
}

// The same, for the statements the store itself prepares: every query an
// operation sends reaches the messages table through an index and sorts nothing.
TEST_F(MessageStoreFile, EveryQueryTheStorePreparesUsesAnIndex)
{
    for (uint64_t peer : {5, 6}) {
        add(MessageRange::CONTACT, peer, MessageType::TEXT, MessageState::RECEIVED, 100 + peer);
        add(MessageRange::OWN_DEVICE, peer, MessageType::TEXT, MessageState::RECEIVED, 110 + peer);
        add(MessageRange::GROUP, peer, MessageType::TEXT, MessageState::RECEIVED, 120 + peer);
        add(MessageRange::CONTACT, peer, MessageType::TEXT, MessageState::QUEUED, 130 + peer);
    }
    std::vector<std::string> prepared;
    db().setPrepareObserver([&](const std::string& sql) { prepared.push_back(sql); });
    auto reading = reader();
    std::vector<Message*> list;
    struct Operation {
        const char* what;
        std::function<void()> run;
    } operations[] = {
        {"page of a contact", [&] { reading->loadMessagesForUser(5, list, 0, MessageStoreDB::kPageSize); }},
        {"second page of a contact", [&] { reading->loadMessagesForUser(5, list, 1, MessageStoreDB::kPageSize); }},
        {"page of a device", [&] { reading->loadMessagesForClient(5, list, 0, MessageStoreDB::kPageSize); }},
        {"page of a group", [&] { reading->loadMessagesForGroup(5, list, 0, MessageStoreDB::kPageSize); }},
        {"unread of a contact", [&] { reading->countUnreadForUser(uint64_t(5)); }},
        {"unread of a device", [&] { reading->countUnreadForClient(uint64_t(5)); }},
        {"unread of a group", [&] { reading->countUnreadForGroup(uint64_t(5)); }},
        {"unread of all", [&] { reading->countUnreadAll(); }},
        {"latest of a contact", [&] { reading->getLatestItemForUser(uint64_t(5), false); }},
        {"latest inbound of a contact", [&] { reading->getLatestItemForUser(uint64_t(5), true); }},
        {"latest of a device", [&] { reading->getLatestItemForClient(uint64_t(5)); }},
        {"latest of a group", [&] { reading->getLatestItemForGroup(uint64_t(5), false); }},
        {"latest inbound of a group", [&] { reading->getLatestItemForGroup(uint64_t(5), true); }},
        {"unread list of a contact", [&] { reading->loadUnreadForUser(uint64_t(5), list); }},
        {"unread list of a device", [&] { reading->loadUnreadForClient(uint64_t(5), list); }},
        {"unread list of a group", [&] { reading->loadUnreadForGroup(uint64_t(5), list); }},
        {"lookup by item id", [&] { reading->loadByItemId(987654321, true); }},
        {"latest of many contacts",
         [&] {
             reading->loadLatestForUsers({5, 6, 7});
         }},
        {"latest of many groups",
         [&] {
             reading->loadLatestForGroups({5, 6, 7});
         }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.what);
        prepared.clear();
        op.run();
        int selects = 0;
        for (const std::string& sql : prepared) {
            bool query = sql.compare(0, 6, "select") == 0 || sql.compare(0, 6, "SELECT") == 0 ||
                         sql.compare(0, 4, "WITH") == 0 || sql.compare(0, 4, "with") == 0;
            if (!query)
                continue;
            ++selects;
            SCOPED_TRACE(sql);
            sqlite3_stmt* stmt = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db().handle(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &stmt, nullptr),
                      SQLITE_OK);
            for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i)
                sqlite3_bind_int(stmt, i, i);
            std::string detail;
            while (sqlite3_step(stmt) == SQLITE_ROW)
                detail += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)) + std::string("; ");
            sqlite3_finalize(stmt);
            EXPECT_NE(detail.find("messages USING"), std::string::npos) << detail;
            EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << detail;
            // No walk through the table itself.
            EXPECT_EQ(detail.find("SCAN messages; "), std::string::npos) << detail;
            EXPECT_EQ(detail.find("SCAN m; "), std::string::npos) << detail;
        }
        EXPECT_GT(selects, 0) << "the operation prepared no query";
    }
    db().setPrepareObserver(nullptr);
    // The scalar whole-table counts read an index too.
    EXPECT_GE(reading->countUnreadContacts(), 0);
}

// The messages table of older versions, built by hand, brought to version 28.
class MessagesMigration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.open(dir.file("old.db"), 0, nullptr));
        ASSERT_TRUE(db.exec("create table contacts (id INTEGER PRIMARY KEY, user_id BIGINT);"
                            "insert into contacts (user_id) values (5);"));
    }

    // A legacy version-1 text row in the stored form (after the version byte).
    static Bytes legacyText(const std::string& text)
    {
        Bytes data;
        putString(data, text);
        return data;
    }

    void insert(const std::string& sql, const Bytes& data)
    {
        SQLiteDBQuery q = db.prepare(sql);
        q.bindBlob(1, data);
        q.execute();
    }

    TempDir dir;
    SQLiteDB db;
};

const char* const kCurrentColumns =
    "create table messages (id INTEGER PRIMARY KEY, user_id BIGINT, item_id BIGINT, message_state INTEGER, "
    "message_type INTEGER, version INTEGER, create_time BIGINT, transfer_time BIGINT, data BLOB, range INTEGER, "
    "client_id BIGINT, group_id BIGINT);"
    "create index messages_item_id_idx ON messages (item_id);"
    "create index messages_client_id_idx ON messages (client_id);"
    "create index messages_user_id_idx ON messages (user_id);"
    "create index messages_group_id_idx ON messages (group_id);"
    "create index messages_create_time_idx ON messages (create_time);";

TEST_F(MessagesMigration, FromVersion2CreatesTheTable)
{
    ASSERT_TRUE(migrateMessagesTable(&db, 2, 28));
    EXPECT_EQ(indexNames(db, "messages"), allIndexes());
    EXPECT_EQ(rowCount(db, ""), 0);
}

TEST_F(MessagesMigration, FromVersion13RebuildsTheOldestLayout)
{
    ASSERT_TRUE(db.exec("create table messages (id INTEGER PRIMARY KEY, client_id BIGINT, item_id BIGINT, "
                        "message_state INTEGER, message_type INTEGER, version INTEGER, create_time BIGINT, "
                        "transfer_time BIGINT, data BLOB);"));
    insert("insert into messages (client_id, item_id, message_state, message_type, version, create_time, "
           "transfer_time, data) values (5, 71, 32, 1, 1, 100, 101, ?);",
           legacyText("old text"));
    insert("insert into messages (client_id, item_id, message_state, message_type, version, create_time, "
           "transfer_time, data) values (6, 72, 32, 1, 1, 100, 101, ?);",
           legacyText("orphan"));
    ASSERT_TRUE(migrateMessagesTable(&db, 13, 28));
    EXPECT_EQ(indexNames(db, "messages"), allIndexes());
    EXPECT_EQ(rowCount(db, "where user_id = 5 and range = 3 and item_id = 71"), 1);
    EXPECT_EQ(rowCount(db, "where item_id = 72"), 0) << "messages of unknown contacts are dropped";

    MessageStore memory;
    setMessageStore(&memory);
    MessageStoreDB store;
    store.setDatabase(&db);
    Message* m = store.find(71);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getText(), "old text");
    EXPECT_EQ(m->getUserId(), 5u);
    EXPECT_EQ(m->getCreateTime(), 100u);
    EXPECT_EQ(m->getState(), MessageState::READ);
    setMessageStore(nullptr);
}

TEST_F(MessagesMigration, FromVersion25AddsIndexesAndDropsOrphans)
{
    ASSERT_TRUE(db.exec(kCurrentColumns));
    insert("insert into messages (range, user_id, item_id, version, data) values (3, 5, 1, 4, ?);", Bytes{0, 0});
    insert("insert into messages (range, user_id, item_id, version, data) values (3, 6, 2, 4, ?);", Bytes{0, 0});
    insert("insert into messages (range, user_id, item_id, version, data) values (4, 6, 3, 4, ?);", Bytes{0, 0});
    ASSERT_TRUE(migrateMessagesTable(&db, 25, 28));
    EXPECT_EQ(indexNames(db, "messages"), allIndexes());
    EXPECT_EQ(rowCount(db, ""), 2);
    EXPECT_EQ(rowCount(db, "where item_id = 2"), 0);
}

TEST_F(MessagesMigration, FromVersion26OnlyAddsIndexes)
{
    ASSERT_TRUE(db.exec(kCurrentColumns));
    insert("insert into messages (range, user_id, item_id, version, data) values (3, 6, 2, 4, ?);", Bytes{0, 0});
    ASSERT_TRUE(migrateMessagesTable(&db, 26, 28));
    EXPECT_EQ(indexNames(db, "messages"), allIndexes());
    EXPECT_EQ(rowCount(db, ""), 1);
}

TEST_F(MessagesMigration, FromVersion16AddsRangeAndClientAndGroup)
{
    ASSERT_TRUE(db.exec("create table messages (id INTEGER PRIMARY KEY, user_id BIGINT, item_id BIGINT, "
                        "message_state INTEGER, message_type INTEGER, version INTEGER, create_time BIGINT, "
                        "transfer_time BIGINT, data BLOB);"));
    insert("insert into messages (user_id, item_id, version, data) values (5, 9, 4, ?);", Bytes{0, 0});
    ASSERT_TRUE(migrateMessagesTable(&db, 16, 28));
    EXPECT_EQ(rowCount(db, "where range = 3 and client_id is NULL and group_id is NULL"), 1);
}

TEST_F(MessagesMigration, AFailingStepFails)
{
    // A version-16 file whose table already has the column the step adds.
    ASSERT_TRUE(db.exec(kCurrentColumns));
    LogCapture log;
    EXPECT_FALSE(migrateMessagesTable(&db, 16, 28));
    EXPECT_FALSE(migrateMessagesTable(nullptr, 16, 28));
}

// Rows that old versions wrote where the body simply ended read back with what
// is there; a row whose lengths point past its end is still not taken.
TEST_F(MessagesMigration, ShortOldRowsReadBackWithWhatTheyHold)
{
    ASSERT_TRUE(db.exec(kCurrentColumns));
    auto row = [&](uint64_t item, int type, int version, const Bytes& data) {
        insert("insert into messages (range, user_id, item_id, message_state, message_type, version, create_time, "
               "data) values (3, 5, " +
                   std::to_string(item) + ", 32, " + std::to_string(type) + ", " + std::to_string(version) +
                   ", 100, ?);",
               data);
    };
    Bytes image, forward, file, broken;
    putString(image, "holiday.jpg");
    putString(image, "the beach");
    putString(forward, "meet her");
    putString(file, "plain.txt");
    putString(broken, "cut.txt");
    put16(broken, 40); // a caption that is not there
    row(81, MessageType::IMAGE, 2, image);
    row(82, MessageType::CONTACT_FORWARD, 1, forward);
    row(83, MessageType::FILE, 1, file);
    row(84, MessageType::FILE, 1, broken);

    MessageStore memory;
    setMessageStore(&memory);
    {
        MessageStoreDB store;
        store.setDatabase(&db);
        struct Case {
            uint64_t item;
            const char* text;
            const char* fileName;
        } cases[] = {{81, "the beach", "holiday.jpg"}, {82, "meet her", nullptr}, {83, "", "plain.txt"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.item);
            Message* m = store.find(c.item);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->getText(), c.text);
            if (c.fileName) {
                ASSERT_TRUE(m->hasField(MessageTag::TRANSFER_ITEM));
                Bytes record;
                ASSERT_TRUE(m->readFieldBytes(MessageTag::TRANSFER_ITEM, record));
                std::string stored(record.begin(), record.end());
                EXPECT_NE(stored.find(c.fileName), std::string::npos);
            }
        }
        // The row stays, but nothing of a body whose length points past its end is taken.
        Message* cut = store.find(84);
        ASSERT_TRUE(cut);
        EXPECT_FALSE(cut->hasField(MessageTag::TRANSFER_ITEM));
        EXPECT_EQ(cut->getText(), "");
    }
    setMessageStore(nullptr);
}

} // namespace
