#include "net/TypedCipherTransportStream.h"

#include <algorithm>

template class TypedCipherStream<TypedBinaryTransportStream>;

bool TypedCipherTransportStream::takeBuffered(uint8_t* pOut, size_t n)
{
    // Deciphered on the way out of the buffer: one pass over the bytes.
    // Not through readCipher(): that would stop the read-ahead at every take.
    const size_t taken = std::min(n, bufferedLocked());
    bool ok = true;
    uint8_t* out = pOut;
    takeLockedVia(taken, [&](const uint8_t* p, size_t k) {
        ok = decipherCopy(p, out, k) && ok;
        out += k;
    });
    countTaken(n);
    return decipherTaken(out, n - taken) && ok;
}

bool TypedCipherTransportStream::copyTaken(const uint8_t* pTaken, uint8_t* pOut, size_t n)
{
    return decipherCopy(pTaken, pOut, n);
}

bool TypedCipherTransportStream::writeParts(const uint8_t* head, size_t headCount, const uint8_t* body,
                                            size_t bodyCount)
{
    // encipherCopy copies plainly while the write cipher is off.
    return writeFilled(headCount + bodyCount, [&](uint8_t* out) {
        return encipherCopy(head, out, headCount) && encipherCopy(body, out + headCount, bodyCount);
    });
}

bool TypedCipherTransportStream::writeTaking(std::vector<uint8_t>& bytes, size_t count)
{
    // The vector is handed over: enciphered where it lies, as an in-place write is.
    if (count > bytes.size())
        return false;
    if (writeCipherEnabled() && count > 0 && !encipherCopy(bytes.data(), bytes.data(), count))
        return false;
    return TypedBinaryTransportStream::writeTaking(bytes, count);
}
