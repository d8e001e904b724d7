#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reverses the byte order of a 64-bit value.
inline uint64_t byteSwap64(uint64_t v)
{
    return __builtin_bswap64(v);
}

// The one byte-stream abstraction every serialised record, packet and file goes
// through. Integers are big-endian; strings carry a 16-bit big-endian length.
//
// The fixed-width readers return 0 and consume nothing when too few bytes are
// readable. readString throws the plain C string "TypedBinaryStream: String overflow!"
// for a length above the caller's limit, and kStringTruncated for a length whose bytes
// are not all there (the reader cannot tell such input from a real empty string
// otherwise).
class TypedBinaryStream {
public:
    static constexpr const char* kStringOverflow = "TypedBinaryStream: String overflow!";
    static constexpr const char* kStringTruncated = "TypedBinaryStream: String truncated!";
    static constexpr const char* kStringNegative = "TypedBinaryStream: String length negative!";
    // The longest string that the reader takes back (its length is read as signed).
    static constexpr size_t kMaxStringLength = 32767;
    // The longest value a tagged field can hold.
    static constexpr size_t kMaxFieldLength = 65535;

    virtual bool canRead(int32_t n) = 0;
    virtual bool setReadPos(int64_t pos) = 0;
    virtual bool setWritePos(int64_t pos) = 0;
    virtual bool read(void* buffer, int32_t n) = 0;
    virtual bool write(const void* buffer, int32_t n) = 0;

    uint8_t readUInt8();
    uint16_t readUInt16BE();
    uint32_t readUInt32BE();
    uint64_t readUInt64BE();
    bool readBytes(void* buffer, int32_t n);
    void skip(int32_t n);
    std::string readString(int32_t maxLength);

    bool writeUInt8(uint8_t v);
    bool writeUInt16BE(uint16_t v);
    bool writeUInt32BE(uint32_t v);
    bool writeUInt64BE(uint64_t v);
    bool writeBytes(const void* buffer, int32_t n);
    // Throws kStringOverflow for strings the reader could not read back (> 32767 bytes).
    bool writeString(const std::string& s);

    // Tagged fields: tag byte, 16-bit big-endian length, value. A field of
    // length 0 counts as absent; a lookup finds the first field with the tag.
    bool writeFieldUInt8(uint8_t tag, uint8_t value);
    bool writeFieldUInt32(uint8_t tag, uint32_t value);
    bool writeFieldUInt64(uint8_t tag, uint64_t value);
    // Values longer than 65535 bytes cannot be expressed: they are refused (false,
    // nothing written).
    bool writeFieldString(uint8_t tag, const std::string& value);
    bool writeFieldBytes(uint8_t tag, const void* data, size_t n);
    bool writeFieldBytes(uint8_t tag, const std::vector<uint8_t>& data);

    uint16_t findField(uint8_t tag);
    bool hasField(uint8_t tag);
    uint8_t readFieldUInt8(uint8_t tag);
    uint32_t readFieldUInt32(uint8_t tag);
    uint64_t readFieldUInt64(uint8_t tag);
    std::string readFieldString(uint8_t tag);
    uint16_t readFieldBytes(uint8_t tag, std::vector<uint8_t>& out);
    uint16_t readFieldBytes(uint8_t tag, void* buffer, size_t size);
    bool validateFields();

protected:
    TypedBinaryStream() = default;
    ~TypedBinaryStream() = default;
};
