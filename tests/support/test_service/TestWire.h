#pragma once

// Big-endian readers and writers for the service protocol's fields, shared by
// the test service and its relay.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testwire {

struct Reader {
    const uint8_t* p;
    size_t n;
    size_t pos = 0;
    bool ok = true;

    Reader(const std::vector<uint8_t>& v) : p(v.data()), n(v.size()) {}
    bool take(size_t k)
    {
        if (!ok || n - pos < k) {
            ok = false;
            return false;
        }
        return true;
    }
    uint64_t be(size_t k)
    {
        if (!take(k))
            return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < k; i++)
            v = (v << 8) | p[pos + i];
        pos += k;
        return v;
    }
    uint8_t u8() { return uint8_t(be(1)); }
    uint16_t u16() { return uint16_t(be(2)); }
    uint32_t u32() { return uint32_t(be(4)); }
    uint64_t u64() { return be(8); }
    // A short read yields zeros of the asked length, so fixed-size uses stay in bounds; callers check ok.
    std::vector<uint8_t> bytes(size_t k)
    {
        if (!take(k))
            return std::vector<uint8_t>(k, 0);
        std::vector<uint8_t> v(p + pos, p + pos + k);
        pos += k;
        return v;
    }
    std::string str()
    {
        uint16_t len = u16();
        if (len > 1024) {
            ok = false;
            return std::string();
        }
        std::vector<uint8_t> b = bytes(len);
        return std::string(b.begin(), b.end());
    }
    std::vector<uint8_t> rest() { return bytes(n - pos); }
};

struct Writer {
    std::vector<uint8_t> v;
    Writer& be(uint64_t x, size_t k)
    {
        for (size_t i = 0; i < k; i++)
            v.push_back(uint8_t(x >> (8 * (k - 1 - i))));
        return *this;
    }
    Writer& u8(uint8_t x) { return be(x, 1); }
    Writer& u16(uint16_t x) { return be(x, 2); }
    Writer& u32(uint32_t x) { return be(x, 4); }
    Writer& u64(uint64_t x) { return be(x, 8); }
    Writer& bytes(const std::vector<uint8_t>& b)
    {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    Writer& bytes(const uint8_t* b, size_t k)
    {
        v.insert(v.end(), b, b + k);
        return *this;
    }
    // A 32-byte key field, zero-padded or cut to length.
    Writer& key(const std::vector<uint8_t>& k)
    {
        std::vector<uint8_t> copy(k);
        copy.resize(32, 0);
        return bytes(copy);
    }
    Writer& str(const std::string& s)
    {
        u16(uint16_t(s.size()));
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
};

inline int64_t nowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace testwire
