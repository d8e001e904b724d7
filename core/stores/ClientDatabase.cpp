#include "stores/ClientDatabase.h"

#include "log/LogPrint.h"
#include "stores/Profile.h"

ClientDatabase::ClientDatabase() = default;

ClientDatabase::~ClientDatabase()
{
    // The accessors must not outlive the stores they point at.
    if (mPublished) {
        if (getProfileStore() == &mProfileStore)
            setProfileStore(nullptr);
        if (getDeviceStore() == &mDeviceStore)
            setDeviceStore(nullptr);
        if (getContactStore() == &mContactStore)
            setContactStore(nullptr);
        if (getGroupStore() == &mGroupStore)
            setGroupStore(nullptr);
        if (mMessageTables.unpublish)
            mMessageTables.unpublish();
        if (mTransferItemTables.unpublish)
            mTransferItemTables.unpublish();
    }
    attachStores(nullptr);
}

void ClientDatabase::attachStores(SQLiteDB* db)
{
    mProfileStore.setDatabase(db);
    mDeviceStore.setDatabase(db);
    mContactStore.setDatabase(db);
    mGroupStore.setDatabase(db);
    if (db) {
        if (mMessageTables.attach)
            mMessageTables.attach(db);
        if (mTransferItemTables.attach)
            mTransferItemTables.attach(db);
    }
}

bool ClientDatabase::open(const std::string& path)
{
    if (!mDb.open(path, kSchemaVersion, this))
        return false;
    // A database that opens but takes no write would lose everything stored in
    // this run without a word.
    if (!mDb.checkWritable()) {
        close();
        return false;
    }
    attachStores(&mDb);
    setProfileStore(&mProfileStore);
    setDeviceStore(&mDeviceStore);
    setContactStore(&mContactStore);
    setGroupStore(&mGroupStore);
    if (mMessageTables.publish)
        mMessageTables.publish();
    if (mTransferItemTables.publish)
        mTransferItemTables.publish();
    mPublished = true;
    return true;
}

bool ClientDatabase::loadCaches(Profile* profile, const std::function<void()>& profileRead)
{
    bool ok = !profile || mProfileStore.loadRow(profile) != ProfileStoreDB::LoadResult::Failed;
    if (ok && profileRead)
        profileRead();
    ok = ok && mContactStore.loadAll();
    ok = ok && mGroupStore.loadAll();
    ok = ok && mDeviceStore.loadAll();
    if (!ok)
        LogPrint::log("ClientDatabase: the stored account could not be read");
    return ok;
}

std::vector<uint64_t> ClientDatabase::storedContactUserIds(SQLiteDB& db)
{
    std::vector<uint64_t> ids;
    try {
        SQLiteDBCursor row = db.query("SELECT user_id FROM contacts;");
        for (; !row.isEnd(); row.next())
            ids.push_back(uint64_t(row.getInt64At(0)));
    } catch (const SQLiteDBException&) {
        LogPrint::log("ClientDatabase: the contacts' user ids could not be read");
        ids.clear();
    }
    return ids;
}

void ClientDatabase::close()
{
    try {
        mDb.close();
    } catch (const SQLiteDBException&) {
        // Logged by the exception; the connection stays open.
    }
}

bool ClientDatabase::migrate(SQLiteDB* db, int32_t fromVersion, int32_t toVersion)
{
    LogPrint::log("DB Migrate: from version %i to version %i", fromVersion, toVersion);
    // Binding order: the messages migration reads contacts.user_id, which the
    // contacts migration has made current by then.
    return migrateProfilesTable(db, fromVersion, toVersion) && migrateClientsTable(db, fromVersion, toVersion) &&
           migrateContactsTable(db, fromVersion, toVersion) && migrateGroupsTables(db, fromVersion, toVersion) &&
           (!mMessageTables.migrate || mMessageTables.migrate(db, fromVersion, toVersion)) &&
           (!mTransferItemTables.migrate || mTransferItemTables.migrate(db, fromVersion, toVersion));
}

bool ClientDatabase::resetAccount(Profile* profile)
{
    if (!mDb.isOpen()) {
        LogPrint::log("ClientDatabase: resetAccount: database not open");
        return false;
    }
    if (!mDb.exec("BEGIN;"))
        return false;
    int64_t oldRowId = profile ? profile->getRowId() : -1;
    bool ok = false;
    try {
        // A table that is not there is no obstacle; the new tables are.
        if (mTransferItemTables.drop)
            mTransferItemTables.drop(&mDb);
        if (mMessageTables.drop)
            mMessageTables.drop(&mDb);
        dropGroupsTables(&mDb);
        dropContactsTable(&mDb);
        dropClientsTable(&mDb);
        dropProfilesTable(&mDb);
        ok = migrate(&mDb, 0, kSchemaVersion) && mDb.setUserVersion(kSchemaVersion);
        if (ok && profile) {
            profile->setRowId(-1);
            ok = mProfileStore.store(profile);
        }
        ok = ok && mDb.exec("COMMIT;");
    } catch (const SQLiteDBException&) {
        ok = false;
    }
    if (!ok) {
        mDb.exec("ROLLBACK;");
        if (profile)
            profile->setRowId(oldRowId);
        LogPrint::log("ClientDatabase: resetAccount failed, database unchanged");
        return false;
    }
    mContactStore.detachAll();
    mDeviceStore.detachAll();
    mGroupStore.detachAll();
    if (mMessageTables.detachAll)
        mMessageTables.detachAll();
    if (mTransferItemTables.detachAll)
        mTransferItemTables.detachAll();
    return true;
}
