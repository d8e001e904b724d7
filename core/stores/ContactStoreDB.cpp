#include "stores/ContactStoreDB.h"

#include "db/SQLiteDB.h"
#include "log/LogPrint.h"
#include "stores/ServerTime.h"
#include "stores/StoreColumns.h"

#include <algorithm>
#include <memory>

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

const char* const kOwner = "ContactStoreDB";

const char* const kCreateContacts =
    "CREATE TABLE contacts (id INTEGER PRIMARY KEY, user_id BIGINT, orv TEXT, trust_level INTEGER, "
    "secret_key BLOB, remote_public_key BLOB, create_time BIGINT, update_time BIGINT, contact_data BLOB);";

const char* const kInsert =
    "INSERT INTO contacts (user_id, orv, trust_level, secret_key, remote_public_key, create_time, update_time, "
    "contact_data) VALUES (?,?,?,?,?,?,?,?);";

const char* const kUpdate =
    "UPDATE contacts SET user_id=?, orv=?, trust_level=?, secret_key=?, remote_public_key=?, create_time=?, "
    "update_time=?, contact_data=? WHERE id=?;";

} // namespace

void ContactStoreDB::setDatabase(SQLiteDB* db)
{
    Guard g(mMutex);
    mpDb = db;
}

Contact* ContactStoreDB::findByUserId(uint64_t userId)
{
    return loadByUserId(userId, false);
}

template <typename Bind>
Contact* ContactStoreDB::load(Contact* cached, bool reload, const char* sql, Bind bind)
{
    if ((cached && !reload) || !mpDb)
        return cached;
    try {
        SQLiteDBQuery q = mpDb->prepare(sql);
        bind(q);
        SQLiteDBCursor row = q.query();
        if (row.isEnd())
            return cached;
        std::unique_ptr<Contact> made;
        Contact* contact = cached;
        if (!contact) {
            made.reset(newContact());
            contact = made.get();
        }
        readContact(row, contact);
        if (made)
            mCache.add(made.release());
        return contact;
    } catch (const SQLiteDBException&) {
        LogPrint::log("ContactStoreDB: load failed!");
        return cached;
    }
}

Contact* ContactStoreDB::loadByUserId(uint64_t userId, bool reload)
{
    Guard g(mMutex);
    return load(findCachedByUserId(userId), reload, "SELECT * FROM contacts WHERE user_id=?;",
                [&](SQLiteDBQuery& q) { q.bindInt64(1, int64_t(userId)); });
}

Contact* ContactStoreDB::loadByAddress(const std::string& address)
{
    return loadByAddress(address, false);
}

Contact* ContactStoreDB::loadByAddress(const std::string& address, bool reload)
{
    Guard g(mMutex);
    return load(findCachedByAddress(address), reload, "SELECT * FROM contacts WHERE orv=?;",
                [&](SQLiteDBQuery& q) { q.bindText(1, address); });
}

// The columns of a result found by name once, not on every row.
struct ContactStoreDB::Columns {
    explicit Columns(const SQLiteDBCursor& row)
        : id(row.columnIndex("id")), userId(row.columnIndex("user_id")), address(row.columnIndex("orv")),
          trustLevel(row.columnIndex("trust_level")), createTime(row.columnIndex("create_time")),
          updateTime(row.columnIndex("update_time")), secretKey(row.columnIndex("secret_key")),
          remotePublicKey(row.columnIndex("remote_public_key")), card(row.columnIndex("contact_data"))
    {
    }
    int id, userId, address, trustLevel, createTime, updateTime, secretKey, remotePublicKey, card;
};

void ContactStoreDB::readContact(const SQLiteDBCursor& row, Contact* contact)
{
    const Columns columns(row);
    readContact(row, columns, row.getTextAt(columns.address), contact);
}

void ContactStoreDB::readContact(const SQLiteDBCursor& row, const Columns& columns, const std::string& address,
                                 Contact* contact)
{
    contact->setRowId(row.getInt64At(columns.id, 0));
    contact->setUserId(uint64_t(row.getInt64At(columns.userId, 0)));
    contact->setAddress(address);
    contact->setTrustLevel(row.getIntAt(columns.trustLevel, 0));
    contact->setCreateTime(row.getInt64At(columns.createTime, 0));
    contact->setUpdateTime(row.getInt64At(columns.updateTime, 0));
    const size_t kKeySize = StoreColumns::kKeySize;
    contact->setSecretKey(StoreColumns::keyAt(row, columns.secretKey, "secret_key", kOwner), kKeySize);
    contact->setRemotePublicKey(StoreColumns::keyAt(row, columns.remotePublicKey, "remote_public_key", kOwner),
                                kKeySize);
    ContactData card = contact->getContactData();
    if (StoreColumns::readCard(row, columns.card, "contact_data", card, kOwner))
        contact->setContactData(std::move(card));
}

