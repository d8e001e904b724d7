#include "messages/MessageStoreDB.h"

#include "db/SQLiteDB.h"
#include "log/LogPrint.h"
#include "messages/Message.h"
#include "messages/MessageTypes.h"
#include "messages/StoreDBDetail.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStore.h"
#include "stores/Contact.h"
#include "stores/Device.h"
#include "stores/Group.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

using namespace storedb_detail;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// The conversation indexes serve the pages and latest items of a conversation
// without a sort; the unread indexes answer counts, unread lists and the newest
// unread message from the unread entries alone, without reading rows. They come
// in addition to the single-column indexes.
#define ORV_MESSAGES_EXTRA_INDEXES                                             \
    "create index if not exists messages_user_conversation_idx ON messages "   \
    "(user_id, range, create_time);"                                           \
    "create index if not exists messages_group_conversation_idx ON messages "  \
    "(group_id, range, create_time);"                                          \
    "create index if not exists messages_client_conversation_idx ON messages " \
    "(client_id, create_time);"                                                \
    "create index if not exists messages_user_unread_idx ON messages "         \
    "(message_state, range, user_id, create_time, message_type);"              \
    "create index if not exists messages_group_unread_idx ON messages "        \
    "(message_state, range, group_id, create_time, message_type);"

const char* const kCreateMessages =
    "create table messages (id INTEGER PRIMARY KEY, range INTEGER, client_id BIGINT, user_id BIGINT, "
    "group_id BIGINT, item_id BIGINT, message_state INTEGER, message_type INTEGER, version INTEGER, "
    "create_time BIGINT, transfer_time BIGINT, data BLOB);"
    "create index messages_item_id_idx ON messages (item_id);"
    "create index messages_client_id_idx ON messages (client_id);"
    "create index messages_user_id_idx ON messages (user_id);"
    "create index messages_group_id_idx ON messages (group_id);"
    "create index messages_create_time_idx ON messages (create_time);"
    "create index messages_range_idx on messages (range);"
    "create index messages_message_state_idx on messages (message_state);" ORV_MESSAGES_EXTRA_INDEXES;

const char* const kInsert =
    "insert into messages(range, client_id, user_id, group_id, item_id, message_state, create_time, transfer_time, "
    "message_type, version, data) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
const char* const kUpdateWithContent =
    "update messages set message_state=?, create_time=?, transfer_time=?,message_type=?, version=?, data = ? "
    "where id = ?;";
const char* const kUpdateState = "update messages set message_state=?, create_time=?, transfer_time=? where id = ?;";
const char* const kOwner = "MessageStoreDB";

// Marking read changes the state alone: leaving the time columns out of the
// statement spares the indexes that hold them, and all rows share one statement.
const char* const kUpdateStates = "update messages set message_state=? where id in (select value from json_each(?));";

// Binds the conversation types text, image, file and contact forward from index on.
void bindConversationTypes(SQLiteDBQuery& q, int index)
{
    q.bindInt(index, int32_t(MessageType::TEXT));
    q.bindInt(index + 1, int32_t(MessageType::IMAGE));
    q.bindInt(index + 2, int32_t(MessageType::FILE));
    q.bindInt(index + 3, int32_t(MessageType::CONTACT_FORWARD));
}

void bindId(SQLiteDBQuery& q, int index, uint64_t id)
{
    q.bindInt64(index, int64_t(id));
}

// The conversation queries of contacts and groups differ only in the column
// that holds the peer's id; it stands first in each of these conditions.
const char* const kPeerStateWhere = " = ? AND range = ? AND message_state = ? AND message_type IN(?,?,?,?)";

std::string peerSql(const char* head, const char* column, const char* tail)
{
    return std::string(head) + column + tail;
}

std::string peerStateSql(const char* head, const char* column, const char* tail)
{
    return std::string(head) + column + kPeerStateWhere + tail;
}

// The conversation of a contact or a group: the peer's id, the range and the
// state, then the conversation types, in the order of kPeerStateWhere.
void bindPeerState(SQLiteDBQuery& q, uint64_t id, uint32_t range, uint32_t state)
{
    bindId(q, 1, id);
    q.bindInt(2, int32_t(range));
    q.bindInt(3, int32_t(state));
    bindConversationTypes(q, 4);
}

// The unread messages of an own device: its client id, the state, then the
// conversation types; these conditions have no range.
void bindClientUnread(SQLiteDBQuery& q, uint64_t clientId)
{
    bindId(q, 1, clientId);
    q.bindInt(2, int32_t(MessageState::RECEIVED));
    bindConversationTypes(q, 3);
}

} // namespace

MessageStoreDB::~MessageStoreDB()
{
    {
        std::lock_guard<std::mutex> lock(mWriteQueueMutex);
        mStopWriter = true;
    }
    mWriteQueueSignal.notify_all();
    if (mWriter.joinable())
        mWriter.join();
    if (getMessageStore() == this)
        setMessageStore(nullptr);
}

void MessageStoreDB::setTiming(const Timing& timing)
{
    std::lock_guard<std::mutex> lock(mWriteQueueMutex);
    mTiming = timing;
}

void MessageStoreDB::setDatabase(SQLiteDB* db)
{
    waitForWrites();
    Guard g(mMutex);
    mpDb = db;
}

bool MessageStoreDB::store(Message* message, bool withContent)
{
    if (!message)
        return false;
    std::future<bool> written;
    {
        Guard g(mMutex);
        purgeFailedWrites();
        if (message->isRemoved()) {
            LogPrint::log("MessageStoreDB: removed message %llu is not stored again",
                          (unsigned long long)message->getItemId());
            return false;
        }
        unretire(message);
        if (deferStore(message, withContent))
            return true;
        if (!mpDb) {
            LogPrint::log("MessageStoreDB: insert into table failed!");
            return false;
        }
        // Handed on under the lock: from here the pending write keeps the record.
        written = submitWrite({Pending{message, withContent ? WITH_CONTENT : STATE_AND_TIMES}}, {}, true);
    }
    if (!written.get())
        return false;
    MessageStore::store(message, withContent);
    return true;
}

void MessageStoreDB::storeLater(Message* message)
{
    if (!message)
        return;
    {
        Guard g(mMutex);
        purgeFailedWrites();
        // A row not yet in the table, or one with nowhere to go, is written the
        // usual way.
        if (!message->isRemoved() && mpDb && isCached(message)) {
            unretire(message);
            if (!deferStore(message, false, true))
                submitWrite({Pending{message, STATE_AND_TIMES, true}}, {}, false);
            return;
        }
    }
    store(message, false);
}

std::future<bool> MessageStoreDB::commitBatch(std::vector<Pending> pending, std::vector<std::function<void(bool)>> work,
                                              bool wait)
{
    return submitWrite(std::move(pending), std::move(work), wait);
}

