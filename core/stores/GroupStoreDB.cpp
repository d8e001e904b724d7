#include "stores/GroupStoreDB.h"

#include "db/SQLiteDB.h"
#include "log/LogPrint.h"
#include "stores/ServerTime.h"
#include "stores/StoreColumns.h"

#include <algorithm>
#include <memory>

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

const char* const kOwner = "GroupStoreDB";

// "BLOG" is the declared type of the image column as it has always been; its
// numeric affinity keeps a blob unchanged.
const char* const kCreateGroups =
    "CREATE TABLE groups (id INTEGER PRIMARY KEY, group_id BIGINT, group_type INTEGER, name TEXT, image BLOG, "
    "role INTEGER, group_secret_key BLOB, member_secret_key BLOB, anchor_orv TEXT, create_time BIGINT, "
    "update_time BIGINT);";

const char* const kCreateMembers =
    "CREATE TABLE group_members (id INTEGER PRIMARY KEY, group_id BIGINT, orv TEXT, user_id BIGINT, role INTEGER, "
    "member_public_key BLOB);";

const char* const kInsert =
    "INSERT INTO groups (group_id, name, group_type, role, image, group_secret_key, member_secret_key, anchor_orv, "
    "create_time, update_time) VALUES (?,?,?,?,?,?,?,?,?,?);";

const char* const kUpdate =
    "UPDATE groups SET group_id=?, name=?, group_type=?, role=?, image=?, group_secret_key=?, member_secret_key=?, "
    "anchor_orv=?, create_time=?, update_time=? WHERE id=?;";

const char* const kInsertMember =
    "INSERT INTO group_members (group_id, orv, user_id, role, member_public_key) VALUES (?,?,?,?,?);";

const char* const kUpdateMember =
    "UPDATE group_members SET group_id=?, orv=?, user_id=?, role=?, member_public_key=? WHERE id=?;";

} // namespace

void GroupStoreDB::setDatabase(SQLiteDB* db)
{
    Guard g(mMutex);
    mpDb = db;
}

Group* GroupStoreDB::find(uint64_t groupId)
{
    return loadByGroupId(groupId, false);
}

Group* GroupStoreDB::loadByGroupId(uint64_t groupId, bool reload)
{
    Guard g(mMutex);
    Group* cached = findCached(groupId);
    if ((cached && !reload) || !mpDb)
        return cached;
    try {
        SQLiteDBQuery q = mpDb->prepare("SELECT * FROM groups WHERE group_id=?;");
        q.bindInt64(1, int64_t(groupId));
        SQLiteDBCursor row = q.query();
        if (row.isEnd())
            return cached;
        std::unique_ptr<Group> made;
        Group* group = cached;
        if (!group) {
            made.reset(newGroup());
            group = made.get();
        }
        readGroup(row, group);
        readMembers(group);
        if (made)
            mCache.add(made.release());
        return group;
    } catch (const SQLiteDBException&) {
        LogPrint::log("GroupStoreDB: load failed!");
        return cached;
    }
}

void GroupStoreDB::readGroup(const SQLiteDBCursor& row, Group* group)
{
    group->setRowId(row.getInt64("id", 0));
    group->setGroupId(uint64_t(row.getInt64("group_id", 0)));
    group->setName(row.getText("name"));
    group->setGroupType(row.getInt("group_type", 0));
    group->setRole(row.getInt("role", 0));
    group->setAnchorAddress(row.getText("anchor_orv"));
    group->setUpdateTime(row.getInt64("update_time", 0));
    group->setCreateTime(row.getInt64("create_time", 0));
    std::vector<uint8_t> key;
    StoreColumns::readKey(row, "group_secret_key", key, kOwner);
    group->setGroupSecretKey(key);
    StoreColumns::readKey(row, "member_secret_key", key, kOwner);
    group->setMemberSecretKey(key);
    std::vector<uint8_t> image;
    row.getBlob("image", image);
    group->setImage(image);
}

void GroupStoreDB::loadMembers(Group* group)
{
    Guard g(mMutex);
    if (!mpDb || !group)
        return;
    try {
        readMembers(group);
    } catch (const SQLiteDBException&) {
        LogPrint::log("GroupStoreDB: load failed!");
    }
}

