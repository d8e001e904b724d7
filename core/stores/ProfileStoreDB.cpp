#include "stores/ProfileStoreDB.h"

#include "crypto/Crypto.h"
#include "db/SQLiteDB.h"
#include "log/LogPrint.h"
#include "stores/Profile.h"
#include "stores/StoreColumns.h"

namespace {

const char* const kOwner = "ProfileStoreDB";

const char* const kCreateProfiles =
    "CREATE TABLE profiles (id INTEGER PRIMARY KEY, client_id BIGINT, client_name TEXT, user_id BIGINT, "
    "orv TEXT, tiven_client_secret_key BLOB, tiven_server_public_key BLOB, client_secret_key BLOB, "
    "user_secret_key BLOB, contact_data BLOB);";

const char* const kInsert =
    "INSERT INTO profiles (client_id, client_name, user_id, orv, tiven_client_secret_key, "
    "tiven_server_public_key, client_secret_key, user_secret_key, contact_data) VALUES (?,?,?,?,?,?,?,?,?);";

const char* const kUpdate =
    "UPDATE profiles SET client_id=?, client_name=?, user_id=?, orv=?, tiven_client_secret_key=?, "
    "tiven_server_public_key=?, client_secret_key=?, user_secret_key=?, contact_data=? WHERE id=?;";

} // namespace

bool ProfileStoreDB::load(Profile* profile)
{
    return loadRow(profile) == LoadResult::Loaded;
}

ProfileStoreDB::LoadResult ProfileStoreDB::loadRow(Profile* profile)
{
    if (!mpDb || !profile)
        return LoadResult::Failed;
    try {
        SQLiteDBCursor row = mpDb->query("SELECT * FROM profiles;");
        if (row.isEnd())
            return LoadResult::Empty;
        readProfile(row, profile);
        return LoadResult::Loaded;
    } catch (const SQLiteDBException&) {
        LogPrint::log("ProfileStoreDB: load failed!");
        return LoadResult::Failed;
    }
}

void ProfileStoreDB::readProfile(const SQLiteDBCursor& row, Profile* profile)
{
    auto lock = profile->lock();
    profile->setRowId(row.getInt64("id", 0));
    profile->setClientId(uint64_t(row.getInt64("client_id", 0)));
    profile->setClientName(row.getText("client_name"));
    profile->setUserId(uint64_t(row.getInt64("user_id", 0)));
    profile->setAddress(row.getText("orv"));
    std::vector<uint8_t> key;
    StoreColumns::readKey(row, "tiven_client_secret_key", key, kOwner);
    profile->setTivenClientSecretKey(key);
    StoreColumns::readKey(row, "tiven_server_public_key", key, kOwner);
    profile->setTivenServerPublicKey(key);
    StoreColumns::readKey(row, "client_secret_key", key, kOwner);
    profile->setClientSecretKey(key);
    StoreColumns::readKey(row, "user_secret_key", key, kOwner);
    profile->setUserSecretKey(key);
    ContactData card = profile->getContactData();
    if (StoreColumns::readCard(row, "contact_data", card, kOwner))
        profile->setContactData(card);
}

bool ProfileStoreDB::store(Profile* profile)
{
    if (!profile)
        return false;
    // Held across the statement: two threads storing a new profile would
    // otherwise insert two rows.
    auto lock = profile->lock();
    bool insert = profile->getRowId() == -1;
    LogPrint::log(insert ? "ProfileStoreDB: insert profile" : "ProfileStoreDB: update profile");
    if (!mpDb) {
        LogPrint::log("ProfileStoreDB: insert into table failed!");
        return false;
    }
    try {
        SQLiteDBQuery q = mpDb->prepare(insert ? kInsert : kUpdate);
        q.bindInt64(1, int64_t(profile->getClientId()));
        q.bindText(2, profile->getClientName());
        q.bindInt64(3, int64_t(profile->getUserId()));
        q.bindText(4, profile->getAddress());
        StoreColumns::bindKey(q, 5, profile->getTivenClientSecretKey());
        StoreColumns::bindKey(q, 6, profile->getTivenServerPublicKey());
        StoreColumns::bindKey(q, 7, profile->getClientSecretKey());
        StoreColumns::bindKey(q, 8, profile->getUserSecretKey());
        if (!StoreColumns::bindCard(q, 9, profile->getContactData())) {
            LogPrint::log("ProfileStoreDB: insert into table failed!");
            return false;
        }
        if (insert) {
            profile->setRowId(q.executeInsert());
            return true;
        }
        q.bindInt64(10, profile->getRowId());
        // An update that meets no row (the row is gone) has stored nothing.
        if (q.executeUpdate() == 1)
            return true;
    } catch (const SQLiteDBException&) {
        // Logged by the exception.
    }
    LogPrint::log("ProfileStoreDB: insert into table failed!");
    return false;
}

bool migrateProfilesTable(SQLiteDB* db, int32_t fromVersion, int32_t /*toVersion*/)
{
    if (fromVersion == 0)
        return db->exec(kCreateProfiles);
    if (fromVersion < 13 && !db->exec("ALTER TABLE profiles ADD COLUMN user_id BIGINT;"))
        return false;
    if (fromVersion < 14 && !db->exec("UPDATE profiles SET user_id=client_id;"))
        return false;
    if (fromVersion < 16 && !db->exec("UPDATE profiles SET orv=replace(orv,'#','*');"))
        return false;
    if (fromVersion < 17) {
        if (!db->exec("ALTER TABLE profiles RENAME TO profiles_bak;") || !db->exec(kCreateProfiles) ||
            !db->exec("INSERT INTO profiles (client_id, user_id, orv, contact_data, tiven_client_secret_key, "
                      "tiven_server_public_key) SELECT client_id, user_id, orv, contact_data, client_secret_key, "
                      "server_public_key FROM profiles_bak;") ||
            !db->exec("DROP TABLE profiles_bak;"))
            return false;
        // The device gets a new end-to-end key and a new account key.
        struct Keys {
            std::vector<uint8_t> client, user;
            ~Keys()
            {
                Crypto::wipeKey(client);
                Crypto::wipeKey(user);
            }
        } keys;
        Crypto::newKey(keys.client);
        Crypto::newKey(keys.user);
        Crypto::randomizeKey(keys.client);
        Crypto::randomizeKey(keys.user);
        SQLiteDBQuery q = db->prepare("UPDATE profiles SET client_name=?, client_secret_key=?, user_secret_key=?;");
        q.bindText(1, std::string("not set"));
        q.bindBlob(2, keys.client);
        q.bindBlob(3, keys.user);
        q.execute();
    }
    return true;
}

bool dropProfilesTable(SQLiteDB* db)
{
    return db->exec("drop table profiles;");
}
