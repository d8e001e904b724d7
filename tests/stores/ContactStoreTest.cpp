#include "crypto/RandomPool.h"
#include "stores/ClientDatabase.h"
#include "stores/Contact.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <regex>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

class ContactStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(database.open(path)); }
    SQLiteDB& db() { return database.connection(); }

    // A row written as another run would have left it.
    void insertRow(uint64_t userId, const std::string& address, const Bytes& secret, const Bytes& card)
    {
        SQLiteDBQuery q = db().prepare("INSERT INTO contacts (user_id, orv, trust_level, secret_key, "
                                       "remote_public_key, create_time, update_time, contact_data) "
                                       "VALUES (?, ?, 50, ?, NULL, 11, 22, ?);");
        q.bindInt64(1, int64_t(userId));
        q.bindText(2, address);
        q.bindBlob(3, secret);
        q.bindBlob(4, card);
        q.execute();
    }

    TempDir dir;
    std::string path = dir.file("Orv.db");
    LogCapture log{dir};
    ClientDatabase database;
};

TEST_F(ContactStoreTest, GetOrCreateMakesOneUnstoredContactPerAddress)
{
    Contact* a = getOrCreateContact("orv*100");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(getOrCreateContact("orv*100"), a);
    EXPECT_NE(getOrCreateContact("orv*101"), a);
    EXPECT_EQ(a->getAddress(), "orv*100");
    EXPECT_NE(a->getSecretKey(), Bytes(32, 0));
    EXPECT_EQ(a->getRemotePublicKey(), Bytes(32, 0));
    EXPECT_EQ(a->getTrustLevel(), 0);
    EXPECT_EQ(a->getRowId(), -1);
    EXPECT_EQ(countRows(db(), "contacts"), 0);
    EXPECT_EQ(findContactByUserId(a->getUserId()), a);

    // Exact comparison only.
    EXPECT_EQ(findContactByAddress("orv*100"), a);
    EXPECT_EQ(findContactByAddress("ORV*100"), nullptr);
    EXPECT_EQ(findContactByAddress("orv*10"), nullptr);
    EXPECT_EQ(findContactByAddress(std::string("orv*100\0", 8)), nullptr);
}

TEST_F(ContactStoreTest, StoreInsertsOnceThenUpdatesAndLoadsBack)
{
    Contact* c = getOrCreateContact("orv*7'); DROP TABLE contacts; --");
    c->setUserId(0x8000000000000001ULL);
    c->setTrustLevel(50);
    c->setRemotePublicKey(filledKey(0xAB));
    c->setCreateTime(1000);
    c->setUpdateTime(2000);
    c->setCardName("Bea");
    ASSERT_TRUE(c->store());
    int64_t row = c->getRowId();
    EXPECT_NE(row, -1);
    c->setTrustLevel(-100);
    ASSERT_TRUE(c->store());
    EXPECT_EQ(c->getRowId(), row);
    EXPECT_EQ(countRows(db(), "contacts"), 1);

    ClientDatabase other;
    ASSERT_TRUE(other.open(path));
    ASSERT_TRUE(other.contactStore().loadAll());
    std::vector<Contact*> all{nullptr, nullptr};
    other.contactStore().list(all);
    ASSERT_EQ(all.size(), 1u);
    Contact* back = all[0];
    EXPECT_EQ(back->getAddress(), c->getAddress());
    EXPECT_EQ(back->getUserId(), c->getUserId());
    EXPECT_EQ(back->getTrustLevel(), -100);
    EXPECT_EQ(back->getSecretKey(), c->getSecretKey());
    EXPECT_EQ(back->getRemotePublicKey(), c->getRemotePublicKey());
    EXPECT_EQ(back->getCreateTime(), 1000);
    EXPECT_EQ(back->getUpdateTime(), 2000);
    EXPECT_EQ(back->getRowId(), row);
    EXPECT_EQ(back->getDisplayName(), "Bea");
}

