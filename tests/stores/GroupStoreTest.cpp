#include "stores/ClientDatabase.h"

#include "StoreTestSupport.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes recordOf(const Group::Member& m)
{
    TaggedFieldStream s;
    EXPECT_TRUE(m.write(s));
    return s.ownData();
}

Bytes field(uint8_t tag, const Bytes& value)
{
    Bytes out{tag, uint8_t(value.size() >> 8), uint8_t(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(GroupMemberRecord, WrittenInTagOrderWithTheRolesLowByte)
{
    Group::Member m;
    m.setAddress("orv*1");
    m.setUserId(0x0102030405060708ULL);
    m.setRole(300);
    m.setPublicKey(filledKey(0xCD));
    Bytes expected = concat({field(2, {'o', 'r', 'v', '*', '1'}), field(1, {1, 2, 3, 4, 5, 6, 7, 8}), field(3, {44}),
                             field(4, filledKey(0xCD))});
    EXPECT_EQ(recordOf(m), expected);

    m.setRole(-100);
    Bytes bytes = recordOf(m);
    Group::Member back;
    back.setRowId(12);
    TaggedFieldStream s(&bytes);
    ASSERT_TRUE(back.read(s));
    EXPECT_EQ(back.getRole(), -100) << "a member who left must not come back as 156 (administrator)";
    EXPECT_EQ(back.getAddress(), "orv*1");
    EXPECT_EQ(back.getUserId(), 0x0102030405060708ULL);
    EXPECT_EQ(back.getPublicKey(), filledKey(0xCD));
    EXPECT_EQ(back.getRowId(), 12);
}

TEST(GroupMemberRecord, ReadTakesOnlyWholeRecordsWithAKey)
{
    Bytes address = field(2, {'a'});
    struct {
        const char* name;
        Bytes record;
        bool ok;
    } cases[] = {
        {"no user id", concat({address, field(3, {50}), field(4, filledKey(1))}), true},
        {"key of 31 bytes", concat({address, field(4, Bytes(31, 1))}), false},
        {"key of 33 bytes", concat({address, field(4, Bytes(33, 1))}), false},
        {"no key", address, false},
        {"cut in the key", concat({address, {4, 0, 32, 1, 1}}), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        Group::Member m;
        m.setAddress("old");
        m.setUserId(9);
        Bytes bytes = c.record;
        TaggedFieldStream s(&bytes);
        EXPECT_EQ(m.read(s), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(m.getAddress(), "a");
            EXPECT_EQ(m.getUserId(), 0u);
            EXPECT_EQ(m.getRole(), 50);
        } else {
            EXPECT_EQ(m.getAddress(), "old") << c.name;
            EXPECT_EQ(m.getUserId(), 9u) << c.name;
            EXPECT_EQ(m.getPublicKey(), Bytes(32, 0)) << c.name;
        }
    }
}

TEST(GroupRules, RolesAndTypes)
{
    Group g;
    g.setRole(49);
    EXPECT_FALSE(g.isTrustedMember(0));
    g.setRole(50);
    EXPECT_TRUE(g.isTrustedMember(0));

    g.setGroupType(0);
    EXPECT_TRUE(g.mayAdminister());
    g.setGroupType(1);
    g.setRole(99);
    EXPECT_FALSE(g.mayAdminister());
    g.setRole(100);
    EXPECT_TRUE(g.mayAdminister());

    Group::MemberPtr m = g.getOrAddMember("orv*60");
    EXPECT_EQ(g.getOrAddMember("orv*60"), m);
    m->setUserId(60);
    m->setRole(60);
    EXPECT_FALSE(g.mayUpdateDescription(61));
    EXPECT_FALSE(g.mayUpdateDescription(60));
    g.setGroupType(0);
    EXPECT_TRUE(g.mayUpdateDescription(60));
    EXPECT_TRUE(g.isTrustedMember(60));
    m->setRole(49);
    EXPECT_FALSE(g.isTrustedMember(60));
    EXPECT_FALSE(g.isTrustedMember(61));

    Group::MemberPtr admin = g.getOrAddMember("orv*admin");
    admin->setRole(100);
    std::vector<std::string> out{"x"};
    g.getAdminAddresses(out);
    EXPECT_EQ(out, std::vector<std::string>{"orv*admin"});
    g.listMemberAddresses(out);
    EXPECT_EQ(out, (std::vector<std::string>{"orv*60", "orv*admin"}));
    // A member handed out stays valid after it leaves the list.
    EXPECT_TRUE(g.removeMember("orv*60"));
    EXPECT_FALSE(g.removeMember("orv*60"));
    EXPECT_EQ(m->getUserId(), 60u);
    g.clearMembers();
    EXPECT_TRUE(g.getMembers().empty());

    Bytes pub;
    EXPECT_FALSE(g.getMemberPublicKey(pub));
    ASSERT_GE(sodium_init(), 0);
    Bytes secret(32), expected(32);
    randombytes_buf(secret.data(), 32);
    crypto_scalarmult_base(expected.data(), secret.data());
    g.setMemberSecretKey(secret);
    ASSERT_TRUE(g.getMemberPublicKey(pub));
    EXPECT_EQ(pub, expected);
}

class GroupStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(database.open(path)); }
    SQLiteDB& db() { return database.connection(); }

    Group* makeGroup(uint64_t id)
    {
        Group* g = getOrCreateGroup(id);
        g->setGroupType(1);
        g->setName("Team");
        g->setImage(Bytes{0xFF, 0xD8, 0x00, 0x00, 0x42});
        g->setRole(100);
        g->setGroupSecretKey(filledKey(1));
        g->setMemberSecretKey(filledKey(2));
        g->setAnchorAddress("orv*anchor");
        g->setCreateTime(123);
        for (int i = 1; i <= 3; ++i) {
            Group::MemberPtr m = g->getOrAddMember("orv*" + std::to_string(i));
            m->setUserId(uint64_t(i));
            m->setRole(50 + i);
            m->setPublicKey(filledKey(uint8_t(10 + i)));
        }
        return g;
    }

    TempDir dir;
    std::string path = dir.file("Orv.db");
    LogCapture log{dir};
    ClientDatabase database;
};

TEST_F(GroupStoreTest, StoreAndLoadWithMembers)
{
    Group* g = makeGroup(0x8877665544332211ULL);
    ASSERT_TRUE(g->store());
    EXPECT_NE(g->getRowId(), -1);
    EXPECT_GT(g->getUpdateTime(), 0);
    for (const Group::MemberPtr& m : g->getMembers())
        EXPECT_NE(m->getRowId(), -1);
    EXPECT_EQ(countRows(db(), "groups"), 1);
    EXPECT_EQ(countRows(db(), "group_members"), 3);
    ASSERT_TRUE(g->store());
    EXPECT_EQ(countRows(db(), "groups"), 1);
    EXPECT_EQ(countRows(db(), "group_members"), 3);
    // The "BLOG" column keeps the picture a blob, zero bytes and all.
    EXPECT_EQ(db().query("SELECT typeof(image) AS t FROM groups;").getText("t"), "blob");

    ClientDatabase other;
    ASSERT_TRUE(other.open(path));
    // Get-or-create of a stored group loads it rather than making it empty.
    Group* back = other.groupStore().getOrCreate(0x8877665544332211ULL);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getGroupType(), 1);
    EXPECT_EQ(back->getName(), "Team");
    EXPECT_EQ(back->getImage(), g->getImage());
    EXPECT_EQ(back->getRole(), 100);
    EXPECT_EQ(back->getGroupSecretKey(), filledKey(1));
    EXPECT_EQ(back->getMemberSecretKey(), filledKey(2));
    EXPECT_EQ(back->getAnchorAddress(), "orv*anchor");
    EXPECT_EQ(back->getCreateTime(), 123);
    EXPECT_EQ(back->getUpdateTime(), g->getUpdateTime());
    std::vector<Group::MemberPtr> members = back->getMembers();
    ASSERT_EQ(members.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(members[i]->getAddress(), "orv*" + std::to_string(i + 1));
        EXPECT_EQ(members[i]->getUserId(), i + 1);
        EXPECT_EQ(members[i]->getRole(), int(51 + i));
        EXPECT_EQ(members[i]->getPublicKey(), filledKey(uint8_t(11 + i)));
        EXPECT_EQ(members[i]->getRowId(), g->getMembers()[i]->getRowId());
    }
    EXPECT_TRUE(other.groupStore().anyGroupContainsUser(3));

    ClientDatabase third;
    ASSERT_TRUE(third.open(path));
    ASSERT_TRUE(third.groupStore().loadAll());
    std::vector<Group*> all;
    listGroups(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getMembers().size(), 3u);
    EXPECT_EQ(findGroup(0x8877665544332211ULL), all[0]);
}

TEST_F(GroupStoreTest, MemberRowsFollowTheMemberList)
{
    Group* g = makeGroup(1);
    ASSERT_TRUE(g->store());
    std::vector<int64_t> rows;
    for (const Group::MemberPtr& m : g->getMembers())
        rows.push_back(m->getRowId());

    g->removeMember("orv*2");
    g->findMemberByAddress("orv*3")->setRole(70);
    ASSERT_TRUE(g->store());
    EXPECT_TRUE(log.contains("GroupStoreDB: Delete Member: orv*2"));
    EXPECT_EQ(countRows(db(), "group_members"), 2);
    EXPECT_EQ(g->findMemberByAddress("orv*1")->getRowId(), rows[0]);
    EXPECT_EQ(g->findMemberByAddress("orv*3")->getRowId(), rows[2]);
    EXPECT_EQ(db().queryInt("SELECT role FROM group_members WHERE orv='orv*3';", 0), 70);

    // Taken out and added again before the next store: one row, not two.
    g->removeMember("orv*1");
    g->getOrAddMember("orv*1")->setRole(55);
    g->clearMembers();
    for (const char* a : {"orv*1", "orv*3"})
        g->getOrAddMember(a)->setPublicKey(filledKey(4));
    ASSERT_TRUE(g->store());
    EXPECT_EQ(countRows(db(), "group_members"), 2);
    EXPECT_EQ(g->findMemberByAddress("orv*1")->getRowId(), rows[0]);
    EXPECT_EQ(g->findMemberByAddress("orv*3")->getRowId(), rows[2]);
}

TEST_F(GroupStoreTest, MembersOfAnotherGroupAreLeftAlone)
{
    Group* a = makeGroup(1);
    Group* b = makeGroup(2);
    ASSERT_TRUE(a->store());
    ASSERT_TRUE(b->store());
    b->clearMembers();
    ASSERT_TRUE(b->store());
    EXPECT_EQ(countRows(db(), "group_members"), 3);

    // Loaded together, each group reads its own members.
    {
        GroupStoreDB loaded;
        loaded.setDatabase(&db());
        ASSERT_TRUE(loaded.loadAll());
        std::vector<Group*> all;
        loaded.list(all);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0]->getGroupId(), 1u);
        EXPECT_EQ(all[0]->getMembers().size(), 3u);
        EXPECT_EQ(all[1]->getGroupId(), 2u);
        EXPECT_TRUE(all[1]->getMembers().empty());
    }

    b->remove();
    a->remove();
    EXPECT_EQ(countRows(db(), "group_members"), 0);
    EXPECT_EQ(countRows(db(), "groups"), 0);
}

