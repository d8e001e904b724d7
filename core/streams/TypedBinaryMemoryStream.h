#pragma once

#include "streams/NonCopyable.h"
#include "streams/TypedBinaryStream.h"

// A typed stream over a caller-owned byte vector, with independent read and
// write positions.
class TypedBinaryMemoryStream : public TypedBinaryStream, public NonCopyable {
public:
    TypedBinaryMemoryStream() = default;
    TypedBinaryMemoryStream(std::vector<uint8_t>* data, bool growable);
    virtual ~TypedBinaryMemoryStream();

    void attach(std::vector<uint8_t>* data, bool growable);
    void rewind();
    void rewindRead();

    bool canRead(int32_t n) override;
    bool setReadPos(int64_t pos) override;
    bool setWritePos(int64_t pos) override;
    bool read(void* buffer, int32_t n) override;
    bool write(const void* buffer, int32_t n) override;
    virtual bool isValid();
    virtual void close();

    int64_t readPos() const { return mReadPos; }
    int64_t writePos() const { return mWritePos; }
    std::vector<uint8_t>* data() const { return mpData; }
    // Bytes from the read position to the end of the vector (0 past the end).
    int64_t remaining() const;

protected:
    std::vector<uint8_t>* mpData = nullptr;
    bool mGrowable = false;
    int64_t mReadPos = 0;
    int64_t mWritePos = 0;
};

// A memory stream that owns the vector holding a tagged-field record.
class TaggedFieldStream : public TypedBinaryMemoryStream {
public:
    TaggedFieldStream();
    // Works on the caller's record: reads from its start, appends at its end.
    explicit TaggedFieldStream(std::vector<uint8_t>* record);

    std::vector<uint8_t>& ownData() { return mOwnData; }

private:
    std::vector<uint8_t> mOwnData;
};