bool ContactStoreDB::loadAll()
{
    Guard g(mMutex);
    if (!mpDb)
        return false;
    try {
        mCache.reserve(size_t(std::max(0, mpDb->queryInt("SELECT count(*) FROM contacts;", 0))));
        SQLiteDBCursor row = mpDb->query("SELECT * FROM contacts;");
        std::unique_ptr<Columns> columns;
        for (; !row.isEnd(); row.next()) {
            if (!columns)
                columns = std::make_unique<Columns>(row);
            // A stored contact takes its user id and key from the row: making
            // random ones first, as get-or-create does for a new contact, would
            // only cost time (a start with thousands of contacts felt it).
            const std::string address = row.getTextAt(columns->address);
            if (Contact* contact = findCachedByAddress(address)) {
                readContact(row, *columns, address, contact);
                continue;
            }
            std::unique_ptr<Contact> made(newContact());
            readContact(row, *columns, address, made.get());
            mCache.add(made.release());
        }
        return true;
    } catch (const SQLiteDBException&) {
        LogPrint::log("ContactStoreDB: load failed!");
        return false;
    }
}

bool ContactStoreDB::store(Contact* contact)
{
    Guard g(mMutex);
    if (!contact)
        return false;
    if (contact->isRemoved()) {
        LogPrint::log("ContactStoreDB: store of a removed contact refused");
        return false;
    }
    if (mpDb) {
        try {
            bool insert = contact->getRowId() == -1;
            SQLiteDBQuery q = mpDb->prepare(insert ? kInsert : kUpdate);
            q.bindInt64(1, int64_t(contact->getUserId()));
            q.bindText(2, contact->getAddress());
            q.bindInt(3, contact->getTrustLevel());
            StoreColumns::bindKey(q, 4, contact->getSecretKey());
            StoreColumns::bindKey(q, 5, contact->getRemotePublicKey());
            q.bindInt64(6, contact->getCreateTime());
            q.bindInt64(7, contact->getUpdateTime());
            if (StoreColumns::bindCard(q, 8, contact->getContactData())) {
                if (insert) {
                    contact->setRowId(q.executeInsert());
                    return true;
                }
                q.bindInt64(9, contact->getRowId());
                // An update that meets no row has stored nothing.
                if (q.executeUpdate() == 1)
                    return true;
            }
        } catch (const SQLiteDBException&) {
            // Logged by the exception.
        }
    }
    LogPrint::log("ContactStoreDB: insert into table failed!");
    return false;
}

void ContactStoreDB::remove(Contact* contact)
{
    Guard g(mMutex);
    if (!contact)
        return;
    ContactStore::remove(contact);
    if (contact->getRowId() == -1)
        return;
    try {
        if (mpDb) {
            SQLiteDBQuery q = mpDb->prepare("DELETE FROM contacts WHERE id=?;");
            q.bindInt64(1, contact->getRowId());
            q.execute();
            contact->setRowId(-1);
            return;
        }
    } catch (const SQLiteDBException&) {
        // Logged by the exception.
    }
    LogPrint::log("ContactStoreDB: delete failed!");
}

void ContactStoreDB::detachAll()
{
    Guard g(mMutex);
    for (Contact* c : mCache.list())
        c->setRemoved(true);
}

bool migrateContactsTable(SQLiteDB* db, int32_t fromVersion, int32_t /*toVersion*/)
{
    if (fromVersion == 0)
        return db->exec(kCreateContacts);
    if (fromVersion < 14) {
        if (!db->exec("ALTER TABLE contacts RENAME TO contacts_bak;") ||
            !db->exec("CREATE TABLE contacts (id INTEGER PRIMARY KEY, user_id BIGINT, orv TEXT, trust_level INTEGER, "
                      "secret_key BLOB, remote_public_key BLOB, contact_data BLOB);") ||
            !db->exec("INSERT INTO contacts (user_id, orv, trust_level, secret_key, remote_public_key, contact_data) "
                      "SELECT client_id, orv, trust_level, secret_key, remote_public_key, contact_data "
                      "FROM contacts_bak;") ||
            !db->exec("DROP TABLE contacts_bak;"))
            return false;
    }
    if (fromVersion < 15) {
        if (!db->exec("ALTER TABLE contacts ADD COLUMN update_time BIGINT;"))
            return false;
        SQLiteDBQuery q = db->prepare("UPDATE contacts SET update_time=?;");
        q.bindInt64(1, ServerTime::currentTimeMillis());
        q.execute();
    }
    if (fromVersion < 16 && !db->exec("UPDATE contacts SET orv=replace(orv,'#','*');"))
        return false;
    if (fromVersion < 17 && !db->exec("ALTER TABLE contacts ADD COLUMN create_time BIGINT;"))
        return false;
    return true;
}

bool dropContactsTable(SQLiteDB* db)
{
    return db->exec("drop table contacts;");
}
