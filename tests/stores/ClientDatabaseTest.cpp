#include "stores/ClientDatabase.h"
#include "stores/Profile.h"

#include "StoreTestSupport.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kOldClientKey = filledKey(0xC1);
const Bytes kOldServerKey = filledKey(0x5E);

ContactData cardNamed(const std::string& name)
{
    ContactData card;
    card.getName().setText(name);
    return card;
}

// A database as the client of the given schema version left it, with one
// profile, one contact and, where the version has them, a device and a group.
void buildOldDatabase(const std::string& path, int32_t version)
{
    SQLiteDB db;
    ASSERT_TRUE(db.open(path, 0, nullptr));
    auto exec = [&](const std::string& sql) { ASSERT_TRUE(db.exec(sql)) << sql; };
    const bool hashAddresses = version < 16;
    const std::string profileAddress = hashAddresses ? "orv#123" : "orv*123";
    const std::string contactAddress = hashAddresses ? "orv#444" : "orv*444";

    if (version < 17) {
        exec("CREATE TABLE profiles (id INTEGER PRIMARY KEY, client_id BIGINT, orv TEXT, client_secret_key BLOB, "
             "server_public_key BLOB, contact_data BLOB);");
        if (version >= 13)
            exec("ALTER TABLE profiles ADD COLUMN user_id BIGINT;");
        SQLiteDBQuery q = db.prepare("INSERT INTO profiles (client_id, orv, client_secret_key, server_public_key, "
                                     "contact_data) VALUES (111, ?, ?, ?, ?);");
        q.bindText(1, profileAddress);
        q.bindBlob(2, kOldClientKey);
        q.bindBlob(3, kOldServerKey);
        q.bindBlob(4, cardNamed("Me").toBytes());
        q.execute();
        if (version >= 13)
            exec("UPDATE profiles SET user_id=222;");
    } else {
        exec("CREATE TABLE profiles (id INTEGER PRIMARY KEY, client_id BIGINT, client_name TEXT, user_id BIGINT, "
             "orv TEXT, tiven_client_secret_key BLOB, tiven_server_public_key BLOB, client_secret_key BLOB, "
             "user_secret_key BLOB, contact_data BLOB);");
        SQLiteDBQuery q = db.prepare("INSERT INTO profiles (client_id, client_name, user_id, orv, "
                                     "tiven_client_secret_key, tiven_server_public_key, client_secret_key, "
                                     "user_secret_key, contact_data) VALUES (111, 'pc', 222, ?, ?, ?, ?, ?, ?);");
        q.bindText(1, profileAddress);
        q.bindBlob(2, kOldClientKey);
        q.bindBlob(3, kOldServerKey);
        q.bindBlob(4, filledKey(0xAA));
        q.bindBlob(5, filledKey(0xBB));
        q.bindBlob(6, cardNamed("Me").toBytes());
        q.execute();
    }

    std::string idColumn = version < 14 ? "client_id" : "user_id";
    std::string contactColumns = "id INTEGER PRIMARY KEY, " + idColumn +
                                 " BIGINT, orv TEXT, trust_level INTEGER, secret_key BLOB, remote_public_key BLOB, "
                                 "contact_data BLOB";
    exec("CREATE TABLE contacts (" + contactColumns + ");");
    if (version >= 15)
        exec("ALTER TABLE contacts ADD COLUMN update_time BIGINT;");
    if (version >= 17)
        exec("ALTER TABLE contacts ADD COLUMN create_time BIGINT;");
    {
        SQLiteDBQuery q = db.prepare("INSERT INTO contacts (" + idColumn +
                                     ", orv, trust_level, secret_key, remote_public_key, contact_data) "
                                     "VALUES (333, ?, 50, ?, ?, ?);");
        q.bindText(1, contactAddress);
        q.bindBlob(2, filledKey(0x33));
        q.bindBlob(3, filledKey(0x44));
        q.bindBlob(4, cardNamed("Bea").toBytes());
        q.execute();
    }
    if (version >= 15)
        exec("UPDATE contacts SET update_time=1234;");
    if (version >= 17)
        exec("UPDATE contacts SET create_time=5678;");

    if (version >= 17) {
        exec("CREATE TABLE clients (id INTEGER PRIMARY KEY, client_id BIGINT, name TEXT, trust_level INTEGER, "
             "public_key BLOB, client_type INTEGER, client_os INTEGER, update_time BIGINT);");
        exec("INSERT INTO clients (client_id, name, public_key) VALUES (66, 'phone', zeroblob(32));");
    }
    if (version >= 19) {
        exec(std::string("CREATE TABLE groups (id INTEGER PRIMARY KEY, group_id BIGINT, ") +
             (version >= 27 ? "group_type INTEGER, " : "") +
             "name TEXT, image BLOG, role INTEGER, group_secret_key BLOB, member_secret_key BLOB, anchor_orv TEXT, "
             "create_time BIGINT, update_time BIGINT);");
        exec("CREATE TABLE group_members (id INTEGER PRIMARY KEY, group_id BIGINT, orv TEXT, user_id BIGINT, "
             "role INTEGER, member_public_key BLOB);");
        exec("INSERT INTO groups (group_id, name, role, group_secret_key, member_secret_key) "
             "VALUES (88, 'club', 100, zeroblob(32), zeroblob(32));");
        exec("INSERT INTO group_members (group_id, orv, user_id, role, member_public_key) "
             "VALUES (88, 'orv*9', 9, 50, zeroblob(32));");
        if (version >= 27)
            exec("UPDATE groups SET group_type=1;");
    }
    ASSERT_TRUE(db.setUserVersion(version));
}

class ClientDatabaseTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("Orv.db");
    LogCapture log{dir};
};

TEST_F(ClientDatabaseTest, NewDatabaseGetsEveryTable)
{
    {
        ClientDatabase database;
        ASSERT_TRUE(database.open(path));
        SQLiteDB& db = database.connection();
        EXPECT_EQ(db.userVersion(), 28);
        for (const char* table : {"profiles", "clients", "contacts", "groups", "group_members"})
            EXPECT_TRUE(tableExists(db, table)) << table;
        EXPECT_EQ(getContactStore(), &database.contactStore());
        EXPECT_EQ(getDeviceStore(), &database.deviceStore());
        EXPECT_EQ(getGroupStore(), &database.groupStore());
        EXPECT_EQ(getProfileStore(), &database.profileStore());
    }
    EXPECT_EQ(log.count("DB Migrate: from version 0 to version 28"), 1);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // The stores go with the database; the accessors do not point at them any more.
    ContactStore* now = getContactStore();
    EXPECT_EQ(getContactStore()->store(getContactStore()->getOrCreate("orv*x")), false);
    EXPECT_EQ(getContactStore(), now);

    ClientDatabase again;
    ASSERT_TRUE(again.open(path));
    EXPECT_EQ(log.count("DB Migrate: from version 0 to version 28"), 1);
    EXPECT_FALSE(log.contains("DB Migrate: from version 28 to version 28"));
}

TEST_F(ClientDatabaseTest, NewerDatabaseIsUsedUnchanged)
{
    {
        SQLiteDB db;
        ASSERT_TRUE(db.open(path, 0, nullptr));
        ASSERT_TRUE(db.exec("CREATE TABLE future (x);"));
        ASSERT_TRUE(db.setUserVersion(31));
    }
    ClientDatabase database;
    ASSERT_TRUE(database.open(path));
    EXPECT_EQ(database.connection().userVersion(), 31);
    EXPECT_FALSE(tableExists(database.connection(), "contacts"));
    EXPECT_TRUE(log.contains("SQLiteDB: database version 31 is newer than 28, opened unchanged"));
    EXPECT_FALSE(getContactStore()->getOrCreate("orv*1")->store());
}

