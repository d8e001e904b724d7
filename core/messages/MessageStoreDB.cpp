#include "messages/MessageStoreDB.h"

#include "db/SQLiteDB.h"
#include "log/LogPrint.h"
#include "messages/Message.h"
#include "messages/MessageTypes.h"
#include "messages/StoreDBDetail.h"
#include "stores/Contact.h"
#include "stores/Device.h"
#include "stores/Group.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <algorithm>
#include <string>

using namespace storedb_detail;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// The conversation indexes serve the pages and latest items of a conversation
// without a sort; the unread indexes answer counts, unread lists and the newest
// unread message from the unread entries alone, without reading rows. They come
// in addition to the single-column indexes.
#define ORV_MESSAGES_EXTRA_INDEXES                                                                    \
    "create index if not exists messages_user_conversation_idx ON messages "                        \
    "(user_id, range, create_time);"                                                                \
    "create index if not exists messages_group_conversation_idx ON messages "                       \
    "(group_id, range, create_time);"                                                               \
    "create index if not exists messages_client_conversation_idx ON messages "                      \
    "(client_id, create_time);"                                                                     \
    "create index if not exists messages_user_unread_idx ON messages "                              \
    "(message_state, range, user_id, create_time, message_type);"                                   \
    "create index if not exists messages_group_unread_idx ON messages "                             \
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
// Marking read changes the state alone; leaving the time columns out of the
// statement spares the indexes that hold them.
const char* const kUpdateStateOnly = "update messages set message_state=? where id = ?;";

const char* const kOwner = "MessageStoreDB";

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
    if (getMessageStore() == this)
        setMessageStore(nullptr);
}

void MessageStoreDB::setDatabase(SQLiteDB* db)
{
    Guard g(mMutex);
    mpDb = db;
}

bool MessageStoreDB::store(Message* message, bool withContent)
{
    if (!message)
        return false;
    Guard g(mMutex);
    if (message->isRemoved()) {
        LogPrint::log("MessageStoreDB: removed message %llu is not stored again",
                      (unsigned long long)message->getItemId());
        return false;
    }
    bool insert = message->getRowId() == -1;
    try {
        requireDb(mpDb);
        SQLiteDBQuery q;
        int dataIndex = 0;
        if (insert) {
            q = mpDb->prepare(kInsert);
            q.bindInt(1, int32_t(message->getRange()));
            bindId(q, 2, message->getClientId());
            bindId(q, 3, message->getUserId());
            bindId(q, 4, message->getGroupId());
            bindId(q, 5, message->getItemId());
            q.bindInt(6, int32_t(message->getState()));
            q.bindInt64(7, int64_t(message->getCreateTime()));
            q.bindInt64(8, int64_t(message->getTransferTime()));
            q.bindInt(9, int32_t(message->getType()));
            q.bindInt(10, kMessageBodyVersion);
            dataIndex = 11;
        } else {
            q = mpDb->prepare(withContent ? kUpdateWithContent : kUpdateState);
            q.bindInt(1, int32_t(message->getState()));
            q.bindInt64(2, int64_t(message->getCreateTime()));
            q.bindInt64(3, int64_t(message->getTransferTime()));
            if (withContent) {
                q.bindInt(4, int32_t(message->getType()));
                q.bindInt(5, kMessageBodyVersion);
                q.bindInt64(7, message->getRowId());
                dataIndex = 6;
            } else {
                q.bindInt64(4, message->getRowId());
            }
        }
        if (dataIndex) {
            std::vector<uint8_t> data;
            TypedBinaryMemoryStream stream(&data, true);
            if (!message->writeMessageData(stream, kMessageBodyVersion)) {
                LogPrint::log("MessageStoreDB: writeMessageData failed!");
                return false;
            }
            q.bindBlob(dataIndex, data);
        }
        if (insert)
            message->setRowId(q.executeInsert());
        else
            q.execute();
        MessageStore::store(message, withContent);
        return true;
    } catch (...) {
        logStoreException(kOwner, "store");
    }
    LogPrint::log("MessageStoreDB: insert into table failed!");
    return false;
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
        SQLiteDBQuery q = mpDb->prepare("delete from messages where id = ?;");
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
    Message* cached = findCached(itemId);
    if ((cached && !reload) || !mpDb)
        return cached;
    try {
        return readByItemId(mpDb, "select * from messages where item_id = ?;", itemId, cached, &readMessage,
                            [this](Message* made) { addToCache(made); });
    } catch (...) {
        logStoreException(kOwner, "loadByItemId");
    }
    return cached;
}

