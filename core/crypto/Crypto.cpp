#include "crypto/Crypto.h"

#include <algorithm>
#include <cstring>

#include "crypto/RandomPool.h"
#include "crypto/StreamCipher.h"
#include "log/LogPrint.h"
#include "util/StringUtils.h"

namespace Crypto {

namespace {
const uint8_t kBasePoint[32] = {9};

// OR of all bytes, without an early exit.
uint8_t orBytes(const uint8_t* p, size_t n)
{
    uint8_t acc = 0;
    for (size_t i = 0; i < n; ++i)
        acc |= p[i];
    return acc;
}

bool isKeySized(const std::vector<uint8_t>& key)
{
    return key.size() == kKeySize;
}
} // namespace

void secureWipe(void* data, size_t n)
{
    if (data && n > 0)
        explicit_bzero(data, n);
}

void newKey(std::vector<uint8_t>& key)
{
    secureWipe(key.data(), key.size());
    key.assign(kKeySize, 0);
}

void randomizeKey(std::vector<uint8_t>& key)
{
    if (!isKeySized(key))
        newKey(key);
    RandomPool::randomBytes(key.data(), kKeySize);
}

void derivePublicKey(const std::vector<uint8_t>& privateKey, std::vector<uint8_t>& publicKey)
{
    if (!isKeySized(privateKey)) {
        LogPrint::log("Crypto: derivePublicKey: private key of %d bytes!", int(privateKey.size()));
        newKey(publicKey);
        return;
    }
    uint8_t out[32];
    x25519(out, privateKey.data(), kBasePoint);
    copyKey(publicKey, out);
    secureWipe(out, sizeof(out));
}

bool deriveSharedKey(const std::vector<uint8_t>& privateKey, const std::vector<uint8_t>& peerPublicKey,
                     std::vector<uint8_t>& sharedKey)
{
    if (isZeroKey(peerPublicKey) || isZeroKey(privateKey))
        return false;
    uint8_t out[32];
    x25519(out, privateKey.data(), peerPublicKey.data());
    // A peer key of small order makes the result zero whatever our private key is;
    // such a "shared" key would be known to everyone.
    bool ok = orBytes(out, sizeof(out)) != 0;
    if (ok)
        copyKey(sharedKey, out);
    else
        LogPrint::log("Crypto: deriveSharedKey: peer key of small order rejected!");
    secureWipe(out, sizeof(out));
    return ok;
}

void wipeKey(std::vector<uint8_t>& key)
{
    newKey(key);
}

bool isZeroKey(const std::vector<uint8_t>& key)
{
    if (!isKeySized(key))
        return true;
    return orBytes(key.data(), kKeySize) == 0;
}

bool keysEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (!isKeySized(a) || !isKeySized(b))
        return false;
    uint8_t diff = 0;
    for (size_t i = 0; i < kKeySize; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

void copyKey(std::vector<uint8_t>& key, const uint8_t* bytes)
{
    if (!isKeySized(key))
        newKey(key);
    std::memmove(key.data(), bytes, kKeySize);
}

void keyToHex(const std::vector<uint8_t>& key, std::string& text)
{
    text = bytesToHex(key.data(), std::min(key.size(), kKeySize));
}

void zero64(uint8_t block[64])
{
    std::memset(block, 0, 64);
}

void whirlpoolDigest(uint8_t digest[64], const void* data, size_t length)
{
    whirlpool(data, length, digest);
}

bool computeMac(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce, const void* data, uint64_t length,
                std::vector<uint8_t>& tag)
{
    tag.assign(kTagSize, 0);
    if (key.size() != kKeySize || nonce.size() != kMacNonceSize) {
        LogPrint::log("Crypto: computeMac: key of %d or nonce of %d bytes!", int(key.size()), int(nonce.size()));
        return false;
    }
    uint8_t oneTimeKey[32] = {};
    StreamCipher cipher;
    bool ok = cipher.init(CipherChaCha20Ietf, key, nonce) && cipher.process(oneTimeKey, sizeof(oneTimeKey));
    if (ok)
        poly1305(tag.data(), data, length, oneTimeKey);
    secureWipe(oneTimeKey, sizeof(oneTimeKey));
    cipher.wipe();
    return ok;
}

bool constantTimeEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size())
        return false;
    uint8_t diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace Crypto
