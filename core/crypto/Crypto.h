#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The program's own cryptography on keys, digests and tags. Every key is 32
// bytes; private, public and shared keys have the same form, and a key of all
// zeros stands for "no key".
namespace Crypto {

constexpr size_t kKeySize = 32;
constexpr size_t kTagSize = 16;
constexpr size_t kMacNonceSize = 12;
constexpr size_t kWhirlpoolSize = 64;

// Resizes the vector to 32 zero bytes.
void newKey(std::vector<uint8_t>& key);
// Fills the key with 32 bytes from the random pool.
void randomizeKey(std::vector<uint8_t>& key);
// public = X25519(private, 9). A private key that is not 32 bytes gives the zero key.
void derivePublicKey(const std::vector<uint8_t>& privateKey, std::vector<uint8_t>& publicKey);
// shared = X25519(private, peer public), used as it comes. False, with the output
// left as it was, when the peer key or the own key is missing (all zero or not 32
// bytes), and when the peer key is of low order so that the result would be the
// zero key.
[[nodiscard]] bool deriveSharedKey(const std::vector<uint8_t>& privateKey, const std::vector<uint8_t>& peerPublicKey,
                                   std::vector<uint8_t>& sharedKey);
// Overwrites the key with zeros and leaves a 32-byte zero key.
void wipeKey(std::vector<uint8_t>& key);
// True for the zero key, and for a vector that is not a 32-byte key at all.
[[nodiscard]] bool isZeroKey(const std::vector<uint8_t>& key);
[[nodiscard]] bool keysEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// Makes the key 32 bytes long and copies 32 bytes into it.
void copyKey(std::vector<uint8_t>& key, const uint8_t* bytes);
// 64 lower-case hexadecimal digits, first byte first.
void keyToHex(const std::vector<uint8_t>& key, std::string& text);

// X25519 of RFC 7748: the scalar is clamped on a copy; the top bit of u is ignored.
// Runs in constant time.
void x25519(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]);
// The same without the processor-specific field arithmetic (for tests that
// hold the two against each other).
void x25519Portable(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]);

void whirlpool(const void* data, size_t length, uint8_t digest[64]);
void whirlpoolDigest(uint8_t digest[64], const void* data, size_t length);
void zero64(uint8_t block[64]);

// The 16-byte tag of the transfer authentication: Poly1305 over the data alone,
// with the one-time key taken from the first 32 bytes of the RFC 8439 ChaCha20
// keystream (block 0) under the key and the 12-byte nonce. False, with a zero tag,
// when the key is not 32 bytes or the nonce not 12.
[[nodiscard]] bool computeMac(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce, const void* data,
                              uint64_t length, std::vector<uint8_t>& tag);
// Same length and same bytes; the time does not depend on where they differ.
[[nodiscard]] bool constantTimeEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// The Poly1305 authenticator of RFC 8439 with a 32-byte one-time key (r, s).
void poly1305(uint8_t tag[16], const void* data, uint64_t length, const uint8_t key[32]);

// Overwrites memory in a way the compiler may not drop.
void secureWipe(void* data, size_t n);

} // namespace Crypto
