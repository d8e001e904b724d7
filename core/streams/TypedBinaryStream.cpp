#include "streams/TypedBinaryStream.h"

#include <algorithm>
#include <cstring>

uint8_t TypedBinaryStream::readUInt8()
{
    uint8_t b = 0;
    if (!canRead(1) || !read(&b, 1))
        return 0;
    return b;
}

uint16_t TypedBinaryStream::readUInt16BE()
{
    uint8_t b[2];
    if (!canRead(2) || !read(b, 2))
        return 0;
    return uint16_t((b[0] << 8) | b[1]);
}

uint32_t TypedBinaryStream::readUInt32BE()
{
    uint8_t b[4];
    if (!canRead(4) || !read(b, 4))
        return 0;
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

uint64_t TypedBinaryStream::readUInt64BE()
{
    uint64_t v = 0;
    if (!canRead(8) || !read(&v, 8))
        return 0;
    return byteSwap64(v);
}

bool TypedBinaryStream::readBytes(void* buffer, int32_t n)
{
    if (n < 0 || !canRead(n))
        return false;
    return read(buffer, n);
}

void TypedBinaryStream::skip(int32_t n)
{
    uint8_t scratch[64];
    while (n > 0) {
        int32_t chunk = std::min<int32_t>(n, sizeof(scratch));
        // A stream that cannot give the bytes now will not give them on the
        // next turn either.
        if (!read(scratch, chunk))
            return;
        n -= chunk;
    }
}

std::string TypedBinaryStream::readString(int32_t maxLength)
{
    if (!canRead(2))
        return std::string();
    int32_t length = int16_t(readUInt16BE());
    if (length == 0)
        return std::string();
    if (length < 0)
        throw kStringNegative;
    if (length > maxLength)
        throw kStringOverflow;
    if (!canRead(length))
        throw kStringTruncated;
    std::string s(size_t(length), '\0');
    if (!read(&s[0], length))
        throw kStringTruncated;
    return s;
}

bool TypedBinaryStream::writeUInt8(uint8_t v)
{
    return write(&v, 1);
}

bool TypedBinaryStream::writeUInt16BE(uint16_t v)
{
    uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    return write(b, 2);
}

bool TypedBinaryStream::writeUInt32BE(uint32_t v)
{
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return write(b, 4);
}

bool TypedBinaryStream::writeUInt64BE(uint64_t v)
{
    uint64_t be = byteSwap64(v);
    return write(&be, 8);
}

bool TypedBinaryStream::writeBytes(const void* buffer, int32_t n)
{
    return write(buffer, n);
}

bool TypedBinaryStream::writeString(const std::string& s)
{
    // The reader takes the length as signed; anything longer would be written
    // but never read back.
    if (s.size() > kMaxStringLength)
        throw kStringOverflow;
    writeUInt16BE(uint16_t(s.size()));
    return write(s.data(), int32_t(s.size()));
}

bool TypedBinaryStream::writeFieldUInt8(uint8_t tag, uint8_t value)
{
    writeUInt8(tag);
    writeUInt16BE(1);
    return writeUInt8(value);
}

bool TypedBinaryStream::writeFieldUInt32(uint8_t tag, uint32_t value)
{
    writeUInt8(tag);
    writeUInt16BE(4);
    return writeUInt32BE(value);
}

bool TypedBinaryStream::writeFieldUInt64(uint8_t tag, uint64_t value)
{
    writeUInt8(tag);
    writeUInt16BE(8);
    return writeUInt64BE(value);
}

bool TypedBinaryStream::writeFieldString(uint8_t tag, const std::string& value)
{
    return writeFieldBytes(tag, value.data(), value.size());
}

bool TypedBinaryStream::writeFieldBytes(uint8_t tag, const void* data, size_t n)
{
    // A longer value would need a length the field cannot hold.
    if (n > kMaxFieldLength)
        return false;
    writeUInt8(tag);
    writeUInt16BE(uint16_t(n));
    if (n == 0)
        return true;
    return write(data, int32_t(n));
}

bool TypedBinaryStream::writeFieldBytes(uint8_t tag, const std::vector<uint8_t>& data)
{
    return writeFieldBytes(tag, data.data(), data.size());
}

uint16_t TypedBinaryStream::findField(uint8_t tag)
{
    setReadPos(0);
    while (canRead(3)) {
        uint8_t t = readUInt8();
        uint16_t length = readUInt16BE();
        if (t == tag)
            return length;
        // A field longer than the record ends the record: its bytes are its
        // own, not further fields.
        if (!canRead(length))
            return 0;
        skip(length);
    }
    return 0;
}

bool TypedBinaryStream::hasField(uint8_t tag)
{
    return findField(tag) != 0;
}

uint8_t TypedBinaryStream::readFieldUInt8(uint8_t tag)
{
    if (findField(tag) != 1)
        return 0;
    return readUInt8();
}

uint32_t TypedBinaryStream::readFieldUInt32(uint8_t tag)
{
    if (findField(tag) != 4)
        return 0;
    return readUInt32BE();
}

uint64_t TypedBinaryStream::readFieldUInt64(uint8_t tag)
{
    if (findField(tag) != 8)
        return 0;
    return readUInt64BE();
}

std::string TypedBinaryStream::readFieldString(uint8_t tag)
{
    uint16_t length = findField(tag);
    if (length == 0 || !canRead(length))
        return std::string();
    std::string s(length, '\0');
    if (!read(&s[0], length))
        return std::string();
    return s;
}

uint16_t TypedBinaryStream::readFieldBytes(uint8_t tag, std::vector<uint8_t>& out)
{
    uint16_t length = findField(tag);
    if (length == 0 || !canRead(length)) {
        out.clear();
        return 0;
    }
    out.resize(length);
    if (!read(out.data(), length)) {
        out.clear();
        return 0;
    }
    return length;
}

uint16_t TypedBinaryStream::readFieldBytes(uint8_t tag, void* buffer, size_t size)
{
    uint16_t length = findField(tag);
    if (length == 0 || !canRead(length))
        return 0;
    size_t n = std::min<size_t>(size, length);
    if (n > 0 && !read(buffer, int32_t(n)))
        return 0;
    return length;
}

bool TypedBinaryStream::validateFields()
{
    setReadPos(0);
    while (canRead(3)) {
        readUInt8();
        uint16_t length = readUInt16BE();
        if (!canRead(length)) {
            setReadPos(0);
            return false;
        }
        skip(length);
    }
    setReadPos(0);
    return true;
}
