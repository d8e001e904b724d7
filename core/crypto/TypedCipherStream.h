#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "crypto/Crypto.h"
#include "crypto/KeystreamAhead.h"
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
//
// With read-ahead or write-ahead set, that direction's keystream is computed
// ahead on a thread of its own from the cipher's state at its first use;
// taking the cipher object (readCipher / writeCipher) or positioning stops it
// and leaves the cipher where the stream is.
template <class T>
class TypedCipherStream : public T {
public:
    static constexpr int32_t kScratchSize = 256;

    template <class... Args>
    explicit TypedCipherStream(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }
    ~TypedCipherStream() { Crypto::secureWipe(mScratch, sizeof(mScratch)); }

    StreamCipher& readCipher()
    {
        syncAhead(mReadAhead, mReadCipher);
        return mReadCipher;
    }
    StreamCipher& writeCipher()
    {
        syncAhead(mWriteAhead, mWriteCipher);
        return mWriteCipher;
    }
    void setReadAhead(bool on)
    {
        if (!on)
            syncAhead(mReadAhead, mReadCipher);
        mReadAheadOn = on;
    }
    void setWriteAhead(bool on)
    {
        if (!on)
            syncAhead(mWriteAhead, mWriteCipher);
        mWriteAheadOn = on;
    }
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
        return n <= 0 || decipherTaken(buffer, size_t(n));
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
            void* p = const_cast<void*>(buffer);
            if (!processWith(mWriteAheadOn, mWriteAhead, mWriteCipher, p, p, size_t(n)))
                return false;
            return T::write(buffer, n);
        }
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        while (n > 0) {
            const int32_t chunk = std::min(n, kScratchSize);
            std::copy(p, p + chunk, mScratch);
            if (!processWith(mWriteAheadOn, mWriteAhead, mWriteCipher, mScratch, mScratch, size_t(chunk)) ||
                !T::write(mScratch, chunk))
                return false;
            p += chunk;
            n -= chunk;
        }
        return true;
    }

    // Deciphers bytes the base stream handed out other than through read (a
    // take straight from its buffer), through the read-ahead when it is on.
    bool decipherTaken(void* buffer, size_t n)
    {
        if (!mReadCipherEnabled || n == 0)
            return true;
        if (!processWith(mReadAheadOn, mReadAhead, mReadCipher, buffer, buffer, n)) {
            LogPrint::log("TypedCipherStream: read: read cipher on but not initialised!");
            return false;
        }
        return true;
    }

    // Copies n bytes the base stream handed out, deciphered when the read
    // cipher is on, in one pass.
    bool decipherCopy(const void* input, void* output, size_t n)
    {
        if (!mReadCipherEnabled || n == 0) {
            if (n > 0)
                std::memcpy(output, input, n);
            return true;
        }
        const bool ok = processWith(mReadAheadOn, mReadAhead, mReadCipher, input, output, n);
        if (!ok) {
            // As an in-place decipher would leave them: the bytes as received.
            std::memmove(output, input, n);
            LogPrint::log("TypedCipherStream: read: read cipher on but not initialised!");
        }
        return ok;
    }

    // Copies n bytes on their way to the base stream, enciphered when the
    // write cipher is on, in one pass.
    bool encipherCopy(const void* input, void* output, size_t n)
    {
        if (!mWriteCipherEnabled || n == 0) {
            if (n > 0)
                std::memcpy(output, input, n);
            return true;
        }
        if (!mWriteCipher.isInitialised()) {
            LogPrint::log("TypedCipherStream: write: write cipher on but not initialised!");
            return false;
        }
        return processWith(mWriteAheadOn, mWriteAhead, mWriteCipher, input, output, n);
    }

    bool setReadPos(int64_t pos) override
    {
        if (!T::setReadPos(pos))
            return false;
        syncAhead(mReadAhead, mReadCipher);
        return !mReadCipherEnabled || (pos >= 0 && mReadCipher.seek(uint64_t(pos)));
    }

    bool setWritePos(int64_t pos) override
    {
        if (!T::setWritePos(pos))
            return false;
        syncAhead(mWriteAhead, mWriteCipher);
        return !mWriteCipherEnabled || (pos >= 0 && mWriteCipher.seek(uint64_t(pos)));
    }

private:
    // input may be output.
    static bool processWith(bool aheadOn, KeystreamAhead& ahead, StreamCipher& cipher, const void* input,
                            void* output, size_t n)
    {
        if (!aheadOn)
            return cipher.process(input, output, n);
        if (!ahead.running() && !ahead.start(cipher))
            return false;
        return ahead.process(input, output, n);
    }

    // The cipher takes over from where the keystream made ahead was used up to.
    static void syncAhead(KeystreamAhead& ahead, StreamCipher& cipher)
    {
        if (!ahead.running())
            return;
        const uint64_t pos = ahead.position();
        ahead.stop();
        if (!cipher.seek(pos))
            cipher.wipe();
    }

    StreamCipher mReadCipher;
    StreamCipher mWriteCipher;
    bool mReadCipherEnabled = false;
    bool mWriteCipherEnabled = false;
    bool mInPlace = false;
    bool mReadAheadOn = false;
    bool mWriteAheadOn = false;
    KeystreamAhead mReadAhead;
    KeystreamAhead mWriteAhead;
    uint8_t mScratch[kScratchSize] = {};
};
