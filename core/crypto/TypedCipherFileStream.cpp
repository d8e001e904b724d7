#include "crypto/TypedCipherFileStream.h"

template class TypedCipherStream<TypedBinaryFileStream>;
