#include "streams/TypedBinaryFileStream.h"

#include <boost/filesystem/path.hpp>

namespace {
// Paths are UTF-8 byte strings; on Linux the file system takes them as they are.
std::string nativePath(const std::string& path)
{
    return boost::filesystem::path(path).string();
}
} // namespace

TypedBinaryFileStream::~TypedBinaryFileStream()
{
    close();
}

bool TypedBinaryFileStream::openRead(const std::string& path)
{
    if (mIn.is_open())
        mIn.close();
    mIn.clear();
    mIn.open(nativePath(path), std::ios::in | std::ios::binary);
    return mIn.is_open();
}

bool TypedBinaryFileStream::openWrite(const std::string& path, bool truncate)
{
    if (mOut.is_open())
        mOut.close();
    mOut.clear();
    if (truncate)
        mOut.open(nativePath(path), std::ios::out | std::ios::trunc | std::ios::binary);
    else
        mOut.open(nativePath(path), std::ios::in | std::ios::out | std::ios::binary);
    return mOut.is_open();
}

void TypedBinaryFileStream::close()
{
    if (mOut.is_open())
        mOut.close();
    if (mIn.is_open())
        mIn.close();
}

bool TypedBinaryFileStream::canRead(int32_t)
{
    // End of file is found by the caller from the file's size and what it moved.
    return true;
}

bool TypedBinaryFileStream::setReadPos(int64_t pos)
{
    mIn.clear();
    mIn.seekg(pos, std::ios::beg);
    return int64_t(mIn.tellg()) == pos;
}

bool TypedBinaryFileStream::setWritePos(int64_t pos)
{
    mOut.clear();
    mOut.seekp(pos, std::ios::beg);
    return int64_t(mOut.tellp()) == pos;
}

bool TypedBinaryFileStream::read(void* buffer, int32_t n)
{
    mLastReadCount = 0;
    if (n < 0 || !mIn.is_open())
        return false;
    mIn.read(static_cast<char*>(buffer), n);
    mLastReadCount = mIn.gcount();
    return mLastReadCount == n;
}

bool TypedBinaryFileStream::write(const void* buffer, int32_t n)
{
    if (n < 0 || !mOut.is_open())
        return false;
    mOut.write(static_cast<const char*>(buffer), n);
    return bool(mOut);
}

bool TypedBinaryFileStream::flush()
{
    if (!mOut.is_open())
        return false;
    mOut.flush();
    return bool(mOut);
}
