#include "stores/ClientDatabase.h"
#include "stores/ServerTime.h"

#include "StoreTestSupport.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

class DeviceStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(database.open(path)); }
    void TearDown() override { ServerTime::setTimeDiff(0); }
    SQLiteDB& db() { return database.connection(); }

    TempDir dir;
    std::string path = dir.file("Orv.db");
    LogCapture log{dir};
    ClientDatabase database;
};

TEST_F(DeviceStoreTest, NewDeviceIsNotStored)
{
    EXPECT_FALSE(hasDevices());
    EXPECT_EQ(findDevice(9), nullptr);
    EXPECT_FALSE(hasDevices());
    Device* d = getOrCreateDevice(9);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getClientId(), 9u);
    EXPECT_EQ(d->getName(), "");
    EXPECT_EQ(d->getTrustLevel(), -1);
    EXPECT_EQ(d->getClientType(), -1);
    EXPECT_EQ(d->getClientOs(), -1);
    EXPECT_EQ(d->getPublicKey(), Bytes(32, 0));
    EXPECT_EQ(d->getRowId(), -1);
    EXPECT_EQ(getOrCreateDevice(9), d);
    EXPECT_TRUE(hasDevices());
    EXPECT_EQ(countRows(db(), "clients"), 0);
}

TEST_F(DeviceStoreTest, StoreRoundTripWithServiceTime)
{
    ServerTime::setTimeDiff(5000);
    Device* d = getOrCreateDevice(0xF000000000000001ULL);
    d->setName("Laptop");
    d->setTrustLevel(50);
    d->setClientType(2);
    d->setClientOs(7);
    d->setPublicKey(filledKey(3));
    int64_t before = Clock::currentTimeMillis() + 5000;
    ASSERT_TRUE(d->store());
    int64_t after = Clock::currentTimeMillis() + 5000;
    EXPECT_GE(d->getUpdateTime(), before);
    EXPECT_LE(d->getUpdateTime(), after);
    EXPECT_TRUE(log.contains("DeviceStoreDB: store"));
    int64_t row = d->getRowId();
    ASSERT_TRUE(d->store());
    EXPECT_EQ(d->getRowId(), row);
    EXPECT_EQ(countRows(db(), "clients"), 1);

    ClientDatabase other;
    ASSERT_TRUE(other.open(path));
    Device* back = other.deviceStore().find(0xF000000000000001ULL);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(other.deviceStore().find(0xF000000000000001ULL), back);
    EXPECT_EQ(back->getName(), "Laptop");
    EXPECT_EQ(back->getTrustLevel(), 50);
    EXPECT_EQ(back->getClientType(), 2);
    EXPECT_EQ(back->getClientOs(), 7);
    EXPECT_EQ(back->getPublicKey(), filledKey(3));
    EXPECT_EQ(back->getUpdateTime(), d->getUpdateTime());
    EXPECT_EQ(back->getRowId(), row);
}

TEST_F(DeviceStoreTest, LoadAllAndBadKeys)
{
    ASSERT_TRUE(db().exec("INSERT INTO clients (client_id, name, public_key) VALUES (1, 'a', x'0102');"
                          "INSERT INTO clients (client_id, name, public_key) VALUES (2, 'b', NULL);"
                          "INSERT INTO clients (client_id, name, public_key) VALUES (1, 'c', zeroblob(32));"));
    ASSERT_TRUE(database.deviceStore().loadAll());
    std::vector<Device*> all;
    listDevices(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->getName(), "c");
    EXPECT_EQ(all[1]->getName(), "b");
    EXPECT_EQ(all[1]->getPublicKey(), Bytes(32, 0));
    // NULL integers read as 0.
    EXPECT_EQ(all[1]->getClientType(), 0);
    EXPECT_TRUE(log.contains("DeviceStoreDB: column public_key holds 2 bytes, not a key; read as no key"));
}

TEST_F(DeviceStoreTest, RemovedDeviceIsNeverWrittenBack)
{
    Device* d = getOrCreateDevice(5);
    ASSERT_TRUE(d->store());
    d->setTrustLevel(-100);
    d->remove();
    EXPECT_EQ(d->getRowId(), -1);
    EXPECT_EQ(findDevice(5), nullptr);
    EXPECT_FALSE(d->store());
    EXPECT_EQ(countRows(db(), "clients"), 0);

    Device* unstored = getOrCreateDevice(6);
    unstored->remove();
    EXPECT_FALSE(hasDevices());
    EXPECT_FALSE(log.contains("DeviceStoreDB: delete failed!"));
}

TEST_F(DeviceStoreTest, FailedStoreStillSetsTheUpdateTime)
{
    Device* d = getOrCreateDevice(8);
    database.close();
    EXPECT_FALSE(d->store());
    EXPECT_GT(d->getUpdateTime(), 0);
    EXPECT_EQ(d->getRowId(), -1);
    EXPECT_TRUE(log.contains("DeviceStoreDB: insert into table failed!"));
    EXPECT_EQ(findDevice(99), nullptr);
    EXPECT_FALSE(database.deviceStore().loadAll());
}

TEST_F(DeviceStoreTest, DatabaseErrorsStayInsideTheStore)
{
    Device* d = getOrCreateDevice(8);
    ASSERT_TRUE(d->store());
    ASSERT_TRUE(db().exec("DROP TABLE clients;"));
    EXPECT_FALSE(d->store());
    EXPECT_EQ(findDevice(77), nullptr);
    d->remove();
    EXPECT_TRUE(log.contains("DeviceStoreDB: delete failed!"));
}

TEST(DeviceStore, LookupFollowsAChangedClientId)
{
    DeviceStore store;
    Device* d = store.getOrCreate(5);
    d->setClientId(6);
    EXPECT_EQ(store.find(5), nullptr);
    EXPECT_EQ(store.find(6), d);
    EXPECT_EQ(store.getOrCreate(6), d);
}

} // namespace
