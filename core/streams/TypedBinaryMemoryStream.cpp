#include "streams/TypedBinaryMemoryStream.h"

#include <cstring>

TypedBinaryMemoryStream::TypedBinaryMemoryStream(std::vector<uint8_t>* data, bool growable)
    : mpData(data), mGrowable(growable)
{
}

TypedBinaryMemoryStream::~TypedBinaryMemoryStream()
{
    mpData = nullptr;
}

void TypedBinaryMemoryStream::attach(std::vector<uint8_t>* data, bool growable)
{
    mpData = data;
    mGrowable = growable;
    setReadPos(0);
    setWritePos(0);
}

void TypedBinaryMemoryStream::rewind()
{
    setReadPos(0);
    setWritePos(0);
}

void TypedBinaryMemoryStream::rewindRead()
{
    setReadPos(0);
}

int64_t TypedBinaryMemoryStream::remaining() const
{
    if (!mpData || mReadPos < 0 || mReadPos > int64_t(mpData->size()))
        return 0;
    return int64_t(mpData->size()) - mReadPos;
}

bool TypedBinaryMemoryStream::canRead(int32_t n)
{
    if (n < 0 || !mpData)
        return false;
    return n <= remaining();
}

bool TypedBinaryMemoryStream::setReadPos(int64_t pos)
{
    mReadPos = pos;
    return true;
}

bool TypedBinaryMemoryStream::setWritePos(int64_t pos)
{
    mWritePos = pos;
    return true;
}

bool TypedBinaryMemoryStream::read(void* buffer, int32_t n)
{
    // A read position set beyond the vector reads nothing (remaining() is 0).
    if (n < 0 || !mpData || n > remaining())
        return false;
    if (n > 0)
        std::memcpy(buffer, mpData->data() + mReadPos, size_t(n));
    mReadPos += n;
    return true;
}

bool TypedBinaryMemoryStream::write(const void* buffer, int32_t n)
{
    if (n < 0 || !mpData || mWritePos < 0)
        return false;
    int64_t end = mWritePos + n;
    if (end > int64_t(mpData->size())) {
        if (!mGrowable)
            return false;
        mpData->resize(size_t(end));
    }
    if (n > 0)
        std::memcpy(mpData->data() + mWritePos, buffer, size_t(n));
    mWritePos = end;
    return true;
}

bool TypedBinaryMemoryStream::isValid()
{
    return mpData != nullptr;
}

void TypedBinaryMemoryStream::close()
{
    mpData = nullptr;
    setReadPos(0);
    setWritePos(0);
}

TaggedFieldStream::TaggedFieldStream() : TypedBinaryMemoryStream(&mOwnData, true)
{
}

TaggedFieldStream::TaggedFieldStream(std::vector<uint8_t>* record) : TypedBinaryMemoryStream(record, true)
{
    mWritePos = int64_t(record->size());
}
