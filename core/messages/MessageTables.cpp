#include "messages/MessageTables.h"

#include "messages/MessageStoreDB.h"
#include "messages/TransferItemStoreDB.h"

ClientDatabase::Tables MessageTables::messages(MessageStoreDB* store)
{
    ClientDatabase::Tables tables;
    tables.migrate = migrateMessagesTable;
    tables.drop = dropMessagesTable;
    tables.attach = [store](SQLiteDB* db) { store->setDatabase(db); };
    tables.publish = [store]() { setMessageStore(store); };
    tables.detachAll = [store]() { store->detachAll(); };
    return tables;
}

ClientDatabase::Tables MessageTables::transferItems(TransferItemStoreDB* store)
{
    ClientDatabase::Tables tables;
    tables.migrate = migrateTransferItemsTable;
    tables.drop = dropTransferItemsTable;
    tables.attach = [store](SQLiteDB* db) { store->setDatabase(db); };
    tables.publish = [store]() { setTransferItemStore(store); };
    tables.detachAll = [store]() { store->detachAll(); };
    return tables;
}

void MessageTables::plugInto(ClientDatabase& database, MessageStoreDB* messages, TransferItemStoreDB* transferItems)
{
    database.setMessageTables(MessageTables::messages(messages));
    database.setTransferItemTables(MessageTables::transferItems(transferItems));
}