void MessageStoreDB::readMessage(const SQLiteDBCursor& row, Message* message)
{
    message->setRowId(row.getInt64("id"));
    message->setItemId(uint64_t(row.getInt64("item_id")));
    message->setRange(uint32_t(row.getInt("range")));
    message->setGroupId(uint64_t(row.getInt64("group_id")));
    message->setUserId(uint64_t(row.getInt64("user_id")));
    message->setClientId(uint64_t(row.getInt64("client_id")));
    message->setState(uint32_t(row.getInt("message_state")), false, false);
    message->setType(uint32_t(row.getInt("message_type")));
    message->setCreateTime(uint64_t(row.getInt64("create_time")));
    message->setTransferTime(uint64_t(row.getInt64("transfer_time")));
    int32_t version = row.getInt("version");
    int length = 0;
    const uint8_t* data = row.getBlob("data", &length);
    if (data && length > 0) {
        std::vector<uint8_t> bytes(data, data + length);
        TypedBinaryMemoryStream stream(&bytes, false);
        if (!message->readMessageData(stream, version))
            LogPrint::log("MessageStoreDB: message %llu has content that cannot be read",
                          (unsigned long long)message->getItemId());
    }
}

template <typename Bind>
bool MessageStoreDB::loadList(const char* where, const char* sql, Bind bind, std::vector<Message*>& list)
{
    list.clear();
    try {
        requireDb(mpDb);
        SQLiteDBQuery q = mpDb->prepare(sql);
        bind(q);
        for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next()) {
            Guard g(mMutex);
            bool created = false;
            Message* message = findOrCreate(uint64_t(row.getInt64("item_id")), &created);
            if (created)
                readMessage(row, message);
            list.push_back(message);
        }
        return true;
    } catch (...) {
        logStoreException(kOwner, where);
    }
    return false;
}