TEST_F(ClientDatabaseTest, NoDatabaseNoStores)
{
    {
        std::ofstream(path) << "not a database, not at all; just some text that is long enough";
    }
    ClientDatabase database;
    EXPECT_FALSE(database.open(path));
    EXPECT_FALSE(database.isOpen());
    EXPECT_NE(getContactStore(), &database.contactStore());
    // Nothing is stored while there is no database.
    EXPECT_FALSE(getOrCreateContact("orv*1")->store());
    EXPECT_FALSE(database.contactStore().store(getOrCreateContact("orv*1")));
    Profile p;
    EXPECT_FALSE(database.profileStore().store(&p));
}

TEST_F(ClientDatabaseTest, MigratesFromEveryOlderVersion)
{
    for (int32_t version : {1, 5, 12, 13, 14, 15, 16, 17, 18, 19, 20, 26, 27}) {
        SCOPED_TRACE(version);
        TempDir d;
        std::string file = d.file("Orv.db");
        buildOldDatabase(file, version);
        int64_t before = Clock::currentTimeMillis();
        ClientDatabase database;
        ASSERT_TRUE(database.open(file));
        int64_t after = Clock::currentTimeMillis();
        EXPECT_TRUE(log.contains("DB Migrate: from version " + std::to_string(version) + " to version 28"));
        SQLiteDB& db = database.connection();
        EXPECT_EQ(db.userVersion(), 28);

        Profile p;
        database.loadCaches(&p);
        EXPECT_EQ(p.getClientId(), 111u);
        EXPECT_EQ(p.getUserId(), version < 14 ? 111u : 222u);
        EXPECT_EQ(p.getAddress(), "orv*123");
        EXPECT_EQ(p.getTivenClientSecretKey(), kOldClientKey);
        EXPECT_EQ(p.getTivenServerPublicKey(), kOldServerKey);
        EXPECT_EQ(p.getContactData(), cardNamed("Me"));
        if (version < 17) {
            EXPECT_EQ(p.getClientName(), "not set");
            EXPECT_NE(p.getClientSecretKey(), Bytes(32, 0));
            EXPECT_NE(p.getUserSecretKey(), Bytes(32, 0));
            EXPECT_NE(p.getClientSecretKey(), p.getUserSecretKey());
            EXPECT_FALSE(tableExists(db, "profiles_bak"));
        } else {
            EXPECT_EQ(p.getClientName(), "pc");
            EXPECT_EQ(p.getClientSecretKey(), filledKey(0xAA));
        }
        EXPECT_EQ(countRows(db, "profiles"), 1);

        Contact* c = findContactByUserId(333);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getAddress(), "orv*444");
        EXPECT_EQ(c->getTrustLevel(), 50);
        EXPECT_EQ(c->getSecretKey(), filledKey(0x33));
        EXPECT_EQ(c->getRemotePublicKey(), filledKey(0x44));
        EXPECT_EQ(c->getDisplayName(), "Bea");
        if (version < 15) {
            EXPECT_GE(c->getUpdateTime(), before);
            EXPECT_LE(c->getUpdateTime(), after);
        } else {
            EXPECT_EQ(c->getUpdateTime(), 1234);
        }
        EXPECT_EQ(c->getCreateTime(), version < 17 ? 0 : 5678);
        EXPECT_FALSE(tableExists(db, "contacts_bak"));
        // The migrated table takes new rows with every column.
        Contact* fresh = getOrCreateContact("orv*new");
        fresh->setCreateTime(1);
        EXPECT_TRUE(fresh->store());

        EXPECT_TRUE(tableExists(db, "clients"));
        EXPECT_EQ(findDevice(66) != nullptr, version >= 17);
        Group* g = findGroup(88);
        EXPECT_EQ(g != nullptr, version >= 19);
        if (g) {
            EXPECT_EQ(g->getGroupType(), version >= 27 ? 1 : 0);
            EXPECT_EQ(g->getMembers().size(), 1u);
            EXPECT_TRUE(g->store());
        } else {
            EXPECT_EQ(countRows(db, "groups"), 0);
            EXPECT_EQ(countRows(db, "group_members"), 0);
        }
    }
}

