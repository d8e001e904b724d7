#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "log/LogPrint.h"

// Adds encryption to a typed stream without changing how records are read and
// written: bytes read are deciphered after the base stream delivered them, bytes
// written are enciphered before they go to it, each direction with its own
// cipher that the owner initialises and switches on.
//
// While a cipher is on, every byte of its direction passes through it once and
// in order; positioning the stream (setReadPos / setWritePos, and so rewinding a
// memory stream) seeks the cipher along.
//
// A cipher that is switched on but was never initialised fails the operation
// rather than letting plain bytes through.
template <class T>
class TypedCipherStream : public T {
public:
    static constexpr int32_t kScratchSize = 256;

    template <class... Args>
    explicit TypedCipherStream(Args&&... args)
        : T(std::forward<Args>(args)...)
    {
    }
    ~TypedCipherStream() { Crypto::secureWipe(mScratch, sizeof(mScratch)); }

    StreamCipher& readCipher() { return mReadCipher; }
    StreamCipher& writeCipher() { return mWriteCipher; }
    bool readCipherEnabled() const { return mReadCipherEnabled; }
    bool writeCipherEnabled() const { return mWriteCipherEnabled; }
    void setReadCipherEnabled(bool on) { mReadCipherEnabled = on; }
    void setWriteCipherEnabled(bool on) { mWriteCipherEnabled = on; }
    // When set, written data is enciphered in the caller's own buffer.
    bool inPlace() const { return mInPlace; }
    void setInPlace(bool on) { mInPlace = on; }

    bool read(void* buffer, int32_t n) override
    {
        if (!T::read(buffer, n))
            return false;
        if (mReadCipherEnabled && n > 0 && !mReadCipher.process(buffer, size_t(n))) {
            LogPrint::log("TypedCipherStream: read: read cipher on but not initialised!");
            return false;
        }
        return true;
    }

    bool write(const void* buffer, int32_t n) override
    {
        if (!mWriteCipherEnabled || n <= 0)
            return T::write(buffer, n);
        if (!mWriteCipher.isInitialised()) {
            LogPrint::log("TypedCipherStream: write: write cipher on but not initialised!");
            return false;
        }
        if (mInPlace) {
            if (!mWriteCipher.process(const_cast<void*>(buffer), size_t(n)))
                return false;
            return T::write(buffer, n);
        }
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        while (n > 0) {
            const int32_t chunk = std::min(n, kScratchSize);
            std::copy(p, p + chunk, mScratch);
            if (!mWriteCipher.process(mScratch, size_t(chunk)) || !T::write(mScratch, chunk))
                return false;
            p += chunk;
            n -= chunk;
        }
        return true;
    }

    bool setReadPos(int64_t pos) override
    {
        if (!T::setReadPos(pos))
            return false;
        return !mReadCipherEnabled || (pos >= 0 && mReadCipher.seek(uint64_t(pos)));
    }

    bool setWritePos(int64_t pos) override
    {
        if (!T::setWritePos(pos))
            return false;
        return !mWriteCipherEnabled || (pos >= 0 && mWriteCipher.seek(uint64_t(pos)));
    }

private:
    StreamCipher mReadCipher;
    StreamCipher mWriteCipher;
    bool mReadCipherEnabled = false;
    bool mWriteCipherEnabled = false;
    bool mInPlace = false;
    uint8_t mScratch[kScratchSize] = {};
};
