#pragma once

// Internal helpers of the message and transfer item tables; not for callers.

#include "db/SQLiteDB.h"
#include "log/LogPrint.h"

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <vector>

namespace storedb_detail {

inline void requireDb(SQLiteDB* db)
{
    if (!db)
        throw SQLiteDBException(SQLiteDBException::kWrapperError, "Database not open");
}

// Called inside a catch block: logs what the wrapper or the streams raised.
// Anything else goes on up as before.
inline void logStoreException(const char* owner, const char* where)
{
    try {
        throw;
    } catch (const SQLiteDBException& e) {
        LogPrint::log("%s: %s() Exception: %s ", owner, where, e.errorMessage().c_str());
    } catch (const char* e) {
        LogPrint::log("%s: %s() Exception: %s ", owner, where, e);
    } catch (const std::exception& e) {
        LogPrint::log("%s: %s() Exception: %s ", owner, where, e.what());
    }
}

inline bool execAll(SQLiteDB* db, std::initializer_list<const char*> statements)
{
    for (const char* sql : statements)
        if (!db->exec(sql))
            return false;
    return true;
}

// A lookup by a record that is absent: the caller's list is emptied.
template <typename Item>
bool noRecord(std::vector<Item*>& list)
{
    list.clear();
    return false;
}

// Reads the row with the item id (the only parameter of sql) into the cached
// record, else into a new one that adopt takes into the cache. The cached
// record, maybe null, when there is no such row.
template <typename Item, typename Read, typename Adopt>
Item* readByItemId(SQLiteDB* db, const char* sql, uint64_t itemId, Item* cached, Read read, Adopt adopt)
{
    SQLiteDBQuery q = db->prepareCached(sql);
    q.bindInt64(1, int64_t(itemId));
    SQLiteDBCursor row = q.query();
    if (row.isEnd())
        return cached;
    if (cached) {
        read(row, cached);
        return cached;
    }
    std::unique_ptr<Item> item(new Item());
    read(row, item.get());
    item->setItemId(itemId);
    Item* made = item.release();
    adopt(made);
    return made;
}

} // namespace storedb_detail