TEST_F(GroupStoreTest, RemovedGroupIsNeverWrittenBack)
{
    Group* g = makeGroup(7);
    ASSERT_TRUE(g->store());
    g->setRole(-100);
    g->setCreateTime(0);
    g->remove();
    EXPECT_EQ(g->getRowId(), -1);
    EXPECT_EQ(findGroup(7), nullptr);
    EXPECT_EQ(countRows(db(), "groups"), 0);
    EXPECT_EQ(countRows(db(), "group_members"), 0);
    EXPECT_FALSE(g->store());
    EXPECT_EQ(countRows(db(), "groups"), 0);
    EXPECT_EQ(countRows(db(), "group_members"), 0);
    EXPECT_NE(getOrCreateGroup(7), g);
}

TEST_F(GroupStoreTest, BadKeysAndDatabaseErrors)
{
    ASSERT_TRUE(
        db().exec("INSERT INTO groups (group_id, group_secret_key, member_secret_key, image) "
                  "VALUES (3, NULL, x'00', NULL);"
                  "INSERT INTO group_members (group_id, orv, member_public_key) VALUES (3, 'm', zeroblob(40));"));
    Group* g = findGroup(3);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getGroupSecretKey(), Bytes(32, 0));
    EXPECT_EQ(g->getMemberSecretKey(), Bytes(32, 0));
    EXPECT_TRUE(g->getImage().empty());
    ASSERT_EQ(g->getMembers().size(), 1u);
    EXPECT_EQ(g->getMembers()[0]->getPublicKey(), Bytes(32, 0));
    EXPECT_TRUE(log.contains("GroupStoreDB: column member_public_key holds 40 bytes, not a key; read as no key"));

    ASSERT_TRUE(db().exec("DROP TABLE group_members;"));
    EXPECT_FALSE(g->store());
    EXPECT_TRUE(log.contains("GroupStoreDB: insert into member table failed!"));
    ASSERT_TRUE(db().exec("DROP TABLE groups;"));
    EXPECT_FALSE(g->store());
    EXPECT_TRUE(log.contains("GroupStoreDB: insert into table failed!"));
    EXPECT_EQ(findGroup(4), nullptr);
    EXPECT_FALSE(database.groupStore().loadAll());
    std::vector<std::string> stored{"x"};
    database.groupStore().listStoredMemberAddresses(3, stored);
    EXPECT_TRUE(stored.empty());
    g->remove();
    EXPECT_TRUE(log.contains("GroupStoreDB: delete failed!"));
}

TEST(GroupStore, InMemoryStore)
{
    GroupStore store;
    Group* g = store.getOrCreate(5);
    EXPECT_EQ(store.find(5), g);
    EXPECT_FALSE(store.store(g));
    Group::MemberPtr m = g->getOrAddMember("orv*m");
    m->setUserId(44);
    m->setRole(49);
    EXPECT_FALSE(store.anyGroupContainsUser(44));
    m->setRole(50);
    EXPECT_TRUE(store.anyGroupContainsUser(44));
    store.remove(g);
    EXPECT_FALSE(store.anyGroupContainsUser(44));
    EXPECT_EQ(store.find(5), nullptr);
}

TEST(GroupStore, LookupFollowsAChangedGroupId)
{
    GroupStore store;
    Group* g = store.getOrCreate(5);
    g->setGroupId(6);
    EXPECT_EQ(store.find(5), nullptr);
    EXPECT_EQ(store.find(6), g);
    EXPECT_EQ(store.getOrCreate(6), g);
}

} // namespace