TEST_F(ClientDatabaseTest, FailingStepRollsBackEveryEarlierStep)
{
    // A version-16 database that already has a groups table: the profile rebuild
    // and the contacts steps run, then creating groups fails.
    buildOldDatabase(path, 16);
    {
        SQLiteDB db;
        ASSERT_TRUE(db.open(path, 0, nullptr));
        ASSERT_TRUE(db.exec("CREATE TABLE groups (x);"));
    }
    {
        ClientDatabase database;
        EXPECT_FALSE(database.open(path));
        EXPECT_FALSE(database.isOpen());
    }
    SQLiteDB db;
    ASSERT_TRUE(db.open(path, 0, nullptr));
    EXPECT_EQ(db.userVersion(), 16);
    EXPECT_FALSE(tableExists(db, "clients"));
    EXPECT_FALSE(tableExists(db, "profiles_bak"));
    // The old forms, untouched.
    EXPECT_EQ(db.query("SELECT server_public_key FROM profiles;").getBlob("server_public_key", nullptr) != nullptr,
              true);
    EXPECT_EQ(db.queryInt("SELECT count(*) FROM pragma_table_info('contacts') WHERE name='create_time';", -1), 0);
}

TEST_F(ClientDatabaseTest, OutsideTablesMigrateInTheirPlace)
{
    std::vector<std::string> calls;
    auto tables = [&](const std::string& name) {
        ClientDatabase::Tables t;
        t.migrate = [&calls, name](SQLiteDB* db, int32_t from, int32_t to) {
            calls.push_back(name + " migrate " + std::to_string(from) + "-" + std::to_string(to));
            // Runs after the contacts migration has made user_id current.
            db->queryInt("SELECT count(user_id) FROM contacts;", 0);
            return db->exec("CREATE TABLE " + name + " (id INTEGER PRIMARY KEY);");
        };
        t.drop = [&calls, name](SQLiteDB* db) {
            calls.push_back(name + " drop");
            return db->exec("drop table " + name + ";");
        };
        t.attach = [&calls, name](SQLiteDB*) { calls.push_back(name + " attach"); };
        t.publish = [&calls, name]() { calls.push_back(name + " publish"); };
        t.detachAll = [&calls, name]() { calls.push_back(name + " detach"); };
        return t;
    };
    buildOldDatabase(path, 12);
    ClientDatabase database;
    database.setMessageTables(tables("messages"));
    database.setTransferItemTables(tables("transfer_items"));
    ASSERT_TRUE(database.open(path));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"messages migrate 12-28", "transfer_items migrate 12-28", "messages attach",
                                        "transfer_items attach", "messages publish", "transfer_items publish"}));
    calls.clear();
    Profile p;
    ASSERT_TRUE(database.resetAccount(&p));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"transfer_items drop", "messages drop", "messages migrate 0-28",
                                        "transfer_items migrate 0-28", "messages detach", "transfer_items detach"}));
}

