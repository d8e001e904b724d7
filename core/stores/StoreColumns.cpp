#include "stores/StoreColumns.h"

#include "log/LogPrint.h"

bool StoreColumns::readKey(const SQLiteDBCursor& row, const char* column, std::vector<uint8_t>& key, const char* owner)
{
    const uint8_t* bytes = keyAt(row, row.columnIndex(column), column, owner);
    if (bytes) {
        key.assign(bytes, bytes + kKeySize);
        return true;
    }
    key.assign(kKeySize, 0);
    return false;
}

const uint8_t* StoreColumns::keyAt(const SQLiteDBCursor& row, int index, const char* column, const char* owner)
{
    int length = 0;
    const uint8_t* bytes = row.getBlob(index, &length);
    if (bytes && length == int(kKeySize))
        return bytes;
    LogPrint::log("%s: column %s holds %i bytes, not a key; read as no key", owner, column, length);
    return nullptr;
}

void StoreColumns::bindKey(SQLiteDBQuery& query, int index, const std::vector<uint8_t>& key)
{
    if (key.size() == kKeySize) {
        query.bindBlob(index, key);
        return;
    }
    std::vector<uint8_t> none(kKeySize, 0);
    query.bindBlob(index, none);
}

bool StoreColumns::readCard(const SQLiteDBCursor& row, const char* column, ContactData& card, const char* owner)
{
    return readCard(row, row.columnIndex(column), column, card, owner);
}

bool StoreColumns::readCard(const SQLiteDBCursor& row, int index, const char* column, ContactData& card,
                            const char* owner)
{
    int length = 0;
    const uint8_t* data = row.getBlob(index, &length);
    if (!data || length <= 0)
        return true;
    if (card.read(data, size_t(length)))
        return true;
    LogPrint::log("%s: column %s holds no readable contact card", owner, column);
    return false;
}

bool StoreColumns::bindCard(SQLiteDBQuery& query, int index, const ContactData& card)
{
    // A card that cannot be written as it is must not cost the whole row (the
    // ids and keys beside it): it is stored in the form that fits.
    std::vector<uint8_t> bytes;
    if (card.isWritable()) {
        bytes = card.toBytes();
    } else {
        LogPrint::log("StoreColumns: contact card too long, stored shortened");
        bytes = card.storable().toBytes();
    }
    if (bytes.empty())
        return false;
    query.bindBlob(index, bytes);
    return true;
}

std::vector<uint8_t> StoreColumns::toKey(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() == kKeySize)
        return bytes;
    return std::vector<uint8_t>(kKeySize, 0);
}