void MessageStoreDB::waitForWrites()
{
    bool idle;
    {
        std::lock_guard<std::mutex> lock(mWriteQueueMutex);
        // The writer's own follow-up work reads with what it has written.
        idle =
            !mWriter.joinable() || mWriter.get_id() == std::this_thread::get_id() || (mWriteQueue.empty() && !mWriting);
    }
    if (!idle)
        submitWrite({}, {}, true).get();
}

void MessageStoreDB::afterWrites(std::function<void()> work)
{
    if (work)
        submitWrite({}, {}, false, std::move(work));
}

std::future<bool> MessageStoreDB::submitWrite(std::vector<Pending> pending, std::vector<std::function<void(bool)>> work,
                                              bool wait, std::function<void()> after)
{
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> result = done->get_future();
    bool later = !wait && work.empty() && !after && !pending.empty() &&
                 std::all_of(pending.begin(), pending.end(), [](const Pending& p) { return p.later; });
    {
        std::lock_guard<std::mutex> lock(mWriteQueueMutex);
        for (const Pending& p : pending)
            ++mQueuedWrites[p.message];
        if (!later)
            ++mPromptJobs;
        else if (mPromptJobs == 0 && mWriteQueue.empty())
            mLaterDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(mTiming.laterWriteDelayMs);
        mWriteQueue.push_back(WriteJob{std::move(pending), std::move(work), done, wait, later, std::move(after)});
        ++mUnfinishedJobs;
        if (!mWriter.joinable())
            mWriter = std::thread(&MessageStoreDB::runWriter, this);
    }
    mWriteQueueSignal.notify_all();
    return result;
}

bool MessageStoreDB::isPinned(const Message* message)
{
    if (MessageStore::isPinned(message))
        return true;
    std::lock_guard<std::mutex> lock(mWriteQueueMutex);
    return mQueuedWrites.count(const_cast<Message*>(message)) != 0 ||
           std::find(mFailedWrites.begin(), mFailedWrites.end(), message) != mFailedWrites.end();
}

// Caller holds the store lock.
void MessageStoreDB::purgeFailedWrites()
{
    if (!mHasFailedWrites.load())
        return;
    std::vector<Message*> failed;
    {
        std::lock_guard<std::mutex> lock(mWriteQueueMutex);
        failed.swap(mFailedWrites);
        mHasFailedWrites = false;
    }
    for (Message* m : failed)
        if (m->getRowId() == -1 && isCached(m))
            MessageStore::remove(m);
}

// The writer: every row of the store goes to the table here, so that no thread
// that handles the connection waits for the disk, and what queues up while a
// commit runs shares the next one. Rows of storeLater wait for the next job that
// wants its commit now, or until they are due. It takes no lock of the store:
// records are read as they are when their turn comes, so a row always gets the
// newest state.
void MessageStoreDB::runWriter()
{
    std::unique_lock<std::mutex> lock(mWriteQueueMutex);
    for (;;) {
        while (!mStopWriter && mPromptJobs == 0) {
            if (mWriteQueue.empty())
                mWriteQueueSignal.wait(lock);
            else if (std::chrono::steady_clock::now() >= mLaterDue)
                break;
            else
                mWriteQueueSignal.wait_until(lock, mLaterDue);
        }
        if (mWriteQueue.empty())
            return;
        std::vector<WriteJob> jobs;
        while (!mWriteQueue.empty()) {
            jobs.push_back(std::move(mWriteQueue.front()));
            mWriteQueue.pop_front();
        }
        mPromptJobs = 0;
        mWriting = true;
        lock.unlock();
        bool ok = writeJobs(jobs);
        lock.lock();
        if (!ok) {
            // The records of new rows of jobs nobody waits for leave the cache at
            // the store's next use; a waiting caller sees to its own.
            for (const WriteJob& job : jobs)
                if (!job.waited)
                    for (const Pending& p : job.pending)
                        if (p.message->getRowId() == -1)
                            mFailedWrites.push_back(p.message);
            mHasFailedWrites = !mFailedWrites.empty();
        }
        lock.unlock();
        for (WriteJob& job : jobs) {
            if (!ok && !job.work.empty())
                LogPrint::log("MessageStoreDB: %zu replies held back: their messages were not written",
                              job.work.size());
            for (auto& w : job.work)
                w(ok);
            if (job.after)
                job.after();
            --mUnfinishedJobs;
            job.done->set_value(ok);
        }
        lock.lock();
        // Only now, after the work that may use them, may a trim take the records.
        for (const WriteJob& job : jobs)
            for (const Pending& p : job.pending) {
                auto it = mQueuedWrites.find(p.message);
                if (it != mQueuedWrites.end() && --it->second == 0)
                    mQueuedWrites.erase(it);
            }
        mWriting = false;
    }
}

namespace {
// One row as the writer puts it into the table.
struct RowImage {
    Message* message;
    int write;
    bool insert;
    int64_t rowId;
    uint32_t range, state, type;
    uint64_t clientId, userId, groupId, itemId, createTime, transferTime;
    std::vector<uint8_t> data;
};
} // namespace

