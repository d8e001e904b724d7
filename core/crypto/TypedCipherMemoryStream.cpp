#include "crypto/TypedCipherMemoryStream.h"

template class TypedCipherStream<TypedBinaryMemoryStream>;

TypedCipherMemoryStream::TypedCipherMemoryStream(std::vector<uint8_t>* data, bool growable)
    : TypedCipherStream<TypedBinaryMemoryStream>(data, growable)
{
}