void GroupStoreDB::readMembers(Group* group)
{
    // Built apart and put in at once, so readers never see a half-loaded list.
    std::vector<Group::MemberPtr> members;
    // Run once per group when all are loaded: prepared once.
    SQLiteDBQuery q = mpDb->prepareCached("SELECT * FROM group_members WHERE group_id=?;");
    q.bindInt64(1, int64_t(group->getGroupId()));
    for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next()) {
        std::string address = row.getText("orv");
        auto it = std::find_if(members.begin(), members.end(),
                               [&](const Group::MemberPtr& m) { return m->getAddress() == address; });
        Group::MemberPtr m;
        if (it != members.end()) {
            m = *it;
        } else {
            m = std::make_shared<Group::Member>();
            m->setAddress(address);
            members.push_back(m);
        }
        m->setRowId(row.getInt64("id", 0));
        m->setRole(row.getInt("role", 0));
        m->setUserId(uint64_t(row.getInt64("user_id", 0)));
        std::vector<uint8_t> key;
        StoreColumns::readKey(row, "member_public_key", key, kOwner);
        m->setPublicKey(key);
    }
    group->setMembers(members);
}

bool GroupStoreDB::loadAll()
{
    Guard g(mMutex);
    if (!mpDb)
        return false;
    try {
        mCache.reserve(size_t(std::max(0, mpDb->queryInt("SELECT count(*) FROM groups;", 0))));
        SQLiteDBCursor row = mpDb->query("SELECT * FROM groups;");
        for (; !row.isEnd(); row.next()) {
            // The row in hand is the record: no lookup of it in the table.
            uint64_t groupId = uint64_t(row.getInt64("group_id", 0));
            Group* group = findCached(groupId);
            if (!group) {
                group = newGroup();
                group->setGroupId(groupId);
                mCache.add(group);
            }
            readGroup(row, group);
            readMembers(group);
        }
        return true;
    } catch (const SQLiteDBException&) {
        LogPrint::log("GroupStoreDB: load failed!");
        return false;
    }
}

bool GroupStoreDB::store(Group* group)
{
    Guard g(mMutex);
    if (!group)
        return false;
    if (group->isRemoved()) {
        LogPrint::log("GroupStoreDB: store of a removed group refused");
        return false;
    }
    bool stored = false;
    if (mpDb) {
        try {
            bool insert = group->getRowId() == -1;
            SQLiteDBQuery q = mpDb->prepare(insert ? kInsert : kUpdate);
            q.bindInt64(1, int64_t(group->getGroupId()));
            q.bindText(2, group->getName());
            q.bindInt(3, group->getGroupType());
            q.bindInt(4, group->getRole());
            q.bindBlob(5, group->getImage());
            StoreColumns::bindKey(q, 6, group->getGroupSecretKey());
            StoreColumns::bindKey(q, 7, group->getMemberSecretKey());
            q.bindText(8, group->getAnchorAddress());
            q.bindInt64(9, group->getCreateTime());
            group->setUpdateTime(ServerTime::currentTimeMillis());
            q.bindInt64(10, group->getUpdateTime());
            if (insert) {
                group->setRowId(q.executeInsert());
                stored = true;
            } else {
                q.bindInt64(11, group->getRowId());
                stored = q.executeUpdate() == 1;
            }
        } catch (const SQLiteDBException&) {
            // Logged by the exception.
        }
    }
    if (!stored) {
        LogPrint::log("GroupStoreDB: insert into table failed!");
        return false;
    }
    return storeMembers(group);
}

void GroupStoreDB::listStoredMemberAddresses(uint64_t groupId, std::vector<std::string>& out)
{
    Guard g(mMutex);
    out.clear();
    if (!mpDb)
        return;
    try {
        readStoredMemberAddresses(groupId, out);
    } catch (const SQLiteDBException&) {
        out.clear();
        LogPrint::log("GroupStoreDB: load failed!");
    }
}

void GroupStoreDB::readStoredMemberAddresses(uint64_t groupId, std::vector<std::string>& out)
{
    out.clear();
    SQLiteDBQuery q = mpDb->prepare("SELECT orv FROM group_members WHERE group_id=?;");
    q.bindInt64(1, int64_t(groupId));
    for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next())
        out.push_back(row.getText("orv"));
}

