#include "net/TypedCipherTransportStream.h"

template class TypedCipherStream<TypedBinaryTransportStream>;