bool MessageStoreDB::writeJobs(std::vector<WriteJob>& jobs)
{
    std::vector<RowImage> rows;
    std::unordered_map<Message*, size_t> index;
    for (const WriteJob& job : jobs)
        for (const Pending& p : job.pending) {
            auto it = index.find(p.message);
            if (it != index.end()) {
                rows[it->second].write = std::max(rows[it->second].write, p.write);
                continue;
            }
            index[p.message] = rows.size();
            rows.push_back(RowImage{p.message, p.write, false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}});
        }
    if (rows.empty())
        return true;
    for (RowImage& r : rows) {
        Message* m = r.message;
        r.rowId = m->getRowId();
        r.insert = r.rowId == -1;
        r.range = m->getRange();
        r.state = m->getState();
        r.type = m->getType();
        r.clientId = m->getClientId();
        r.userId = m->getUserId();
        r.groupId = m->getGroupId();
        r.itemId = m->getItemId();
        r.createTime = m->getCreateTime();
        r.transferTime = m->getTransferTime();
        if (r.insert || r.write == WITH_CONTENT) {
            TypedBinaryMemoryStream stream(&r.data, true);
            if (!m->writeMessageData(stream, kMessageBodyVersion)) {
                LogPrint::log("MessageStoreDB: writeMessageData failed!");
                return false;
            }
        }
    }
    bool ok = false;
    std::map<uint32_t, std::vector<int64_t>> stateOnly;
    try {
        requireDb(mpDb);
        SQLiteDB::Transaction transaction(*mpDb);
        ok = transaction.isOpen();
        for (size_t i = 0; ok && i < rows.size(); ++i) {
            RowImage& r = rows[i];
            if (r.message->isRemoved() || (r.insert && r.write == STATE_ONLY))
                continue;
            SQLiteDBQuery q;
            if (r.insert) {
                q = mpDb->prepareCached(kInsert);
                q.bindInt(1, int32_t(r.range));
                bindId(q, 2, r.clientId);
                bindId(q, 3, r.userId);
                bindId(q, 4, r.groupId);
                bindId(q, 5, r.itemId);
                q.bindInt(6, int32_t(r.state));
                q.bindInt64(7, int64_t(r.createTime));
                q.bindInt64(8, int64_t(r.transferTime));
                q.bindInt(9, int32_t(r.type));
                q.bindInt(10, kMessageBodyVersion);
                q.bindBlob(11, r.data);
                r.rowId = q.executeInsert();
                continue;
            }
            if (r.write == STATE_ONLY) {
                stateOnly[r.state].push_back(r.rowId);
                continue;
            }
            {
                q = mpDb->prepareCached(r.write == WITH_CONTENT ? kUpdateWithContent : kUpdateState);
                q.bindInt(1, int32_t(r.state));
                q.bindInt64(2, int64_t(r.createTime));
                q.bindInt64(3, int64_t(r.transferTime));
                if (r.write == WITH_CONTENT) {
                    q.bindInt(4, int32_t(r.type));
                    q.bindInt(5, kMessageBodyVersion);
                    q.bindBlob(6, r.data);
                    q.bindInt64(7, r.rowId);
                } else {
                    q.bindInt64(4, r.rowId);
                }
            }
            q.execute();
        }
        for (auto& byState : stateOnly) {
            if (!ok)
                break;
            // One statement for all of them, the ids as one JSON array.
            const std::vector<int64_t>& ids = byState.second;
            std::string list = "[";
            for (size_t i = 0; i < ids.size(); ++i) {
                if (i)
                    list += ',';
                list += std::to_string(ids[i]);
            }
            list += ']';
            SQLiteDBQuery q = mpDb->prepareCached(kUpdateStates);
            q.bindInt(1, int32_t(byState.first));
            q.bindText(2, list);
            q.execute();
        }
        ok = ok && transaction.commit();
    } catch (...) {
        logStoreException(kOwner, "store");
        ok = false;
    }
    if (!ok) {
        LogPrint::log("MessageStoreDB: insert into table failed!");
        return false;
    }
    for (RowImage& r : rows) {
        // An insert row has a row id only if its insert ran.
        if (!r.insert || r.rowId == -1)
            continue;
        r.message->setRowId(r.rowId);
        // Removed while its row was on the way: the row goes too.
        if (r.message->isRemoved()) {
            try {
                SQLiteDBQuery q = mpDb->prepareCached("delete from messages where id = ?;");
                q.bindInt64(1, r.rowId);
                q.execute();
                r.message->setRowId(-1);
            } catch (...) {
                logStoreException(kOwner, "remove");
            }
        }
    }
    return true;
}

void MessageStoreDB::remove(Message* message)
{
    if (!message)
        return;
    Guard g(mMutex);
    MessageStore::remove(message);
    if (message->getRowId() == -1)
        return;
    try {
        requireDb(mpDb);
        SQLiteDBQuery q = mpDb->prepareCached("delete from messages where id = ?;");
        q.bindInt64(1, message->getRowId());
        q.execute();
        message->setRowId(-1);
        return;
    } catch (...) {
        logStoreException(kOwner, "remove");
    }
    LogPrint::log("MessageStoreDB: delete failed!");
}

Message* MessageStoreDB::find(uint64_t itemId)
{
    return loadByItemId(itemId, false);
}

Message* MessageStoreDB::loadByItemId(uint64_t itemId, bool reload)
{
    Guard g(mMutex);
    purgeFailedWrites();
    Message* cached = findCached(itemId);
    if ((cached && !reload) || !mpDb)
        return cached;
    try {
        return readByItemId(
            mpDb, "select * from messages where item_id = ?;", itemId, cached,
            [](const SQLiteDBCursor& row, Message* m) { readMessage(row, m); },
            [this](Message* made) { addToCache(made); });
    } catch (...) {
        logStoreException(kOwner, "loadByItemId");
    }
    return cached;
}

MessageStoreDB::Columns::Columns(const SQLiteDBCursor& row)
    : id(row.columnIndex("id")), itemId(row.columnIndex("item_id")), range(row.columnIndex("range")),
      groupId(row.columnIndex("group_id")), userId(row.columnIndex("user_id")), clientId(row.columnIndex("client_id")),
      state(row.columnIndex("message_state")), type(row.columnIndex("message_type")),
      createTime(row.columnIndex("create_time")), transferTime(row.columnIndex("transfer_time")),
      version(row.columnIndex("version")), data(row.columnIndex("data"))
{
}

void MessageStoreDB::readMessage(const SQLiteDBCursor& row, Message* message)
{
    readMessage(row, Columns(row), message);
}

void MessageStoreDB::readMessage(const SQLiteDBCursor& row, const Columns& c, Message* message)
{
    message->setRowId(row.getInt64At(c.id));
    message->setItemId(uint64_t(row.getInt64At(c.itemId)));
    message->setRange(uint32_t(row.getIntAt(c.range)));
    message->setGroupId(uint64_t(row.getInt64At(c.groupId)));
    message->setUserId(uint64_t(row.getInt64At(c.userId)));
    message->setClientId(uint64_t(row.getInt64At(c.clientId)));
    message->setState(uint32_t(row.getIntAt(c.state)), false, false);
    message->setType(uint32_t(row.getIntAt(c.type)));
    message->setCreateTime(uint64_t(row.getInt64At(c.createTime)));
    message->setTransferTime(uint64_t(row.getInt64At(c.transferTime)));
    int32_t version = row.getIntAt(c.version);
    int length = 0;
    const uint8_t* data = row.getBlob(c.data, &length);
    if (data && length > 0) {
        std::vector<uint8_t> bytes(data, data + length);
        TypedBinaryMemoryStream stream(&bytes, false);
        if (!message->readMessageData(stream, version))
            LogPrint::log("MessageStoreDB: message %llu has content that cannot be read",
                          (unsigned long long)message->getItemId());
    }
}

// The record of a result row: the cached one if there is one (it may be newer
// than the row), else a new one read from the row.
Message* MessageStoreDB::recordOf(const SQLiteDBCursor& row, const Columns& columns)
{
    Guard g(mMutex);
    bool created = false;
    Message* message = findOrCreate(uint64_t(row.getInt64At(columns.itemId)), &created);
    if (created)
        readMessage(row, columns, message);
    return message;
}

