#pragma once

#include "stores/ClientDatabase.h"

class MessageStoreDB;
class TransferItemStoreDB;

// Plugs the messages and transfer_items tables into the client's database: their
// migrations run in the binding order (messages, then transfer items, after the
// other tables), their drops in the account reset, and the two stores get the
// connection and become the process-wide stores when the database opens. Call
// before ClientDatabase::open.
class MessageTables {
public:
    static ClientDatabase::Tables messages(MessageStoreDB* store);
    static ClientDatabase::Tables transferItems(TransferItemStoreDB* store);
    static void plugInto(ClientDatabase& database, MessageStoreDB* messages, TransferItemStoreDB* transferItems);
};
