#pragma once

#include "db/SQLiteDB.h"
#include "stores/ContactData.h"

#include <cstdint>
#include <string>
#include <vector>

// Reading and binding of the column kinds every store shares: 32-byte keys and
// serialised contact cards.
class StoreColumns {
public:
    static constexpr size_t kKeySize = 32;

    // A key column that does not hold exactly 32 bytes (NULL, short, long) is
    // refused: the key reads as absent (all zero) and the row's owner logs it.
    static bool readKey(const SQLiteDBCursor& row, const char* column, std::vector<uint8_t>& key, const char* owner);
    // The same by the column's index, without a copy: the row's 32 bytes (valid
    // until the cursor moves on), or null for a refused key.
    static const uint8_t* keyAt(const SQLiteDBCursor& row, int index, const char* column, const char* owner);
    // Binds exactly 32 bytes; a key vector of another size binds as no key.
    static void bindKey(SQLiteDBQuery& query, int index, const std::vector<uint8_t>& key);
    // Parses a card blob longer than 0 bytes into the card; a malformed card is
    // logged and the card stays as it was.
    static bool readCard(const SQLiteDBCursor& row, const char* column, ContactData& card, const char* owner);
    static bool readCard(const SQLiteDBCursor& row, int index, const char* column, ContactData& card,
                         const char* owner);
    // The card's serialised form; a card that write() refuses is bound in its
    // storable() form. False only when even that cannot be written.
    static bool bindCard(SQLiteDBQuery& query, int index, const ContactData& card);
    // A 32-byte key: exactly the given bytes when there are 32 of them, else all zero.
    static std::vector<uint8_t> toKey(const std::vector<uint8_t>& bytes);
};