bool GroupStoreDB::storeMembers(Group* group)
{
    Guard g(mMutex);
    if (!mpDb)
        return false;
    std::vector<Group::MemberPtr> members = group->getMembers();
    std::vector<std::string> addresses;
    for (const Group::MemberPtr& m : members)
        addresses.push_back(m->getAddress());
    try {
        std::vector<std::string> stored;
        readStoredMemberAddresses(group->getGroupId(), stored);
        for (const std::string& address : stored) {
            if (std::find(addresses.begin(), addresses.end(), address) != addresses.end())
                continue;
            LogPrint::log("GroupStoreDB: Delete Member: %s", address);
            try {
                SQLiteDBQuery q = mpDb->prepare("DELETE FROM group_members WHERE group_id=? AND orv=?;");
                q.bindInt64(1, int64_t(group->getGroupId()));
                q.bindText(2, address);
                q.execute();
            } catch (const SQLiteDBException&) {
                // A member row left behind is deleted at the next store.
            }
        }
        // A member taken out and added again before this store has a new record
        // without a row, while its old row is still there: it takes that row over
        // instead of adding a second one for the same address.
        SQLiteDBQuery q = mpDb->prepare("SELECT id, orv FROM group_members WHERE group_id=?;");
        q.bindInt64(1, int64_t(group->getGroupId()));
        std::vector<std::pair<int64_t, std::string>> rows;
        for (SQLiteDBCursor row = q.query(); !row.isEnd(); row.next())
            rows.emplace_back(row.getInt64("id", 0), row.getText("orv"));
        for (const Group::MemberPtr& m : members) {
            if (m->getRowId() != -1)
                continue;
            for (const auto& r : rows) {
                bool taken = std::any_of(members.begin(), members.end(),
                                         [&](const Group::MemberPtr& o) { return o->getRowId() == r.first; });
                if (r.second == m->getAddress() && !taken) {
                    m->setRowId(r.first);
                    break;
                }
            }
        }
    } catch (const SQLiteDBException&) {
        LogPrint::log("GroupStoreDB: insert into member table failed!");
        return false;
    }
    for (const Group::MemberPtr& m : members)
        if (!storeMember(group->getGroupId(), *m))
            return false;
    return true;
}

bool GroupStoreDB::storeMember(uint64_t groupId, Group::Member& member)
{
    Guard g(mMutex);
    if (mpDb) {
        try {
            bool insert = member.getRowId() == -1;
            SQLiteDBQuery q = mpDb->prepare(insert ? kInsertMember : kUpdateMember);
            q.bindInt64(1, int64_t(groupId));
            q.bindText(2, member.getAddress());
            q.bindInt64(3, int64_t(member.getUserId()));
            q.bindInt(4, member.getRole());
            StoreColumns::bindKey(q, 5, member.getPublicKey());
            if (insert) {
                member.setRowId(q.executeInsert());
                return true;
            }
            q.bindInt64(6, member.getRowId());
            if (q.executeUpdate() == 1)
                return true;
        } catch (const SQLiteDBException&) {
            // Logged by the exception.
        }
    }
    LogPrint::log("GroupStoreDB: insert into member table failed!");
    return false;
}

void GroupStoreDB::remove(Group* group)
{
    Guard g(mMutex);
    if (!group)
        return;
    GroupStore::remove(group);
    if (group->getRowId() == -1)
        return;
    try {
        if (mpDb) {
            try {
                SQLiteDBQuery q = mpDb->prepare("DELETE FROM group_members WHERE group_id=?;");
                q.bindInt64(1, int64_t(group->getGroupId()));
                q.execute();
            } catch (const SQLiteDBException&) {
                // The group row still goes; member rows left behind are harmless.
            }
            SQLiteDBQuery q = mpDb->prepare("DELETE FROM groups WHERE id=?;");
            q.bindInt64(1, group->getRowId());
            q.execute();
            group->setRowId(-1);
            return;
        }
    } catch (const SQLiteDBException&) {
        // Logged by the exception.
    }
    LogPrint::log("GroupStoreDB: delete failed!");
}

void GroupStoreDB::detachAll()
{
    Guard g(mMutex);
    for (Group* group : mCache.list())
        group->setRemoved(true);
}

bool migrateGroupsTables(SQLiteDB* db, int32_t fromVersion, int32_t /*toVersion*/)
{
    if (fromVersion < 19)
        return db->exec(kCreateGroups) && db->exec(kCreateMembers);
    if (fromVersion < 27 && !db->exec("ALTER TABLE groups ADD COLUMN group_type INTEGER DEFAULT 0;"))
        return false;
    return true;
}

bool dropGroupsTables(SQLiteDB* db)
{
    return db->exec("drop table group_members;") && db->exec("drop table groups;");
}
