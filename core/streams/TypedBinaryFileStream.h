#pragma once

#include <fstream>

#include "streams/NonCopyable.h"
#include "streams/TypedBinaryStream.h"

// A typed stream over a file, with a writing side and a reading side that are
// opened and positioned independently. Paths are UTF-8.
//
// Reads and writes report what the file did: a short read or a failed write
// answers false.
class TypedBinaryFileStream : public TypedBinaryStream, public NonCopyable {
public:
    TypedBinaryFileStream() = default;
    ~TypedBinaryFileStream();

    bool openRead(const std::string& path);
    // With truncate the file is created or emptied; without it an existing file
    // is opened for update in place and is not created.
    bool openWrite(const std::string& path, bool truncate);
    void close();

    bool canRead(int32_t n) override;
    bool setReadPos(int64_t pos) override;
    bool setWritePos(int64_t pos) override;
    bool read(void* buffer, int32_t n) override;
    bool write(const void* buffer, int32_t n) override;

    bool isReadOpen() const { return mIn.is_open(); }
    bool isWriteOpen() const { return mOut.is_open(); }
    // Number of bytes the last read delivered.
    int64_t lastReadCount() const { return mLastReadCount; }
    bool flush();

private:
    std::ofstream mOut;
    std::ifstream mIn;
    int64_t mLastReadCount = 0;
};