template <typename Bind>
bool MessageStoreDB::loadList(const char* where, const char* sql, Bind bind, std::vector<Message*>& list)
{
    list.clear();
    // A read sees every row handed to the writer before it.
    waitForWrites();
    try {
        requireDb(mpDb);
        SQLiteDBQuery q = mpDb->prepareCached(sql);
        bind(q);
        SQLiteDBCursor row = q.query();
        if (row.isEnd())
            return true;
        const Columns columns(row);
        for (; !row.isEnd(); row.next())
            list.push_back(recordOf(row, columns));
        return true;
    } catch (...) {
        logStoreException(kOwner, where);
    }
    return false;
}

template <typename Bind>
int MessageStoreDB::count(const char* where, const char* sql, Bind bind)
{
    // A read sees every row handed to the writer before it.
    waitForWrites();
    try {
        requireDb(mpDb);
        SQLiteDBQuery q = mpDb->prepareCached(sql);
        bind(q);
        SQLiteDBCursor row = q.query();
        return row.isEnd() ? 0 : row.getIntAt(0, 0);
    } catch (...) {
        logStoreException(kOwner, where);
    }
    return 0;
}

template <typename Bind>
uint64_t MessageStoreDB::latest(const char* where, const char* sql, Bind bind)
{
    // A read sees every row handed to the writer before it.
    waitForWrites();
    try {
        requireDb(mpDb);
        SQLiteDBQuery q = mpDb->prepareCached(sql);
        bind(q);
        SQLiteDBCursor row = q.query();
        return row.isEnd() ? 0 : uint64_t(row.getInt64At(0));
    } catch (...) {
        logStoreException(kOwner, where);
    }
    return 0;
}

// Counts

int MessageStoreDB::countUnreadForUser(const Contact* contact)
{
    return contact ? countUnreadForUser(contact->getUserId()) : 0;
}

int MessageStoreDB::countUnreadForUser(uint64_t userId)
{
    return count("countUnreadForUser", peerStateSql("select count(id) from messages where ", "user_id", ";").c_str(),
                 [&](SQLiteDBQuery& q) { bindPeerState(q, userId, MessageRange::CONTACT, MessageState::RECEIVED); });
}

int MessageStoreDB::countUnreadForClient(const Device* device)
{
    return device ? countUnreadForClient(device->getClientId()) : 0;
}

int MessageStoreDB::countUnreadForClient(uint64_t clientId)
{
    return count("countUnreadForClient",
                 "select count(id) from messages where client_id = ? and message_state = ? AND "
                 "message_type IN(?,?,?,?);",
                 [&](SQLiteDBQuery& q) { bindClientUnread(q, clientId); });
}

int MessageStoreDB::countUnreadForGroup(const Group* group)
{
    return group ? countUnreadForGroup(group->getGroupId()) : 0;
}

int MessageStoreDB::countUnreadForGroup(uint64_t groupId)
{
    return count("countUnreadForGroup", peerStateSql("select count(id) from messages where ", "group_id", ";").c_str(),
                 [&](SQLiteDBQuery& q) { bindPeerState(q, groupId, MessageRange::GROUP, MessageState::RECEIVED); });
}

int MessageStoreDB::countUnreadAll()
{
    return count("countUnreadAll",
                 "select count(id) from messages where message_state = ? AND message_type IN(?,?,?,?);",
                 [&](SQLiteDBQuery& q) {
                     q.bindInt(1, int32_t(MessageState::RECEIVED));
                     bindConversationTypes(q, 2);
                 });
}

namespace {
const char* const kCountUnreadInRange =
    "select count(id) from messages where message_state = ? AND range = ? AND message_type IN(?,?,?,?);";

void bindUnreadInRange(SQLiteDBQuery& q, uint32_t range)
{
    q.bindInt(1, int32_t(MessageState::RECEIVED));
    q.bindInt(2, int32_t(range));
    bindConversationTypes(q, 3);
}
} // namespace

int MessageStoreDB::countUnreadContacts()
{
    return count("countUnreadContacts", kCountUnreadInRange,
                 [](SQLiteDBQuery& q) { bindUnreadInRange(q, MessageRange::CONTACT); });
}

int MessageStoreDB::countUnreadClients()
{
    return count("countUnreadClients", kCountUnreadInRange,
                 [](SQLiteDBQuery& q) { bindUnreadInRange(q, MessageRange::OWN_DEVICE); });
}

int MessageStoreDB::countUnreadGroups()
{
    return count("countUnreadGroups", kCountUnreadInRange,
                 [](SQLiteDBQuery& q) { bindUnreadInRange(q, MessageRange::GROUP); });
}

namespace {
// Rows of (id, count) into a map; empty after a database error (logged).
template <typename Bind>
std::unordered_map<uint64_t, int> countPerId(SQLiteDB* db, const char* where, const char* sql, Bind bind)
{
    std::unordered_map<uint64_t, int> out;
    try {
        requireDb(db);
        SQLiteDBQuery q = db->prepareCached(sql);
        bind(q);
        for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next())
            out[uint64_t(row.getInt64("peer", 0))] = row.getInt("unread", 0);
    } catch (...) {
        logStoreException(kOwner, where);
        out.clear();
    }
    return out;
}
} // namespace

std::unordered_map<uint64_t, int> MessageStoreDB::countUnreadByUser(SQLiteDB* connection)
{
    return countPerId(connection ? connection : mpDb, "countUnreadByUser",
                      "select user_id as peer, count(*) as unread from messages where message_state = ? AND "
                      "range = ? AND message_type IN(?,?,?,?) group by user_id;",
                      [](SQLiteDBQuery& q) { bindUnreadInRange(q, MessageRange::CONTACT); });
}

std::unordered_map<uint64_t, int> MessageStoreDB::countUnreadByGroup()
{
    return countPerId(mpDb, "countUnreadByGroup",
                      "select group_id as peer, count(*) as unread from messages where message_state = ? AND "
                      "range = ? AND message_type IN(?,?,?,?) group by group_id;",
                      [](SQLiteDBQuery& q) { bindUnreadInRange(q, MessageRange::GROUP); });
}