TEST_F(ClientDatabaseTest, ResetAccountStartsAfreshInOneStep)
{
    ClientDatabase database;
    ASSERT_TRUE(database.open(path));
    Profile p;
    p.setUserId(5);
    p.setAddress("orv*5");
    ASSERT_TRUE(p.store());
    Contact* c = getOrCreateContact("orv*c");
    ASSERT_TRUE(c->store());
    Device* d = getOrCreateDevice(3);
    ASSERT_TRUE(d->store());
    Group* g = getOrCreateGroup(4);
    g->getOrAddMember("orv*m");
    ASSERT_TRUE(g->store());

    // The caller resets the profile; the reset writes it as the one new row.
    p.setUserId(0);
    p.setAddress("");
    p.newUserSecretKey();
    ASSERT_TRUE(database.resetAccount(&p));
    SQLiteDB& db = database.connection();
    EXPECT_EQ(db.userVersion(), 28);
    EXPECT_EQ(countRows(db, "contacts"), 0);
    EXPECT_EQ(countRows(db, "clients"), 0);
    EXPECT_EQ(countRows(db, "groups"), 0);
    EXPECT_EQ(countRows(db, "group_members"), 0);
    EXPECT_EQ(countRows(db, "profiles"), 1);

    // The cached records stay, but they belong to the old account: a new record
    // that takes their old row ids is not overwritten by them.
    EXPECT_EQ(findContactByAddress("orv*c"), c);
    Contact* fresh = getOrCreateContact("orv*fresh");
    ASSERT_TRUE(fresh->store());
    EXPECT_FALSE(c->store());
    EXPECT_FALSE(d->store());
    EXPECT_FALSE(g->store());
    EXPECT_EQ(countRows(db, "contacts"), 1);
    EXPECT_EQ(db.query("SELECT orv FROM contacts;").getText("orv"), "orv*fresh");

    ClientDatabase reopened;
    database.close();
    ASSERT_TRUE(reopened.open(path));
    Profile back;
    ASSERT_TRUE(reopened.profileStore().load(&back));
    EXPECT_EQ(back.getUserId(), 0u);
    EXPECT_EQ(back.getUserSecretKey(), p.getUserSecretKey());
}

TEST_F(ClientDatabaseTest, FailedResetLeavesEverything)
{
    bool failRecreate = false;
    ClientDatabase::Tables messages;
    messages.migrate = [&](SQLiteDB* db, int32_t, int32_t) {
        return !failRecreate && db->exec("CREATE TABLE messages (id INTEGER PRIMARY KEY);");
    };
    messages.drop = [](SQLiteDB* db) { return db->exec("drop table messages;"); };
    ClientDatabase database;
    database.setMessageTables(messages);
    ASSERT_TRUE(database.open(path));
    Profile p;
    ASSERT_TRUE(p.store());
    int64_t row = p.getRowId();
    Contact* c = getOrCreateContact("orv*keep");
    ASSERT_TRUE(c->store());

    failRecreate = true;
    EXPECT_FALSE(database.resetAccount(&p));
    EXPECT_TRUE(log.contains("ClientDatabase: resetAccount failed, database unchanged"));
    SQLiteDB& db = database.connection();
    EXPECT_EQ(db.userVersion(), 28);
    EXPECT_TRUE(tableExists(db, "messages"));
    EXPECT_EQ(countRows(db, "contacts"), 1);
    EXPECT_EQ(p.getRowId(), row);
    c->setTrustLevel(50);
    EXPECT_TRUE(c->store());
    EXPECT_TRUE(p.store());
    EXPECT_EQ(countRows(db, "profiles"), 1);
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Overwrites the first page of a table's tree with junk, as a damaged disk does.
void damageTable(const std::string& path, const std::string& table)
{
    int page = 0, pageSize = 0;
    {
        SQLiteDB db;
        ASSERT_TRUE(db.open(path, 0, nullptr));
        pageSize = db.queryInt("PRAGMA page_size;", 0);
        SQLiteDBQuery q = db.prepare("SELECT rootpage FROM sqlite_master WHERE type='table' AND name=?;");
        q.bindText(1, table);
        page = q.queryInt();
    }
    ASSERT_GT(page, 1);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(page - 1) * pageSize);
    std::string junk(size_t(pageSize), '\x5a');
    f.write(junk.data(), std::streamsize(junk.size()));
    ASSERT_TRUE(f.good());
}

