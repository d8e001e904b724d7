#include "stores/DeviceStoreDB.h"

#include "db/SQLiteDB.h"
#include "log/LogPrint.h"
#include "stores/ServerTime.h"
#include "stores/StoreColumns.h"

#include <algorithm>
#include <memory>

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

const char* const kOwner = "DeviceStoreDB";

const char* const kCreateClients =
    "CREATE TABLE clients (id INTEGER PRIMARY KEY, client_id BIGINT, name TEXT, trust_level INTEGER, "
    "public_key BLOB, client_type INTEGER, client_os INTEGER, update_time BIGINT);";

const char* const kInsert =
    "INSERT INTO clients (client_id, name, trust_level, public_key, client_type, client_os, update_time) "
    "VALUES (?,?,?,?,?,?,?);";

const char* const kUpdate =
    "UPDATE clients SET client_id=?, name=?, trust_level=?, public_key=?, client_type=?, client_os=?, "
    "update_time=? WHERE id=?;";

} // namespace

void DeviceStoreDB::setDatabase(SQLiteDB* db)
{
    Guard g(mMutex);
    mpDb = db;
}

Device* DeviceStoreDB::find(uint64_t clientId)
{
    return loadByClientId(clientId, false);
}

Device* DeviceStoreDB::loadByClientId(uint64_t clientId, bool reload)
{
    Guard g(mMutex);
    Device* cached = findCached(clientId);
    if ((cached && !reload) || !mpDb)
        return cached;
    try {
        SQLiteDBQuery q = mpDb->prepare("SELECT * FROM clients WHERE client_id=?;");
        q.bindInt64(1, int64_t(clientId));
        SQLiteDBCursor row = q.query();
        if (row.isEnd())
            return cached;
        std::unique_ptr<Device> made;
        Device* device = cached;
        if (!device) {
            made.reset(newDevice());
            device = made.get();
        }
        readDevice(row, device);
        if (made)
            mCache.add(made.release());
        return device;
    } catch (const SQLiteDBException&) {
        LogPrint::log("DeviceStoreDB: load failed!");
        return cached;
    }
}

// The columns of a result found by name once, not on every row.
struct DeviceStoreDB::Columns {
    explicit Columns(const SQLiteDBCursor& row)
        : id(row.columnIndex("id")), clientId(row.columnIndex("client_id")), name(row.columnIndex("name")),
          trustLevel(row.columnIndex("trust_level")), clientType(row.columnIndex("client_type")),
          clientOs(row.columnIndex("client_os")), updateTime(row.columnIndex("update_time")),
          publicKey(row.columnIndex("public_key"))
    {
    }
    int id, clientId, name, trustLevel, clientType, clientOs, updateTime, publicKey;
};

void DeviceStoreDB::readDevice(const SQLiteDBCursor& row, Device* device)
{
    readDevice(row, Columns(row), device);
}

void DeviceStoreDB::readDevice(const SQLiteDBCursor& row, const Columns& columns, Device* device)
{
    device->setRowId(row.getInt64At(columns.id, 0));
    device->setClientId(uint64_t(row.getInt64At(columns.clientId, 0)));
    device->setName(row.getTextAt(columns.name));
    device->setTrustLevel(row.getIntAt(columns.trustLevel, 0));
    device->setClientType(row.getIntAt(columns.clientType, 0));
    device->setClientOs(row.getIntAt(columns.clientOs, 0));
    device->setUpdateTime(row.getInt64At(columns.updateTime, 0));
    device->setPublicKey(StoreColumns::keyAt(row, columns.publicKey, "public_key", kOwner), StoreColumns::kKeySize);
}

bool DeviceStoreDB::loadAll()
{
    Guard g(mMutex);
    if (!mpDb)
        return false;
    try {
        mCache.reserve(size_t(std::max(0, mpDb->queryInt("SELECT count(*) FROM clients;", 0))));
        SQLiteDBCursor row = mpDb->query("SELECT * FROM clients;");
        std::unique_ptr<Columns> columns;
        for (; !row.isEnd(); row.next()) {
            if (!columns)
                columns = std::make_unique<Columns>(row);
            // The row in hand is the record: no lookup of it in the table.
            uint64_t clientId = uint64_t(row.getInt64At(columns->clientId, 0));
            Device* device = findCached(clientId);
            if (!device) {
                device = newDevice();
                device->setClientId(clientId);
                mCache.add(device);
            }
            readDevice(row, *columns, device);
        }
        return true;
    } catch (const SQLiteDBException&) {
        LogPrint::log("DeviceStoreDB: load failed!");
        return false;
    }
}

bool DeviceStoreDB::store(Device* device)
{
    Guard g(mMutex);
    LogPrint::log("DeviceStoreDB: store");
    if (!device)
        return false;
    if (device->isRemoved()) {
        LogPrint::log("DeviceStoreDB: store of a removed device refused");
        return false;
    }
    device->setUpdateTime(ServerTime::currentTimeMillis());
    if (mpDb) {
        try {
            bool insert = device->getRowId() == -1;
            SQLiteDBQuery q = mpDb->prepare(insert ? kInsert : kUpdate);
            q.bindInt64(1, int64_t(device->getClientId()));
            q.bindText(2, device->getName());
            q.bindInt(3, device->getTrustLevel());
            StoreColumns::bindKey(q, 4, device->getPublicKey());
            q.bindInt(5, device->getClientType());
            q.bindInt(6, device->getClientOs());
            q.bindInt64(7, device->getUpdateTime());
            if (insert) {
                device->setRowId(q.executeInsert());
                return true;
            }
            q.bindInt64(8, device->getRowId());
            if (q.executeUpdate() == 1)
                return true;
        } catch (const SQLiteDBException&) {
            // Logged by the exception.
        }
    }
    LogPrint::log("DeviceStoreDB: insert into table failed!");
    return false;
}

void DeviceStoreDB::remove(Device* device)
{
    Guard g(mMutex);
    if (!device)
        return;
    DeviceStore::remove(device);
    if (device->getRowId() == -1)
        return;
    try {
        if (mpDb) {
            SQLiteDBQuery q = mpDb->prepare("DELETE FROM clients WHERE id=?;");
            q.bindInt64(1, device->getRowId());
            q.execute();
            device->setRowId(-1);
            return;
        }
    } catch (const SQLiteDBException&) {
        // Logged by the exception.
    }
    LogPrint::log("DeviceStoreDB: delete failed!");
}

void DeviceStoreDB::detachAll()
{
    Guard g(mMutex);
    for (Device* d : mCache.list())
        d->setRemoved(true);
}

bool migrateClientsTable(SQLiteDB* db, int32_t fromVersion, int32_t toVersion)
{
    if (fromVersion < 17 && toVersion > 16 && !db->exec(kCreateClients))
        return false;
    return true;
}

bool dropClientsTable(SQLiteDB* db)
{
    return db->exec("drop table clients;");
}
