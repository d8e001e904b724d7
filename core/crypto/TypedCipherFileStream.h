#pragma once

#include "crypto/TypedCipherStream.h"
#include "streams/TypedBinaryFileStream.h"

// Files enciphered while they are read for sending and deciphered while they are
// written on receipt. Positioning either side seeks its cipher, so a transfer can
// resume in the middle of a file.
class TypedCipherFileStream : public TypedCipherStream<TypedBinaryFileStream> {
public:
    TypedCipherFileStream() = default;
};

extern template class TypedCipherStream<TypedBinaryFileStream>;
