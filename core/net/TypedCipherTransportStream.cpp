#include "net/TypedCipherTransportStream.h"

template class TypedCipherStream<TypedBinaryTransportStream>;

bool TypedCipherTransportStream::takeBuffered(uint8_t* pOut, size_t n)
{
    TypedBinaryTransportStream::takeBuffered(pOut, n);
    // Not through readCipher(): that would stop the read-ahead at every take.
    return decipherTaken(pOut, n);
}