std::unordered_map<uint64_t, int> MessageStoreDB::countUnreadByClient(const std::vector<uint64_t>& clientIds)
{
    // Like countUnreadForClient: every range counts. Neither index has both
    // client and state, so each way reads rows: those of the devices' own
    // conversations, or every unread message of the database. Two index-only
    // counts tell which is fewer (a large history with people and few device
    // messages makes the second the slow one).
    std::unordered_map<uint64_t, int> out;
    if (clientIds.empty())
        return out;
    try {
        requireDb(mpDb);
        int64_t deviceRows = 0;
        for (uint64_t id : clientIds) {
            SQLiteDBQuery q = mpDb->prepareCached("select count(*) from messages where client_id = ?;");
            bindId(q, 1, id);
            deviceRows += q.queryInt();
        }
        SQLiteDBQuery unread = mpDb->prepareCached("select count(*) from messages where message_state = ?;");
        unread.bindInt(1, int32_t(MessageState::RECEIVED));
        if (deviceRows <= int64_t(unread.queryInt())) {
            for (uint64_t id : clientIds) {
                SQLiteDBQuery q = mpDb->prepareCached("select count(*) from messages where client_id = ? and "
                                                      "+message_state = ? AND message_type IN(?,?,?,?);");
                bindId(q, 1, id);
                q.bindInt(2, int32_t(MessageState::RECEIVED));
                bindConversationTypes(q, 3);
                if (const int n = q.queryInt())
                    out[id] = n;
            }
            return out;
        }
    } catch (...) {
        logStoreException(kOwner, "countUnreadByClient");
        return out;
    }
    std::unordered_map<uint64_t, int> all =
        countPerId(mpDb, "countUnreadByClient",
                   "select client_id as peer, count(*) as unread from messages where message_state = ? AND "
                   "message_type IN(?,?,?,?) group by client_id;",
                   [](SQLiteDBQuery& q) {
                       q.bindInt(1, int32_t(MessageState::RECEIVED));
                       bindConversationTypes(q, 2);
                   });
    for (uint64_t id : clientIds) {
        auto found = all.find(id);
        if (found != all.end())
            out[id] = found->second;
    }
    return out;
}

// Pages

namespace {
// A page of the conversation whose peer id stands in column; count 0 gives all of it.
template <typename LoadList>
bool loadPage(LoadList loadList, const char* where, const char* column, uint32_t range, uint64_t id,
              std::vector<Message*>& list, int offset, int count)
{
    if (count != 0)
        return loadList(
            where,
            peerSql("select * from messages where range = ? and ", column,
                    " = ? order by create_time desc, id desc limit ?,?;")
                .c_str(),
            [&](SQLiteDBQuery& q) {
                q.bindInt(1, int32_t(range));
                bindId(q, 2, id);
                q.bindInt(3, offset);
                q.bindInt(4, count);
            },
            list);
    return loadList(
        where, peerSql("select * from messages where range = ? and ", column, " = ? order by id;").c_str(),
        [&](SQLiteDBQuery& q) {
            q.bindInt(1, int32_t(range));
            bindId(q, 2, id);
        },
        list);
}
} // namespace

namespace {
// The page after key in page order, found by position in the conversation index.
template <typename LoadList>
bool loadPageAfter(LoadList loadList, const char* where, const char* column, uint32_t range, uint64_t id,
                   const MessageStoreDB::PageKey& key, std::vector<Message*>& list, int count)
{
    return loadList(
        where,
        peerSql("select * from messages where range = ? and ", column,
                " = ? and create_time <= ? and (create_time < ? or id < ?) "
                "order by create_time desc, id desc limit ?;")
            .c_str(),
        [&](SQLiteDBQuery& q) {
            q.bindInt(1, int32_t(range));
            bindId(q, 2, id);
            q.bindInt64(3, int64_t(key.createTime));
            q.bindInt64(4, int64_t(key.createTime));
            q.bindInt64(5, key.rowId);
            q.bindInt(6, count);
        },
        list);
}
} // namespace

MessageStoreDB::PageKey MessageStoreDB::pageKeyOf(const Message* message)
{
    return message ? PageKey{message->getCreateTime(), message->getRowId()} : PageKey{};
}

bool MessageStoreDB::loadMessagesForUser(uint64_t userId, std::vector<Message*>& list, const PageKey& after, int count)
{
    return loadPageAfter([this](auto&&... a) { return loadList(a...); }, "loadMessagesForUser", "user_id",
                         MessageRange::CONTACT, userId, after, list, count);
}

bool MessageStoreDB::loadMessagesForClient(uint64_t clientId, std::vector<Message*>& list, const PageKey& after,
                                           int count)
{
    return loadPageAfter([this](auto&&... a) { return loadList(a...); }, "loadMessagesForClient", "client_id",
                         MessageRange::OWN_DEVICE, clientId, after, list, count);
}

bool MessageStoreDB::loadMessagesForGroup(uint64_t groupId, std::vector<Message*>& list, const PageKey& after,
                                          int count)
{
    return loadPageAfter([this](auto&&... a) { return loadList(a...); }, "loadMessagesForGroup", "group_id",
                         MessageRange::GROUP, groupId, after, list, count);
}

bool MessageStoreDB::loadMessagesForUser(const Contact* contact, std::vector<Message*>& list, int offset, int count)
{
    return contact ? loadMessagesForUser(contact->getUserId(), list, offset, count) : noRecord(list);
}

bool MessageStoreDB::loadMessagesForUser(uint64_t userId, std::vector<Message*>& list, int offset, int count)
{
    return loadPage([this](auto&&... a) { return loadList(a...); }, "loadMessagesForUser", "user_id",
                    MessageRange::CONTACT, userId, list, offset, count);
}

bool MessageStoreDB::loadMessagesForClient(const Device* device, std::vector<Message*>& list, int offset, int count)
{
    return device ? loadMessagesForClient(device->getClientId(), list, offset, count) : noRecord(list);
}

bool MessageStoreDB::loadMessagesForClient(uint64_t clientId, std::vector<Message*>& list, int offset, int count)
{
    return loadPage([this](auto&&... a) { return loadList(a...); }, "loadMessagesForClient", "client_id",
                    MessageRange::OWN_DEVICE, clientId, list, offset, count);
}

bool MessageStoreDB::loadMessagesForGroup(const Group* group, std::vector<Message*>& list, int offset, int count)
{
    return group ? loadMessagesForGroup(group->getGroupId(), list, offset, count) : noRecord(list);
}

bool MessageStoreDB::loadMessagesForGroup(uint64_t groupId, std::vector<Message*>& list, int offset, int count)
{
    return loadPage([this](auto&&... a) { return loadList(a...); }, "loadMessagesForGroup", "group_id",
                    MessageRange::GROUP, groupId, list, offset, count);
}

// Deleting a conversation

