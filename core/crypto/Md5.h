#pragma once

#include <cstddef>
#include <cstdint>

// The MD5 digest of RFC 1321. Used only where a stable, non-secret fingerprint
// of a text is wanted (contact colours), never for security.
class Md5 {
public:
    static constexpr size_t kDigestSize = 16;

    Md5() { init(); }
    void init();
    void update(const void* data, size_t length);
    // Writes the 16-byte digest; the context must be initialised again before reuse.
    void final(uint8_t digest[16]);

    static void digest(const void* data, size_t length, uint8_t out[16]);

private:
    void transform(const uint8_t block[64]);

    uint64_t mCount = 0; // bytes added so far
    uint32_t mState[4];
    uint8_t mBuffer[64];
};
