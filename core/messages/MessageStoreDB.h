#pragma once

#include "messages/MessageStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class Contact;
class Device;
class Group;
class SQLiteDB;
class SQLiteDBCursor;
class SQLiteDBQuery;

// The message store written through to the table messages. Messages enter the
// cache when a query, a lookup or the factory touches them. Every value goes in
// as a bound parameter. A database error inside an operation is logged and
// answered with false, null or 0; no exception leaves the store.
//
// Conversation pages come newest first; messages with the same create time come
// in reverse order of their rows, so that paging never skips or repeats one.
class MessageStoreDB : public MessageStore {
public:
    static constexpr int kPageSize = 30;

    struct Timing {
        // The longest a row of storeLater waits for a commit to go with.
        int laterWriteDelayMs = 1000;
    };

    ~MessageStoreDB() override;

    void setTiming(const Timing& timing);

    // Waits for the writes under way before it changes the connection.
    void setDatabase(SQLiteDB* db);
    // Returns once every write handed on so far is in the table (or failed).
    void waitForWrites();
    // Whether writes handed on are still on their way, so that a read now
    // would wait for them.
    bool writesPending() const { return mUnfinishedJobs.load() != 0; }
    // Runs work on the writer's thread once every write handed on so far is in
    // the table (or failed), without anybody waiting: the store's reads there
    // see those rows and do not wait. The work must not take the store lock.
    void afterWrites(std::function<void()> work);
    SQLiteDB* database() const { return mpDb; }

    // Writes the row (a new row always with content), then takes the message into
    // the cache. False, with the cache unchanged, when the row cannot be written or
    // the message was removed.
    bool store(Message* message, bool withContent) override;
    void storeLater(Message* message) override;
    void remove(Message* message) override;
    // The cached message, else the row with that item id; null when neither.
    Message* find(uint64_t itemId) override;
    virtual Message* loadByItemId(uint64_t itemId, bool reload);

    // Unread conversation messages (text, image, file, contact forward).
    int countUnreadForUser(const Contact* contact);
    int countUnreadForUser(uint64_t userId);
    int countUnreadForClient(const Device* device);
    int countUnreadForClient(uint64_t clientId);
    int countUnreadForGroup(const Group* group);
    int countUnreadForGroup(uint64_t groupId);
    int countUnreadAll();
    int countUnreadContacts();
    int countUnreadClients();
    int countUnreadGroups();
    // The unread counts of every conversation at once (a list rebuild), by user,
    // group or client id; conversations without unread messages are absent.
    // Each is one query, answered from the unread index. A connection given
    // is another one to this store's file, opened by the caller, so that the
    // read can run beside work on the store's own (a start reads the contacts
    // list's counts while the contacts load); nothing may write meanwhile.
    std::unordered_map<uint64_t, int> countUnreadByUser(SQLiteDB* connection = nullptr);
    std::unordered_map<uint64_t, int> countUnreadByGroup();
    // Only for the clients named (a device's badge); absent means none.
    std::unordered_map<uint64_t, int> countUnreadByClient(const std::vector<uint64_t>& clientIds);

    // A page of a conversation, newest first, from offset on; count 0 gives the
    // whole conversation in table order. The caller's list is emptied first; a
    // message already cached is taken as it is.
    bool loadMessagesForUser(const Contact* contact, std::vector<Message*>& list, int offset, int count);
    bool loadMessagesForUser(uint64_t userId, std::vector<Message*>& list, int offset, int count);
    bool loadMessagesForClient(const Device* device, std::vector<Message*>& list, int offset, int count);
    bool loadMessagesForClient(uint64_t clientId, std::vector<Message*>& list, int offset, int count);
    bool loadMessagesForGroup(const Group* group, std::vector<Message*>& list, int offset, int count);
    bool loadMessagesForGroup(uint64_t groupId, std::vector<Message*>& list, int offset, int count);

    // Where a page ends: the create time and row id of the last message shown.
    struct PageKey {
        uint64_t createTime = 0;
        int64_t rowId = 0;
    };
    static PageKey pageKeyOf(const Message* message);
    // The count messages that follow the key in page order (create time, then
    // row id, both descending), read by position in the conversation's index:
    // a page deep in a conversation costs what the newest one does.
    bool loadMessagesForUser(uint64_t userId, std::vector<Message*>& list, const PageKey& after, int count);
    bool loadMessagesForClient(uint64_t clientId, std::vector<Message*>& list, const PageKey& after, int count);
    bool loadMessagesForGroup(uint64_t groupId, std::vector<Message*>& list, const PageKey& after, int count);

    // Deletes the whole conversation with one statement, without loading it: the
    // rows, the transfer items of its messages, and the cached records, which are
    // marked removed (they stay allocated). The number of rows deleted, -1 on
    // failure.
    int deleteMessagesForUser(uint64_t userId);
    int deleteMessagesForClient(uint64_t clientId);
    int deleteMessagesForGroup(uint64_t groupId);

