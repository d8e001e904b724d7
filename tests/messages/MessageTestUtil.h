#pragma once

// Helpers shared by the message tests: captured log lines, process-wide stores
// scoped to one test, key pairs and the Salsa20 oracle from libsodium, and an
// independent builder of tagged-field records.

#include "messages/MessageStore.h"
#include "messages/TransferItemStore.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/GroupStore.h"

#include <QString>
#include <QtGlobal>

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Collects every log line while it lives.
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> g(mutex());
        lines().clear();
        mPrevious = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(mPrevious); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> g(mutex());
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    bool has(const std::string& line) const
    {
        std::lock_guard<std::mutex> g(mutex());
        return std::find(lines().begin(), lines().end(), line) != lines().end();
    }
    std::string all() const
    {
        std::lock_guard<std::mutex> g(mutex());
        std::string s;
        for (const std::string& l : lines())
            s += l + "\n";
        return s;
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(mutex());
        lines().clear();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> l;
        return l;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        std::lock_guard<std::mutex> g(mutex());
        lines().push_back(msg.toStdString());
    }

    QtMessageHandler mPrevious = nullptr;
};

// Fresh in-memory stores as the process-wide ones for the life of the object.
struct ScopedStores {
    ContactStore contacts;
    DeviceStore devices;
    GroupStore groups;
    MessageStore messages;
    TransferItemStore transferItems;

    ScopedStores() { activate(); }
    ~ScopedStores()
    {
        setContactStore(nullptr);
        setDeviceStore(nullptr);
        setGroupStore(nullptr);
        setMessageStore(nullptr);
        setTransferItemStore(nullptr);
    }
    void activate()
    {
        setContactStore(&contacts);
        setDeviceStore(&devices);
        setGroupStore(&groups);
        setMessageStore(&messages);
        setTransferItemStore(&transferItems);
    }
};

// An X25519 key pair made by libsodium.
struct SodiumKeyPair {
    Bytes secret = Bytes(32);
    Bytes pub = Bytes(32);
    SodiumKeyPair()
    {
        randombytes_buf(secret.data(), secret.size());
        crypto_scalarmult_base(pub.data(), secret.data());
    }
};

inline Bytes sodiumShared(const Bytes& secret, const Bytes& pub)
{
    Bytes out(32);
    if (crypto_scalarmult(out.data(), secret.data(), pub.data()) != 0)
        out.clear();
    return out;
}

inline Bytes sodiumNonce(uint64_t itemId)
{
    Bytes n(8);
    for (int i = 0; i < 8; ++i)
        n[size_t(i)] = uint8_t(itemId >> (56 - 8 * i));
    return n;
}

// Salsa20/20 with an 8-byte nonce: message bodies (cipher type 1).
inline Bytes sodiumSalsa20(const Bytes& key, uint64_t itemId, const Bytes& data)
{
    if (data.empty())
        return {};
    Bytes out(data.size());
    Bytes nonce = sodiumNonce(itemId);
    crypto_stream_salsa20_xor(out.data(), data.data(), data.size(), nonce.data(), key.data());
    return out;
}

// Records built byte by byte, without the stream classes under test.
inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void put32(Bytes& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void put64(Bytes& b, uint64_t v)
{
    for (int i = 7; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void putBytes(Bytes& b, const Bytes& v)
{
    b.insert(b.end(), v.begin(), v.end());
}
// A block behind its 16-bit length.
inline void putBlock(Bytes& b, const Bytes& v)
{
    put16(b, uint32_t(v.size()));
    putBytes(b, v);
}
inline void putString(Bytes& b, const std::string& s)
{
    put16(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
inline Bytes toBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

class Record {
public:
    Record& field(uint8_t tag, const Bytes& value)
    {
        mBytes.push_back(tag);
        put16(mBytes, uint32_t(value.size()));
        putBytes(mBytes, value);
        return *this;
    }
    Record& str(uint8_t tag, const std::string& s) { return field(tag, toBytes(s)); }
    Record& u8(uint8_t tag, uint8_t v) { return field(tag, Bytes{v}); }
    Record& u32(uint8_t tag, uint32_t v)
    {
        Bytes b;
        put32(b, v);
        return field(tag, b);
    }
    Record& u64(uint8_t tag, uint64_t v)
    {
        Bytes b;
        put64(b, v);
        return field(tag, b);
    }
    const Bytes& bytes() const { return mBytes; }

private:
    Bytes mBytes;
};

// The tags of a record in the order they stand; empty on a malformed record.
inline std::vector<int> tagSequence(const Bytes& record)
{
    std::vector<int> tags;
    size_t p = 0;
    while (p + 3 <= record.size()) {
        size_t len = (size_t(record[p + 1]) << 8) | record[p + 2];
        if (p + 3 + len > record.size())
            return {};
        tags.push_back(record[p]);
        p += 3 + len;
    }
    return tags;
}

// The value of the first field with the tag (empty when absent).
inline Bytes fieldValue(const Bytes& record, int tag)
{
    size_t p = 0;
    while (p + 3 <= record.size()) {
        size_t len = (size_t(record[p + 1]) << 8) | record[p + 2];
        if (p + 3 + len > record.size())
            return {};
        if (record[p] == tag)
            return Bytes(record.begin() + long(p + 3), record.begin() + long(p + 3 + len));
        p += 3 + len;
    }
    return {};
}

inline uint64_t be64(const Bytes& b)
{
    uint64_t v = 0;
    for (size_t i = 0; i < b.size() && i < 8; ++i)
        v = (v << 8) | b[i];
    return v;
}
