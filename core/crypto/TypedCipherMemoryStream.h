#pragma once

#include "crypto/TypedCipherStream.h"
#include "streams/TypedBinaryMemoryStream.h"

// Message bodies and the outgoing packet builder: a memory stream whose reads
// and writes pass through the ciphers. attach, rewind, rewindRead and close move
// the positions through the cipher-aware setters, so they rewind the ciphers too.
class TypedCipherMemoryStream : public TypedCipherStream<TypedBinaryMemoryStream> {
public:
    TypedCipherMemoryStream() = default;
    TypedCipherMemoryStream(std::vector<uint8_t>* data, bool growable);
};

extern template class TypedCipherStream<TypedBinaryMemoryStream>;