    // The item id of the newest conversation message, an unread one first when
    // there is one; 0 when there is none.
    uint64_t getLatestItemForUser(const Contact* contact, bool inboundOnly);
    uint64_t getLatestItemForUser(uint64_t userId, bool inboundOnly);
    // Only received and read messages count, unread ones not first.
    uint64_t getLatestItemForClient(const Device* device);
    uint64_t getLatestItemForClient(uint64_t clientId);
    uint64_t getLatestItemForGroup(const Group* group, bool inboundOnly);
    uint64_t getLatestItemForGroup(uint64_t groupId, bool inboundOnly);
    // The latest messages of many contact or group conversations at once (a
    // list rebuild), by user or group id: for each id the message that
    // getLatestItemForUser or getLatestItemForGroup (inboundOnly false) and find
    // give, among messages of one create time too. Ids without a conversation
    // message are absent; so is everything after a database error (logged). One
    // query, two index lookups per id.
    // The connection as for countUnreadByUser.
    std::unordered_map<uint64_t, Message*> loadLatestForUsers(const std::vector<uint64_t>& userIds,
                                                              SQLiteDB* connection = nullptr);
    std::unordered_map<uint64_t, Message*> loadLatestForGroups(const std::vector<uint64_t>& groupIds);

    bool loadUnreadAll(std::vector<Message*>& list);
    bool loadUnreadForUser(const Contact* contact, std::vector<Message*>& list);
    bool loadUnreadForUser(uint64_t userId, std::vector<Message*>& list);
    bool loadUnreadForClient(const Device* device, std::vector<Message*>& list);
    bool loadUnreadForClient(uint64_t clientId, std::vector<Message*>& list);
    bool loadUnreadForGroup(const Group* group, std::vector<Message*>& list);
    bool loadUnreadForGroup(uint64_t groupId, std::vector<Message*>& list);
    bool loadQueued(std::vector<Message*>& list);

    // Sets every RECEIVED message of the list to READ and writes them all in one
    // transaction; tells the change listener afterwards when notify is set. The
    // number of messages changed.
    int markMessagesRead(const std::vector<Message*>& messages, bool notify);
    // The unread list of a conversation marked read; changed receives the
    // messages that changed (to tell the service).
    int markReadForUser(uint64_t userId, std::vector<Message*>& changed, bool notify);
    int markReadForClient(uint64_t clientId, std::vector<Message*>& changed, bool notify);
    int markReadForGroup(uint64_t groupId, std::vector<Message*>& changed, bool notify);

    // A message marked read as the service is told of it: its range, the id of
    // its sender (client id for ranges 1 and 2, user id for 3 and 4), its item id.
    struct ReadMark {
        uint32_t range;
        uint64_t senderId;
        uint64_t itemId;
    };
    // Marks the unread conversation messages of a contact (range 3, by user id),
    // a group (range 4, by group id) or an own device (by client id, any range,
    // as its unread list) read with one statement, without reading them: the
    // cached records change with the rows, and the change listener hears of those
    // when notify is set (of one message read for it when no cached record
    // changed). marked receives every message that changed. The number changed;
    // 0 and nothing changed on a database error.
    int markConversationRead(uint32_t range, uint64_t peerId, std::vector<ReadMark>& marked, bool notify);

    // The columns of a messages row, looked up by name once per result.
    struct Columns {
        explicit Columns(const SQLiteDBCursor& row);
        int id, itemId, range, groupId, userId, clientId, state, type, createTime, transferTime, version, data;
    };
    static void readMessage(const SQLiteDBCursor& row, Message* message);
    static void readMessage(const SQLiteDBCursor& row, const Columns& columns, Message* message);

protected:
    bool isPinned(const Message* message) override;
    std::future<bool> commitBatch(std::vector<Pending> pending, std::vector<std::function<void(bool)>> work,
                                  bool wait) override;

private:
    struct WriteJob {
        std::vector<Pending> pending;
        std::vector<std::function<void(bool)>> work;
        std::shared_ptr<std::promise<bool>> done;
        bool waited;
        // Only rows of storeLater: waits for a commit to go with.
        bool later;
        std::function<void()> after;
    };
    // Caller may hold the store lock; the writer never takes it.
    std::future<bool> submitWrite(std::vector<Pending> pending, std::vector<std::function<void(bool)>> work, bool wait,
                                  std::function<void()> after = {});
    void runWriter();
    bool writeJobs(std::vector<WriteJob>& jobs);
    void purgeFailedWrites();
    int deleteConversation(const char* where, const char* column, uint32_t range, uint64_t id);
    Message* recordOf(const SQLiteDBCursor& row, const Columns& columns);
    template <typename Bind>
    bool loadList(const char* where, const char* sql, Bind bind, std::vector<Message*>& list);
    template <typename Bind>
    int count(const char* where, const char* sql, Bind bind);
    template <typename Bind>
    uint64_t latest(const char* where, const char* sql, Bind bind);
    std::unordered_map<uint64_t, Message*> latestForPeers(const char* where, const char* column, uint32_t range,
                                                          const std::vector<uint64_t>& ids, SQLiteDB* connection);

    SQLiteDB* mpDb = nullptr;

    // The writer thread and what waits for it; a lock of its own, taken after
    // the store lock, never before it.
    std::mutex mWriteQueueMutex;
    std::condition_variable mWriteQueueSignal;
    std::deque<WriteJob> mWriteQueue;
    // Jobs in the queue that want their commit now; the others wait until due.
    size_t mPromptJobs = 0;
    std::chrono::steady_clock::time_point mLaterDue;
    Timing mTiming;
    std::unordered_map<Message*, int> mQueuedWrites;
    std::vector<Message*> mFailedWrites;
    std::atomic<bool> mHasFailedWrites{false};
    bool mWriting = false;
    // Jobs handed on whose waiters have not yet been answered.
    std::atomic<size_t> mUnfinishedJobs{0};
    bool mStopWriter = false;
    std::thread mWriter;
};

bool migrateMessagesTable(SQLiteDB* db, int32_t fromVersion, int32_t toVersion);
bool dropMessagesTable(SQLiteDB* db);
