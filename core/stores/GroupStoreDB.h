#pragma once

#include "stores/GroupStore.h"

#include <string>

class SQLiteDB;
class SQLiteDBCursor;

// The group store written through to the tables groups and group_members. A
// database error inside an operation is logged and answered with false or
// null; no exception leaves the store.
class GroupStoreDB : public GroupStore {
public:
    void setDatabase(SQLiteDB* db);
    SQLiteDB* database() const { return mpDb; }

    // A group not cached is read from the table, with its members.
    Group* find(uint64_t groupId) override;
    // Sets the update time to the service time, writes the group row and brings
    // group_members in line with the member list.
    bool store(Group* group) override;
    void remove(Group* group) override;
    virtual Group* loadByGroupId(uint64_t groupId, bool reload);

    bool loadAll();
    static void readGroup(const SQLiteDBCursor& row, Group* group);
    void loadMembers(Group* group);
    bool storeMembers(Group* group);
    bool storeMember(uint64_t groupId, Group::Member& member);
    void listStoredMemberAddresses(uint64_t groupId, std::vector<std::string>& out);
    Group* newGroup() { return new Group(); }

    // After an account reset: the cached groups are never written again.
    void detachAll();

private:
    // These raise SQLiteDBException for their callers inside the store.
    void readMembers(Group* group);
    void readStoredMemberAddresses(uint64_t groupId, std::vector<std::string>& out);

    SQLiteDB* mpDb = nullptr;
};

bool migrateGroupsTables(SQLiteDB* db, int32_t fromVersion, int32_t toVersion);
bool dropGroupsTables(SQLiteDB* db);