TEST_F(ClientDatabaseTest, TheProfileIsToldBeforeTheContactsLoadWhoseIdsTheTableAlreadyNames)
{
    TempDir d;
    const std::string file = d.file("Orv.db");
    std::vector<uint64_t> stored;
    {
        ClientDatabase database;
        ASSERT_TRUE(database.open(file));
        Profile p;
        p.setUserId(5);
        ASSERT_TRUE(database.profileStore().store(&p));
        for (const char* address : {"orv*a", "orv*b"}) {
            Contact* c = database.contactStore().getOrCreate(address);
            ASSERT_TRUE(c->store());
            stored.push_back(c->getUserId());
        }
    }
    ClientDatabase database;
    ASSERT_TRUE(database.open(file));
    Profile p;
    int told = 0;
    ASSERT_TRUE(database.loadCaches(&p, [&] {
        ++told;
        EXPECT_EQ(p.getUserId(), 5u);
        EXPECT_EQ(database.contactStore().findByAddress("orv*a"), nullptr) << "told before the contacts load";
        EXPECT_EQ(ClientDatabase::storedContactUserIds(database.connection()), stored);
    }));
    EXPECT_EQ(told, 1);
    ASSERT_NE(database.contactStore().findByAddress("orv*b"), nullptr);
    EXPECT_EQ(database.contactStore().findByAddress("orv*b")->getUserId(), stored[1]);
}

TEST_F(ClientDatabaseTest, DamagedTableFailsTheLoadAndLeavesTheFileAsItIs)
{
    for (const char* table : {"contacts", "groups", "clients", "profiles", "group_members"}) {
        SCOPED_TRACE(table);
        TempDir d;
        std::string file = d.file("Orv.db");
        {
            ClientDatabase database;
            ASSERT_TRUE(database.open(file));
            Profile p;
            p.setUserId(5);
            ASSERT_TRUE(database.profileStore().store(&p));
            Contact* c = database.contactStore().getOrCreate("orv*peer");
            ASSERT_TRUE(c->store());
            Group* g = database.groupStore().getOrCreate(77);
            g->getOrAddMember("orv*peer");
            ASSERT_TRUE(g->store());
            Device* dev = database.deviceStore().getOrCreate(9);
            ASSERT_TRUE(dev->store());
        }
        damageTable(file, table);
        std::string before = fileBytes(file);

        ClientDatabase database;
        ASSERT_TRUE(database.open(file)) << "only the version is read when opening";
        Profile p;
        bool profileTold = false;
        EXPECT_FALSE(database.loadCaches(&p, [&] { profileTold = true; }));
        // Only a profile that was read is told.
        EXPECT_EQ(profileTold, std::string(table) != "profiles");
        EXPECT_TRUE(log.contains("ClientDatabase: the stored account could not be read"));
        database.close();
        EXPECT_EQ(fileBytes(file), before);
    }
}

// Root may write anything; for this thread the test takes an ordinary user's
// file access, which is what the program meets on a read-only file or folder.
class OrdinaryUserFileAccess {
public:
    OrdinaryUserFileAccess()
    {
        if (::geteuid() == 0)
            mPrevious = ::setfsuid(65534);
    }
    ~OrdinaryUserFileAccess()
    {
        if (mPrevious >= 0)
            ::setfsuid(uid_t(mPrevious));
    }

private:
    int mPrevious = -1;
};

TEST_F(ClientDatabaseTest, ReadOnlyFileOrFolderFailsTheOpen)
{
    struct Case {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
        const char* logLine;
    } cases[] = {
        {"read-only file", 0777, 0444, "SQLiteDB: database is read-only"},
        {"read-only folder", 0555, 0666, "SQLiteDB: database cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        std::string file = d.file("Orv.db");
        {
            ClientDatabase database;
            ASSERT_TRUE(database.open(file));
            Profile p;
            p.setUserId(5);
            ASSERT_TRUE(database.profileStore().store(&p));
        }
        std::string before = fileBytes(file);
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(d.path().c_str(), c.folderMode), 0);
        bool opened;
        {
            OrdinaryUserFileAccess access;
            ClientDatabase database;
            opened = database.open(file);
            EXPECT_FALSE(database.isOpen());
        }
        ::chmod(d.path().c_str(), 0700);
        ::chmod(file.c_str(), 0600);
        EXPECT_FALSE(opened);
        EXPECT_TRUE(log.contains(c.logLine));
        EXPECT_EQ(fileBytes(file), before);
    }
}

} // namespace
