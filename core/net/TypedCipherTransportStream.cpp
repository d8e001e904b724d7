#include "net/TypedCipherTransportStream.h"

template class TypedCipherStream<TypedBinaryTransportStream>;

bool TypedCipherTransportStream::takeBuffered(uint8_t* pOut, size_t n)
{
    TypedBinaryTransportStream::takeBuffered(pOut, n);
    if (readCipherEnabled() && n > 0 && !readCipher().process(pOut, n)) {
        LogPrint::log("TypedCipherStream: read: read cipher on but not initialised!");
        return false;
    }
    return true;
}
