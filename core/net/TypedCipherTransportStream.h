#pragma once

#include "crypto/TypedCipherStream.h"
#include "net/TypedBinaryTransportStream.h"

// The service connection and the transfer connections: bytes taken from the
// transport are deciphered, bytes sent are enciphered. Owners switch
// setInPlace(true) on right after construction.
class TypedCipherTransportStream : public TypedCipherStream<TypedBinaryTransportStream> {
public:
    TypedCipherTransportStream() = default;

    bool takeBuffered(uint8_t* pOut, size_t n) override;
    bool copyTaken(const uint8_t* pTaken, uint8_t* pOut, size_t n) override;
    bool writeParts(const uint8_t* head, size_t headCount, const uint8_t* body, size_t bodyCount) override;
    bool writeTaking(std::vector<uint8_t>& bytes, size_t count) override;
};

extern template class TypedCipherStream<TypedBinaryTransportStream>;