int MessageStoreDB::deleteConversation(const char* where, const char* column, uint32_t range, uint64_t id)
{
    auto bindPeer = [&](SQLiteDBQuery& q) {
        q.bindInt(1, int32_t(range));
        bindId(q, 2, id);
    };
    // The few transfer items of the conversation go through their own store, so
    // that their records leave its cache too.
    std::vector<uint64_t> items;
    try {
        requireDb(mpDb);
        SQLiteDBQuery q = mpDb->prepare(peerSql("select item_id from transfer_items where item_id in (select item_id "
                                                "from messages where range = ? and ",
                                                column, " = ?);"));
        bindPeer(q);
        for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next())
            items.push_back(uint64_t(row.getInt64At(0)));
    } catch (...) {
        logStoreException(kOwner, where);
        return -1;
    }
    for (uint64_t itemId : items)
        if (TransferItem* item = findTransferItem(itemId))
            getTransferItemStore()->remove(item);

    Guard g(mMutex);
    int deleted = -1;
    try {
        SQLiteDBQuery q = mpDb->prepare(peerSql("delete from messages where range = ? and ", column, " = ?;"));
        bindPeer(q);
        deleted = q.executeUpdate();
    } catch (...) {
        logStoreException(kOwner, where);
        LogPrint::log("MessageStoreDB: delete failed!");
        return -1;
    }
    // The records stay allocated for whoever still holds one; none is written again.
    uncacheWhere([&](const Message* m) { return m->getRange() == range && m->getReceivedId() == id; });
    return deleted;
}

int MessageStoreDB::deleteMessagesForUser(uint64_t userId)
{
    return deleteConversation("deleteMessagesForUser", "user_id", MessageRange::CONTACT, userId);
}

int MessageStoreDB::deleteMessagesForClient(uint64_t clientId)
{
    return deleteConversation("deleteMessagesForClient", "client_id", MessageRange::OWN_DEVICE, clientId);
}

int MessageStoreDB::deleteMessagesForGroup(uint64_t groupId)
{
    return deleteConversation("deleteMessagesForGroup", "group_id", MessageRange::GROUP, groupId);
}

// Latest items. The newest unread message is looked up on its own first, through
// the unread index: sorting by (message_state = 16) would have to visit every row
// of the conversation. The unary plus keeps the planner on the conversation index
// for the state filter of the device lookup.
//
// Both orders are total, so that the lookup of one conversation and the lookup
// of many at once pick the same message among those of one create time,
// whichever index the planner walks. The order within one state is that of the
// unread index read backwards (type, then row), so that it needs no sort.

namespace {
const char* const kInStateOrder = " order by create_time DESC, message_type DESC, id DESC limit 1";
const char* const kLatestOrder = " order by create_time DESC, id DESC limit 1";

// The latest item of the conversation of a contact or a group.
template <typename Latest>
uint64_t latestForPeer(Latest latest, const char* where, const char* column, uint32_t range, uint64_t id,
                       bool inboundOnly)
{
    const std::string inState = peerStateSql("select item_id from messages where ", column, kInStateOrder) + ";";
    uint64_t unread =
        latest(where, inState.c_str(), [&](SQLiteDBQuery& q) { bindPeerState(q, id, range, MessageState::RECEIVED); });
    if (unread)
        return unread;
    // With no unread message left, the newest inbound one is the newest read one.
    if (inboundOnly)
        return latest(where, inState.c_str(),
                      [&](SQLiteDBQuery& q) { bindPeerState(q, id, range, MessageState::READ); });
    return latest(
        where,
        (peerSql("select item_id from messages where ", column, " = ? AND range = ? AND message_type IN(?,?,?,?)") +
         kLatestOrder + ";")
            .c_str(),
        [&](SQLiteDBQuery& q) {
            bindId(q, 1, id);
            q.bindInt(2, int32_t(range));
            bindConversationTypes(q, 3);
        });
}
} // namespace

uint64_t MessageStoreDB::getLatestItemForUser(const Contact* contact, bool inboundOnly)
{
    return contact ? getLatestItemForUser(contact->getUserId(), inboundOnly) : 0;
}

uint64_t MessageStoreDB::getLatestItemForUser(uint64_t userId, bool inboundOnly)
{
    return latestForPeer([this](auto&&... a) { return latest(a...); }, "getLatestItemForUser", "user_id",
                         MessageRange::CONTACT, userId, inboundOnly);
}

namespace {
// For each peer id of the list (?7, a JSON array) the message the lookup of one
// conversation (the outbound form) picks: the newest unread one, else the
// newest of all. ?1 is the range, ?2 RECEIVED, ?3 to ?6 the conversation types.
std::string latestForPeersSql(const char* column)
{
    const std::string conversation =
        std::string("SELECT id FROM messages WHERE ") + column + " = peer.value AND range = ?1";
    const std::string types = " AND message_type IN (?3,?4,?5,?6)";
    const std::string unread = conversation + " AND message_state = ?2" + types + kInStateOrder;
    const std::string newest = conversation + types + kLatestOrder;
    return "SELECT peer.value AS peer, m.* FROM json_each(?7) AS peer, messages AS m WHERE m.id = coalesce((" + unread +
           "), (" + newest + "));";
}

std::string jsonArrayOf(const std::vector<uint64_t>& ids)
{
    std::string json = "[";
    for (uint64_t id : ids) {
        if (json.size() > 1)
            json += ',';
        // As bound everywhere else: the 64-bit pattern as a signed integer.
        json += std::to_string(int64_t(id));
    }
    return json + "]";
}
} // namespace

std::unordered_map<uint64_t, Message*> MessageStoreDB::latestForPeers(const char* where, const char* column,
                                                                      uint32_t range, const std::vector<uint64_t>& ids,
                                                                      SQLiteDB* connection)
{
    std::unordered_map<uint64_t, Message*> out;
    if (ids.empty())
        return out;
    {
        Guard g(mMutex);
        purgeFailedWrites();
    }
    // A read sees every row handed to the writer before it.
    waitForWrites();
    try {
        SQLiteDB* db = connection ? connection : mpDb;
        requireDb(db);
        SQLiteDBQuery q = db->prepareCached(latestForPeersSql(column).c_str());
        q.bindInt(1, int32_t(range));
        q.bindInt(2, int32_t(MessageState::RECEIVED));
        bindConversationTypes(q, 3);
        q.bindText(7, jsonArrayOf(ids));
        SQLiteDBCursor row = q.query();
        if (row.isEnd())
            return out;
        const Columns columns(row);
        const int peer = row.columnIndex("peer");
        for (; !row.isEnd(); row.next())
            out[uint64_t(row.getInt64At(peer))] = recordOf(row, columns);
    } catch (...) {
        logStoreException(kOwner, where);
        out.clear();
    }
    return out;
}

std::unordered_map<uint64_t, Message*> MessageStoreDB::loadLatestForUsers(const std::vector<uint64_t>& userIds,
                                                                          SQLiteDB* connection)
{
    return latestForPeers("loadLatestForUsers", "user_id", MessageRange::CONTACT, userIds, connection);
}