template <typename Bind>
int MessageStoreDB::count(const char* where, const char* sql, Bind bind)
{
    try {
        requireDb(mpDb);
        SQLiteDBQuery q = mpDb->prepare(sql);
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
    try {
        requireDb(mpDb);
        SQLiteDBQuery q = mpDb->prepare(sql);
        bind(q);
        SQLiteDBCursor row = q.query();
        return row.isEnd() ? 0 : uint64_t(row.getInt64("item_id"));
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
        SQLiteDBQuery q = db->prepare(sql);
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

std::unordered_map<uint64_t, int> MessageStoreDB::countUnreadByUser()
{
    return countPerId(mpDb, "countUnreadByUser",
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

std::unordered_map<uint64_t, int> MessageStoreDB::countUnreadByClient()
{
    // Like countUnreadForClient: every range counts.
    return countPerId(mpDb, "countUnreadByClient",
                      "select client_id as peer, count(*) as unread from messages where message_state = ? AND "
                      "message_type IN(?,?,?,?) group by client_id;",
                      [](SQLiteDBQuery& q) {
                          q.bindInt(1, int32_t(MessageState::RECEIVED));
                          bindConversationTypes(q, 2);
                      });
}

// Pages

namespace {
// A page of the conversation whose peer id stands in column; count 0 gives all of it.
template <typename LoadList>
bool loadPage(LoadList loadList, const char* where, const char* column, uint32_t range, uint64_t id,
              std::vector<Message*>& list, int offset, int count)
{
    if (count != 0)
        return loadList(where,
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
    return loadList(where, peerSql("select * from messages where range = ? and ", column, " = ? order by id;").c_str(),
                    [&](SQLiteDBQuery& q) {
                        q.bindInt(1, int32_t(range));
                        bindId(q, 2, id);
                    },
                    list);
}
} // namespace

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

// Latest items. The newest unread message is looked up on its own first, through
// the unread index: sorting by (message_state = 16) would have to visit every row
// of the conversation. The unary plus keeps the planner on the conversation index
// for the state filter of the device lookup.

namespace {
// The latest item of the conversation of a contact or a group.
template <typename Latest>
uint64_t latestForPeer(Latest latest, const char* where, const char* column, uint32_t range, uint64_t id,
                       bool inboundOnly)
{
    const std::string inState =
        peerStateSql("select item_id from messages where ", column, " order by create_time DESC limit 1;");
    uint64_t unread = latest(where, inState.c_str(), [&](SQLiteDBQuery& q) {
        bindPeerState(q, id, range, MessageState::RECEIVED);
    });
    if (unread)
        return unread;
    // With no unread message left, the newest inbound one is the newest read one.
    if (inboundOnly)
        return latest(where, inState.c_str(),
                      [&](SQLiteDBQuery& q) { bindPeerState(q, id, range, MessageState::READ); });
    return latest(where,
                  peerSql("select item_id from messages where ", column,
                          " = ? AND range = ? AND message_type IN(?,?,?,?) order by create_time DESC, id DESC limit 1;")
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
    return loadList("loadUnreadAll",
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
    return loadList("loadUnreadForUser", peerStateSql("select * from messages where ", "user_id", ";").c_str(),
                    [&](SQLiteDBQuery& q) { bindPeerState(q, userId, MessageRange::CONTACT, MessageState::RECEIVED); },
                    list);
}

bool MessageStoreDB::loadUnreadForClient(const Device* device, std::vector<Message*>& list)
{
    return device ? loadUnreadForClient(device->getClientId(), list) : noRecord(list);
}

bool MessageStoreDB::loadUnreadForClient(uint64_t clientId, std::vector<Message*>& list)
{
    return loadList("loadUnreadForClient",
                    "select * from messages where client_id = ? AND message_state = ? AND message_type IN(?,?,?,?);",
                    [&](SQLiteDBQuery& q) { bindClientUnread(q, clientId); },
                    list);
}

bool MessageStoreDB::loadUnreadForGroup(const Group* group, std::vector<Message*>& list)
{
    return group ? loadUnreadForGroup(group->getGroupId(), list) : noRecord(list);
}

bool MessageStoreDB::loadUnreadForGroup(uint64_t groupId, std::vector<Message*>& list)
{
    return loadList("loadUnreadForGroup", peerStateSql("select * from messages where ", "group_id", ";").c_str(),
                    [&](SQLiteDBQuery& q) { bindPeerState(q, groupId, MessageRange::GROUP, MessageState::RECEIVED); },
                    list);
}

bool MessageStoreDB::loadQueued(std::vector<Message*>& list)
{
    // Oldest first: they are sent again in the order in which they were written.
    return loadList("loadQueued", "select * from messages where message_state = ? order by create_time, id;",
                    [&](SQLiteDBQuery& q) { q.bindInt(1, int32_t(MessageState::QUEUED)); }, list);
}

// Marking read

int MessageStoreDB::markMessagesRead(const std::vector<Message*>& messages, bool notify)
{
    std::vector<Message*> changed;
    {
        Guard g(mMutex);
        bool inTransaction = false;
        try {
            requireDb(mpDb);
            // A savepoint nests inside a transaction that another part has open.
            inTransaction = mpDb->exec("SAVEPOINT messages_mark_read;");
            SQLiteDBQuery q = mpDb->prepare(kUpdateStateOnly);
            for (Message* m : messages) {
                if (!m || m->isRemoved() || m->getState() != MessageState::RECEIVED)
                    continue;
                m->setState(MessageState::READ, false, false);
                changed.push_back(m);
                if (m->getRowId() == -1)
                    continue;
                q.bindInt(1, int32_t(MessageState::READ));
                q.bindInt64(2, m->getRowId());
                q.execute();
            }
            q.finalize();
            if (inTransaction && !mpDb->exec("RELEASE messages_mark_read;"))
                throw SQLiteDBException(SQLiteDBException::kWrapperError, "release failed");
            inTransaction = false;
        } catch (...) {
            logStoreException(kOwner, "markMessagesRead");
        }
        if (inTransaction) {
            // Nothing of the batch reached the table: the records say so too.
            mpDb->exec("ROLLBACK TO messages_mark_read;");
            mpDb->exec("RELEASE messages_mark_read;");
            for (Message* m : changed)
                m->setState(MessageState::RECEIVED, false, false);
            changed.clear();
            LogPrint::log("MessageStoreDB: insert into table failed!");
        }
    }
    Message::ChangeListener* listener = Message::changeListener();
    if (notify && listener)
        for (Message* m : changed)
            listener->onMessageStateChanged(m);
    return int(changed.size());
}

namespace {
// Marks a loaded unread list read; the list keeps the messages that changed.
int markListRead(MessageStoreDB& store, std::vector<Message*>& changed, bool notify)
{
    int n = store.markMessagesRead(changed, notify);
    changed.erase(std::remove_if(changed.begin(), changed.end(),
                                 [](Message* m) { return m->getState() != MessageState::READ; }),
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