TEST_F(ContactStoreTest, LookupByUserIdLoadsAnUncachedRowOnce)
{
    ContactData card;
    card.getName().setText("Row");
    insertRow(555, "orv*555", filledKey(5), card.toBytes());
    Contact* c = findContactByUserId(555);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getAddress(), "orv*555");
    EXPECT_EQ(c->getSecretKey(), filledKey(5));
    EXPECT_EQ(c->getContactData(), card);
    ASSERT_TRUE(db().exec("DELETE FROM contacts;"));
    EXPECT_EQ(findContactByUserId(555), c);
    EXPECT_EQ(findContactByUserId(556), nullptr);

    insertRow(777, "orv*777", filledKey(7), Bytes{3});
    Contact* byAddress = database.contactStore().findByAddress("orv*777", false);
    ASSERT_NE(byAddress, nullptr);
    EXPECT_EQ(byAddress->getUserId(), 777u);
    EXPECT_EQ(database.contactStore().loadByAddress("orv*777"), byAddress);
}

TEST_F(ContactStoreTest, BadColumnsAreRefusedNotReadPast)
{
    Bytes shortKey(31, 0x11);
    insertRow(1, "orv*1", shortKey, Bytes{3, 2, 0, 9});
    insertRow(2, "orv*2", Bytes(), Bytes());
    ASSERT_TRUE(database.contactStore().loadAll());
    Contact* one = findContactByAddress("orv*1");
    Contact* two = findContactByAddress("orv*2");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->getSecretKey(), Bytes(32, 0));
    EXPECT_EQ(one->getRemotePublicKey(), Bytes(32, 0));
    EXPECT_EQ(one->getContactData(), ContactData());
    EXPECT_EQ(two->getSecretKey(), Bytes(32, 0));
    EXPECT_EQ(one->getTrustLevel(), 50);
    EXPECT_TRUE(log.contains("ContactStoreDB: column secret_key holds 31 bytes, not a key; read as no key"));
    EXPECT_TRUE(log.contains("ContactStoreDB: column contact_data holds no readable contact card"));
}

TEST_F(ContactStoreTest, LoadAllKeepsTheLaterOfTwoRowsWithOneAddress)
{
    insertRow(1, "orv*same", filledKey(1), Bytes{3});
    insertRow(2, "orv*same", filledKey(2), Bytes{3});
    ASSERT_TRUE(database.contactStore().loadAll());
    std::vector<Contact*> all;
    listContacts(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->getUserId(), 2u);
    EXPECT_EQ(all[0]->getSecretKey(), filledKey(2));
}

// A second row with a cached address is read over that contact: the same
// record in the same place, its card read on top of the one it had (the
// name stays unless the row names it, the lists are the row's).
TEST_F(ContactStoreTest, LoadAllReadsASecondRowOverTheCachedContact)
{
    Contact* before = getOrCreateContact("orv*first");
    ContactData named;
    named.getName().setText("Named once");
    named.getEmails().emplace_back(1, "old@example.org");
    ContactData mailOnly;
    mailOnly.getEmails().emplace_back(2, "new@example.org");
    insertRow(1, "orv*same", filledKey(1), named.toBytes());
    insertRow(2, "orv*first", filledKey(2), Bytes{3});
    insertRow(3, "orv*same", filledKey(3), mailOnly.toBytes());
    ASSERT_TRUE(database.contactStore().loadAll());
    std::vector<Contact*> all;
    listContacts(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], before);
    EXPECT_EQ(before->getUserId(), 2u);
    EXPECT_EQ(before->getSecretKey(), filledKey(2));
    EXPECT_EQ(before->getRowId(), 2);
    Contact* same = all[1];
    EXPECT_EQ(findContactByAddress("orv*same"), same);
    EXPECT_EQ(findContactByUserId(3), same);
    EXPECT_EQ(findContactByUserId(2), before);
    EXPECT_EQ(same->getSecretKey(), filledKey(3));
    EXPECT_EQ(same->getRemotePublicKey(), Bytes(32, 0));
    EXPECT_EQ(same->getRowId(), 3);
    ContactData expected = mailOnly;
    expected.getName().setText("Named once");
    EXPECT_EQ(same->getContactData(), expected);
}