std::unordered_map<uint64_t, Message*> MessageStoreDB::loadLatestForGroups(const std::vector<uint64_t>& groupIds)
{
    return latestForPeers("loadLatestForGroups", "group_id", MessageRange::GROUP, groupIds, nullptr);
}

uint64_t MessageStoreDB::getLatestItemForClient(const Device* device)
{
    return device ? getLatestItemForClient(device->getClientId()) : 0;
}

uint64_t MessageStoreDB::getLatestItemForClient(uint64_t clientId)
{
    return latest("getLatestItemForClient",
                  "select item_id from messages where client_id = ? AND +message_state IN (?,?) AND "
                  "message_type IN(?,?,?,?) order by create_time DESC, id DESC limit 1;",
                  [&](SQLiteDBQuery& q) {
                      bindId(q, 1, clientId);
                      q.bindInt(2, int32_t(MessageState::READ));
                      q.bindInt(3, int32_t(MessageState::RECEIVED));
                      bindConversationTypes(q, 4);
                  });
}

uint64_t MessageStoreDB::getLatestItemForGroup(const Group* group, bool inboundOnly)
{
    return group ? getLatestItemForGroup(group->getGroupId(), inboundOnly) : 0;
}

uint64_t MessageStoreDB::getLatestItemForGroup(uint64_t groupId, bool inboundOnly)
{
    return latestForPeer([this](auto&&... a) { return latest(a...); }, "getLatestItemForGroup", "group_id",
                         MessageRange::GROUP, groupId, inboundOnly);
}

// Unread and queued lists

bool MessageStoreDB::loadUnreadAll(std::vector<Message*>& list)
{
    return loadList(
        "loadUnreadAll",
        "select * from messages where message_state = ? AND message_type IN(?,?,?,?) "
        "order by create_time desc, id desc;",
        [&](SQLiteDBQuery& q) {
            q.bindInt(1, int32_t(MessageState::RECEIVED));
            bindConversationTypes(q, 2);
        },
        list);
}

bool MessageStoreDB::loadUnreadForUser(const Contact* contact, std::vector<Message*>& list)
{
    return contact ? loadUnreadForUser(contact->getUserId(), list) : noRecord(list);
}

bool MessageStoreDB::loadUnreadForUser(uint64_t userId, std::vector<Message*>& list)
{
    return loadList(
        "loadUnreadForUser", peerStateSql("select * from messages where ", "user_id", ";").c_str(),
        [&](SQLiteDBQuery& q) { bindPeerState(q, userId, MessageRange::CONTACT, MessageState::RECEIVED); }, list);
}

bool MessageStoreDB::loadUnreadForClient(const Device* device, std::vector<Message*>& list)
{
    return device ? loadUnreadForClient(device->getClientId(), list) : noRecord(list);
}

bool MessageStoreDB::loadUnreadForClient(uint64_t clientId, std::vector<Message*>& list)
{
    return loadList(
        "loadUnreadForClient",
        "select * from messages where client_id = ? AND message_state = ? AND message_type IN(?,?,?,?);",
        [&](SQLiteDBQuery& q) { bindClientUnread(q, clientId); }, list);
}

bool MessageStoreDB::loadUnreadForGroup(const Group* group, std::vector<Message*>& list)
{
    return group ? loadUnreadForGroup(group->getGroupId(), list) : noRecord(list);
}

bool MessageStoreDB::loadUnreadForGroup(uint64_t groupId, std::vector<Message*>& list)
{
    return loadList(
        "loadUnreadForGroup", peerStateSql("select * from messages where ", "group_id", ";").c_str(),
        [&](SQLiteDBQuery& q) { bindPeerState(q, groupId, MessageRange::GROUP, MessageState::RECEIVED); }, list);
}

bool MessageStoreDB::loadQueued(std::vector<Message*>& list)
{
    // Oldest first: they are sent again in the order in which they were written.
    return loadList(
        "loadQueued", "select * from messages where message_state = ? order by create_time, id;",
        [&](SQLiteDBQuery& q) { q.bindInt(1, int32_t(MessageState::QUEUED)); }, list);
}

// Marking read

int MessageStoreDB::markMessagesRead(const std::vector<Message*>& messages, bool notify)
{
    std::vector<Message*> changed;
    std::vector<Pending> rows;
    std::future<bool> written;
    {
        Guard g(mMutex);
        if (!mpDb) {
            LogPrint::log("MessageStoreDB: insert into table failed!");
            return 0;
        }
        for (Message* m : messages) {
            if (!m || m->isRemoved() || m->getState() != MessageState::RECEIVED)
                continue;
            m->setState(MessageState::READ, false, false);
            changed.push_back(m);
            rows.push_back(Pending{m, STATE_ONLY});
        }
        // One transaction that writes the state column alone.
        if (!rows.empty())
            written = submitWrite(std::move(rows), {}, true);
    }
    if (written.valid() && !written.get()) {
        // Nothing of the batch reached the table: the records say so too.
        for (Message* m : changed)
            m->setState(MessageState::RECEIVED, false, false);
        changed.clear();
    }
    Message::ChangeListener* listener = Message::changeListener();
    if (notify && listener)
        for (Message* m : changed)
            listener->onMessageStateChanged(m);
    return int(changed.size());
}

