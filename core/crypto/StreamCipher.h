#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "streams/NonCopyable.h"

enum CipherType : int {
    CipherNone = 0,
    CipherSalsa20 = 1, // 8-byte nonce in words 6-7, 64-bit counter in words 8-9
    CipherXSalsa20 = 2, // 24-byte nonce, Salsa20 under the HSalsa20 subkey
    CipherChaCha20 = 3, // 8-byte nonce in words 14-15, 64-bit counter in words 12-13
    CipherChaCha20Ietf = 4 // RFC 8439: 12-byte nonce in words 13-15, counter in word 12
};

// One keystream of the Salsa20 family (20 rounds) XORed into data at a 64-bit
// byte position that can be moved, so that long data can be enciphered in
// pieces and resumed anywhere.
class StreamCipher : public NonCopyable {
public:
    StreamCipher();
    ~StreamCipher();

    // Key setup for the type, then setNonce. False, and the cipher left empty,
    // for an unknown type or a key or nonce of the wrong length.
    [[nodiscard]] bool init(CipherType type, const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce);
    // Places the nonce with block counter 0 at position 0. False, and the cipher
    // left empty, for a nonce of the wrong length or an empty cipher.
    [[nodiscard]] bool setNonce(const std::vector<uint8_t>& nonce);
    // XORs n bytes in place with the keystream from the current position. False,
    // with the buffer untouched, on an empty cipher.
    [[nodiscard]] bool process(void* buffer, size_t n);
    // The same from input to output (which may be the same buffer).
    [[nodiscard]] bool process(const void* input, void* output, size_t n);
    // Moves to an absolute keystream byte position. False on an empty cipher.
    [[nodiscard]] bool seek(uint64_t position);
    // XORs n bytes with keystream taken straight from the block counter, one
    // block per 64 bytes begun; position and the current block are left alone.
    [[nodiscard]] bool xorDirect(const void* input, void* output, size_t n);
    // Zeroes the state and returns to the empty cipher.
    void wipe();
    // Makes other the same keystream at the same position.
    void copyTo(StreamCipher& other) const;

    // How whole blocks are made: one at a time (portable), four at once (SSE2
    // on x86-64, plain vectors elsewhere) or eight at once (AVX2). The best the
    // processor has is chosen when the first block is made.
    enum Path { PathBest = -1, PathPortable = 0, PathLanes4 = 1, PathLanes8 = 2 };
    static Path path();
    // For tests, process-wide: false, and nothing changed, when the processor
    // lacks the path. PathBest returns to the choice of the processor.
    [[nodiscard]] static bool forcePath(Path path);

    CipherType type() const { return mType; }
    bool isInitialised() const { return mType != CipherNone; }
    uint64_t position() const { return mPosition; }

    // 32 bytes, the first 16 not all zero.
    [[nodiscard]] static bool isValidKey(CipherType type, const std::vector<uint8_t>& key);
    // The type's length, the first half not all zero.
    [[nodiscard]] static bool isValidNonce(CipherType type, const std::vector<uint8_t>& nonce);
    // 8, 24, 8 or 12; 0 for an unknown type.
    static size_t nonceLength(CipherType type);
    // Resizes the vector to the type's nonce length and fills it from the random
    // pool when random is set, with zeros otherwise.
    static void makeNonce(CipherType type, std::vector<uint8_t>& nonce, bool random);

private:
    void refill();
    int counterWord() const;
    void setCounter(uint64_t block);

    uint32_t mState[16];
    CipherType mType = CipherNone;
    uint8_t mBlock[64];
    uint8_t mKeyCopy[32]; // XSalsa20 only: every new nonce needs the key again
    uint64_t mPosition = 0;
    uint32_t mNonceWord13 = 0; // RFC 8439: the first nonce word, into which the counter carries
};