// A stored contact comes back with its own id and key: loading makes no
// random ones (the pool is not stirred), while a new contact still gets them.
TEST_F(ContactStoreTest, LoadAllDrawsNoRandomnessForStoredContacts)
{
    for (int i = 0; i < 50; ++i)
        insertRow(uint64_t(1000 + i), "orv*" + std::to_string(1000 + i), filledKey(uint8_t(i + 1)), Bytes{3});
    RandomPool::init();
    const uint32_t stirs = RandomPool::stirCount();
    ASSERT_TRUE(database.contactStore().loadAll());
    EXPECT_EQ(RandomPool::stirCount(), stirs);
    std::vector<Contact*> all;
    listContacts(all);
    ASSERT_EQ(all.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(all[size_t(i)]->getAddress(), "orv*" + std::to_string(1000 + i));
        EXPECT_EQ(all[size_t(i)]->getUserId(), uint64_t(1000 + i));
        EXPECT_EQ(all[size_t(i)]->getSecretKey(), filledKey(uint8_t(i + 1)));
        EXPECT_EQ(all[size_t(i)]->getRowId(), int64_t(i + 1));
    }
    Contact* fresh = getOrCreateContact("orv*new");
    EXPECT_GT(RandomPool::stirCount(), stirs);
    EXPECT_NE(fresh->getSecretKey(), Bytes(32, 0));
}

TEST_F(ContactStoreTest, RemovedContactIsNeverWrittenBack)
{
    Contact* c = getOrCreateContact("orv*gone");
    ASSERT_TRUE(c->store());
    c->setTrustLevel(-100);
    c->remove();
    EXPECT_EQ(c->getRowId(), -1);
    EXPECT_TRUE(c->isRemoved());
    EXPECT_EQ(findContactByAddress("orv*gone"), nullptr);
    EXPECT_EQ(countRows(db(), "contacts"), 0);

    // A later change must not insert it again.
    c->setTrustLevel(50);
    EXPECT_FALSE(c->store());
    EXPECT_EQ(countRows(db(), "contacts"), 0);
    EXPECT_TRUE(log.contains("ContactStoreDB: store of a removed contact refused"));
    // The address is free for a new contact.
    EXPECT_NE(getOrCreateContact("orv*gone"), c);

    Contact* never = getOrCreateContact("orv*never");
    never->remove();
    EXPECT_EQ(findContactByAddress("orv*never"), nullptr);
    EXPECT_FALSE(log.contains("ContactStoreDB: delete failed!"));
}

TEST_F(ContactStoreTest, ListReplacesTheCallersList)
{
    std::vector<Contact*> out{reinterpret_cast<Contact*>(&out)};
    listContacts(out);
    EXPECT_TRUE(out.empty());
    Contact* a = getOrCreateContact("orv*a");
    Contact* b = getOrCreateContact("orv*b");
    listContacts(out);
    EXPECT_EQ(out, (std::vector<Contact*>{a, b}));
}

TEST_F(ContactStoreTest, DatabaseErrorsStayInsideTheStore)
{
    Contact* c = getOrCreateContact("orv*err");
    ASSERT_TRUE(c->store());
    ASSERT_TRUE(db().exec("DROP TABLE contacts;"));
    EXPECT_FALSE(c->store());
    EXPECT_TRUE(log.contains("ContactStoreDB: insert into table failed!"));
    EXPECT_EQ(findContactByUserId(424242), nullptr);
    EXPECT_EQ(database.contactStore().loadByAddress("orv*x", true), nullptr);
    EXPECT_FALSE(database.contactStore().loadAll());
    int64_t row = c->getRowId();
    c->remove();
    EXPECT_TRUE(log.contains("ContactStoreDB: delete failed!"));
    EXPECT_EQ(c->getRowId(), row);

    Contact* fresh = getOrCreateContact("orv*fresh");
    database.close();
    EXPECT_FALSE(fresh->store());
    EXPECT_EQ(fresh->getRowId(), -1);
}

TEST_F(ContactStoreTest, FingerprintIsTheSameOnBothSides)
{
    Contact* alice = getOrCreateContact("orv*alice");
    Contact* bob = getOrCreateContact("orv*bob");
    std::string zeroRemote = alice->getKeyFingerprint();
    EXPECT_EQ(zeroRemote.size(), 47u);

    ASSERT_GE(sodium_init(), 0);
    Bytes alicePublic(32), bobPublic(32);
    crypto_scalarmult_base(alicePublic.data(), alice->getSecretKey().data());
    crypto_scalarmult_base(bobPublic.data(), bob->getSecretKey().data());
    alice->setRemotePublicKey(bobPublic);
    bob->setRemotePublicKey(alicePublic);
    std::string fp = alice->getKeyFingerprint();
    EXPECT_EQ(fp, bob->getKeyFingerprint());
    EXPECT_NE(fp, zeroRemote);
    EXPECT_TRUE(std::regex_match(fp, std::regex("([0-9A-F]{2}:){15}[0-9A-F]{2}"))) << fp;
}