int MessageStoreDB::markConversationRead(uint32_t range, uint64_t peerId, std::vector<ReadMark>& marked, bool notify)
{
    marked.clear();
    const char* sql = nullptr;
    if (range == MessageRange::CONTACT)
        sql = "update messages set message_state = ? where user_id = ? AND range = ? AND message_state = ? AND "
              "message_type IN(?,?,?,?) returning item_id, range, client_id, user_id;";
    else if (range == MessageRange::GROUP)
        sql = "update messages set message_state = ? where group_id = ? AND range = ? AND message_state = ? AND "
              "message_type IN(?,?,?,?) returning item_id, range, client_id, user_id;";
    else if (range == MessageRange::OWN_DEVICE)
        sql = "update messages set message_state = ? where client_id = ? AND message_state = ? AND "
              "message_type IN(?,?,?,?) returning item_id, range, client_id, user_id;";
    else
        return 0;
    auto inConversation = [&](const Message* m) {
        if (range == MessageRange::OWN_DEVICE)
            return m->getClientId() == peerId;
        return m->getRange() == range && (range == MessageRange::CONTACT ? m->getUserId() : m->getGroupId()) == peerId;
    };
    auto markOf = [](uint32_t r, uint64_t clientId, uint64_t userId, uint64_t itemId) {
        bool byClient = r == MessageRange::OWN_ACCOUNT || r == MessageRange::OWN_DEVICE;
        return ReadMark{r, byClient ? clientId : userId, itemId};
    };
    std::vector<Message*> changed;
    {
        // The store lock across both steps: no record enters the cache between
        // them. The records change first, so that a write of one of them still
        // under way puts READ into its row, never RECEIVED over the update.
        Guard g(mMutex);
        if (!mpDb) {
            LogPrint::log("MessageStoreDB: insert into table failed!");
            return 0;
        }
        forEachCached([&](Message* m) {
            if (!m->isRemoved() && m->getState() == MessageState::RECEIVED &&
                MessageType::isConversation(m->getType()) && inConversation(m)) {
                m->setState(MessageState::READ, false, false);
                changed.push_back(m);
            }
        });
        bool ok = false;
        std::vector<ReadMark> rows;
        try {
            requireDb(mpDb);
            SQLiteDB::Transaction transaction(*mpDb);
            ok = transaction.isOpen();
            if (ok) {
                SQLiteDBQuery q = mpDb->prepareCached(sql);
                int i = 1;
                q.bindInt(i++, int32_t(MessageState::READ));
                bindId(q, i++, peerId);
                if (range != MessageRange::OWN_DEVICE)
                    q.bindInt(i++, int32_t(range));
                q.bindInt(i++, int32_t(MessageState::RECEIVED));
                bindConversationTypes(q, i);
                for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next())
                    rows.push_back(markOf(uint32_t(row.getIntAt(1)), uint64_t(row.getInt64At(2)),
                                          uint64_t(row.getInt64At(3)), uint64_t(row.getInt64At(0))));
            }
            ok = ok && transaction.commit();
        } catch (...) {
            logStoreException(kOwner, "markConversationRead");
            ok = false;
        }
        if (!ok) {
            LogPrint::log("MessageStoreDB: insert into table failed!");
            for (Message* m : changed)
                m->setState(MessageState::RECEIVED, false, false);
            return 0;
        }
        std::unordered_map<uint64_t, Message*> byItem;
        for (Message* m : changed)
            byItem[m->getItemId()] = m;
        for (const ReadMark& r : rows) {
            // A cached record that was READ already had its receipt from whoever
            // made it READ.
            Message* cached = findCached(r.itemId);
            if (cached && byItem.count(r.itemId) == 0)
                continue;
            marked.push_back(r);
            byItem.erase(r.itemId);
        }
        // Records whose rows are still on their way to the table: they go in READ.
        for (Message* m : changed)
            if (byItem.count(m->getItemId()))
                marked.push_back(markOf(m->getRange(), m->getClientId(), m->getUserId(), m->getItemId()));
    }
    Message::ChangeListener* listener = Message::changeListener();
    if (notify && listener) {
        for (Message* m : changed)
            listener->onMessageStateChanged(m);
        // Only rows changed: one of them is told, so that whoever counts the
        // unread messages of the conversation counts again.
        if (changed.empty() && !marked.empty())
            if (Message* m = loadByItemId(marked.front().itemId, false))
                listener->onMessageStateChanged(m);
    }
    return int(marked.size());
}

namespace {
// Marks a loaded unread list read; the list keeps the messages that changed.
int markListRead(MessageStoreDB& store, std::vector<Message*>& changed, bool notify)
{
    int n = store.markMessagesRead(changed, notify);
    changed.erase(
        std::remove_if(changed.begin(), changed.end(), [](Message* m) { return m->getState() != MessageState::READ; }),
        changed.end());
    return n;
}
} // namespace

int MessageStoreDB::markReadForUser(uint64_t userId, std::vector<Message*>& changed, bool notify)
{
    loadUnreadForUser(userId, changed);
    return markListRead(*this, changed, notify);
}

int MessageStoreDB::markReadForClient(uint64_t clientId, std::vector<Message*>& changed, bool notify)
{
    loadUnreadForClient(clientId, changed);
    return markListRead(*this, changed, notify);
}

int MessageStoreDB::markReadForGroup(uint64_t groupId, std::vector<Message*>& changed, bool notify)
{
    loadUnreadForGroup(groupId, changed);
    return markListRead(*this, changed, notify);
}

// Migrations

namespace {

bool migrateMessages(SQLiteDB* db, int32_t fromVersion)
{
    if (fromVersion < 3)
        return db->exec(kCreateMessages);
    // The oldest layout; its client_id column held the contact's user id.
    if (fromVersion < 14 &&
        !execAll(db, {"alter table messages rename to messages_bak;",
                      "create table messages (id INTEGER PRIMARY KEY, user_id BIGINT, item_id BIGINT, message_state "
                      "INTEGER, message_type INTEGER, version INTEGER, create_time BIGINT, transfer_time BIGINT, data "
                      "BLOB);",
                      "INSERT INTO messages(user_id, item_id, message_state, message_type, version, create_time, "
                      "transfer_time, data) SELECT client_id, item_id, message_state, message_type, version, "
                      "create_time, transfer_time, data FROM messages_bak;",
                      "drop table messages_bak;"}))
        return false;
    if (fromVersion < 17 && !execAll(db, {"alter table messages add range INTEGER;", "update messages set range = 3;",
                                          "alter table messages add column client_id BIGINT;"}))
        return false;
    if (fromVersion < 20 && !db->exec("alter table messages add group_id BIGINT;"))
        return false;
    if (fromVersion < 21 && !execAll(db, {"create index messages_item_id_idx ON messages (item_id);",
                                          "create index messages_client_id_idx ON messages (client_id);",
                                          "create index messages_user_id_idx ON messages (user_id);",
                                          "create index messages_group_id_idx ON messages (group_id);",
                                          "create index messages_create_time_idx ON messages (create_time);"}))
        return false;
    if (fromVersion < 28 && !execAll(db, {"create index messages_range_idx on messages (range);",
                                          "create index messages_message_state_idx on messages (message_state);",
                                          ORV_MESSAGES_EXTRA_INDEXES}))
        return false;
    // Contact messages whose contact no longer exists are dropped.
    if (fromVersion >= 3 && fromVersion <= 25 &&
        !db->exec("delete from messages where range = 3 and NOT EXISTS(select * from contacts AS T1 where "
                  "t1.user_id = messages.user_id);"))
        return false;
    return true;
}

} // namespace

bool migrateMessagesTable(SQLiteDB* db, int32_t fromVersion, int32_t /*toVersion*/)
{
    if (!db)
        return false;
    try {
        return migrateMessages(db, fromVersion);
    } catch (...) {
        logStoreException(kOwner, "migrateMessagesTable");
    }
    return false;
}

bool dropMessagesTable(SQLiteDB* db)
{
    if (!db)
        return false;
    try {
        return db->exec("drop table messages;");
    } catch (...) {
        logStoreException(kOwner, "dropMessagesTable");
    }
    return false;
}