// Derived apart from our code, with OpenSSL 3: the public key of the secret
// 01 02 .. 20 through "openssl pkey" (X25519), the digest of the greater key
// followed by the other through "openssl dgst -whirlpool -provider legacy
// -provider default"; the fingerprint is its first 16 bytes.
TEST_F(ContactStoreTest, FingerprintKnownAnswers)
{
    Bytes secret(32);
    for (int i = 0; i < 32; ++i)
        secret[size_t(i)] = uint8_t(i + 1);
    struct Case {
        const char* what;
        uint8_t remoteByte;
        const char* fingerprint;
    } cases[] = {
        {"remote key greater, it goes first", 0x5a, "A0:AD:7E:1A:C6:17:E6:F3:44:78:2D:B4:15:6D:84:95"},
        {"own key greater, it goes first", 0x01, "74:A1:21:56:4E:99:87:D8:5E:AA:E6:F7:2E:F1:35:39"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contact contact;
        contact.setSecretKey(secret);
        contact.setRemotePublicKey(Bytes(32, c.remoteByte));
        EXPECT_EQ(contact.getKeyFingerprint(), c.fingerprint);
    }
}

TEST_F(ContactStoreTest, ThreadsShareTheStore)
{
    constexpr int kThreads = 4, kContacts = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int n = 0; n < kContacts; ++n) {
                Contact* c = getOrCreateContact("orv*" + std::to_string(n));
                c->store();
                findContactByUserId(uint64_t(t * 1000 + n));
                std::vector<Contact*> all;
                listContacts(all);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::vector<Contact*> all;
    listContacts(all);
    ASSERT_EQ(all.size(), size_t(kContacts));
    EXPECT_EQ(countRows(db(), "contacts"), kContacts);
    EXPECT_EQ(db().queryInt("SELECT count(DISTINCT orv) FROM contacts;", 0), kContacts);
    for (Contact* c : all)
        EXPECT_NE(c->getRowId(), -1);
}

TEST(ContactStore, InMemoryStoreCachesButStoresNothing)
{
    ContactStore store;
    Contact* c = store.getOrCreate("orv*mem");
    EXPECT_EQ(store.findByAddress("orv*mem"), c);
    EXPECT_FALSE(store.store(c));
    store.remove(c);
    EXPECT_EQ(store.findByAddress("orv*mem"), nullptr);
    Contact* added = new Contact();
    added->setAddress("orv*added");
    store.add(added);
    EXPECT_EQ(store.findByAddress("orv*added"), added);
    EXPECT_EQ(added->getDisplayName(), "orv*added");
}

// The lookups follow every change of a cached contact's address and user id,
// and among contacts sharing a value the first added is found, as a walk
// through the cache in order would find it.
TEST(ContactStore, LookupsFollowChangesOfAddressAndUserId)
{
    ContactStore store;
    Contact* first = new Contact();
    first->setAddress("orv*same");
    first->setUserId(7);
    Contact* second = new Contact();
    second->setAddress("orv*same");
    second->setUserId(7);
    store.add(first);
    store.add(second);
    EXPECT_EQ(store.findByAddress("orv*same"), first);
    EXPECT_EQ(store.findByUserId(7), first);

    first->setAddress("orv*moved");
    first->setUserId(8);
    EXPECT_EQ(store.findByAddress("orv*same"), second);
    EXPECT_EQ(store.findByUserId(7), second);
    EXPECT_EQ(store.findByAddress("orv*moved"), first);
    EXPECT_EQ(store.findByUserId(8), first);

    // Back to the shared values: the earlier place in the cache still counts.
    first->setAddress("orv*same");
    first->setUserId(7);
    EXPECT_EQ(store.findByAddress("orv*same"), first);
    EXPECT_EQ(store.findByUserId(7), first);
    EXPECT_EQ(store.findByAddress("orv*moved"), nullptr);
    EXPECT_EQ(store.findByUserId(8), nullptr);

    // A removed contact is found no more, whatever it is changed to; added
    // again it comes last.
    store.remove(first);
    first->setAddress("orv*gone");
    EXPECT_EQ(store.findByAddress("orv*gone"), nullptr);
    EXPECT_EQ(store.findByAddress("orv*same"), second);
    first->setAddress("orv*same");
    store.add(first);
    EXPECT_EQ(store.findByAddress("orv*same"), second);
    store.remove(second);
    EXPECT_EQ(store.findByAddress("orv*same"), first);

    // A random user id made by getOrCreate, then the one the service names.
    Contact* made = store.getOrCreate("orv*named");
    made->setUserId(99);
    EXPECT_EQ(store.findByUserId(99), made);
    EXPECT_EQ(store.getOrCreate("orv*named"), made);
}

// Any mix of adding, removing, adding again and changing the fields of
// contacts that share addresses and user ids: every lookup answers what a walk
// through the cache in order answers.
TEST(ContactStore, LookupsAgreeWithAWalkThroughTheCache)
{
    ContactStore store;
    std::vector<Contact*> made;
    std::vector<Contact*> removed;
    std::mt19937 random(20261230);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    const std::string addresses[] = {"orv*a", "orv*b", "orv*c", "orv*a-with-a-longer-address"};
    for (int step = 0; step < 3000; ++step) {
        std::vector<Contact*> cached;
        store.list(cached);
        switch (pick(6)) {
        case 0: {
            Contact* c = new Contact();
            c->setAddress(addresses[pick(4)]);
            c->setUserId(pick(4));
            made.push_back(c);
            store.add(c);
            break;
        }
        case 1:
            if (!cached.empty()) {
                Contact* c = cached[pick(cached.size())];
                store.remove(c);
                removed.push_back(c);
            }
            break;
        case 2:
            if (!removed.empty()) {
                size_t i = pick(removed.size());
                store.add(removed[i]);
                removed.erase(removed.begin() + long(i));
            }
            break;
        case 3:
        case 4:
            if (!made.empty())
                made[pick(made.size())]->setAddress(addresses[pick(4)]);
            break;
        default:
            if (!made.empty())
                made[pick(made.size())]->setUserId(pick(4));
            break;
        }
        store.list(cached);
        for (const std::string& address : addresses) {
            auto walk = std::find_if(cached.begin(), cached.end(),
                                     [&](const Contact* c) { return c->getAddress() == address; });
            ASSERT_EQ(store.findByAddress(address), walk == cached.end() ? nullptr : *walk)
                << "step " << step << " " << address;
        }
        for (uint64_t id = 0; id < 4; ++id) {
            auto walk =
                std::find_if(cached.begin(), cached.end(), [&](const Contact* c) { return c->getUserId() == id; });
            ASSERT_EQ(store.findByUserId(id), walk == cached.end() ? nullptr : *walk) << "step " << step << " " << id;
        }
    }
}

// Changes on one thread while others look up: the answers are always a
// contact that has the value looked up.
TEST(ContactStore, LookupsWhileAnotherThreadChangesTheFields)
{
    ContactStore store;
    std::vector<Contact*> contacts;
    for (int i = 0; i < 20; ++i)
        contacts.push_back(store.getOrCreate("orv*" + std::to_string(i)));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int round = 0; round < 200; ++round)
            for (int i = 0; i < 20; ++i) {
                contacts[size_t(i)]->setUserId(uint64_t(round % 3 * 100 + i));
                contacts[size_t(i)]->setAddress("orv*" + std::to_string(round % 2 * 100 + i));
            }
        done = true;
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            while (!done)
                for (int i = 0; i < 20; ++i) {
                    std::string address = "orv*" + std::to_string(100 + i);
                    Contact* c = store.findByAddress(address);
                    if (c && c != contacts[size_t(i)])
                        wrong++;
                    Contact* u = store.findByUserId(uint64_t(200 + i));
                    if (u && u != contacts[size_t(i)])
                        wrong++;
                }
        });
    writer.join();
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < 20; ++i) {
        Contact* c = contacts[size_t(i)];
        EXPECT_EQ(store.findByAddress(c->getAddress()), c);
        EXPECT_EQ(store.findByUserId(c->getUserId()), c);
    }
}

} // namespace
