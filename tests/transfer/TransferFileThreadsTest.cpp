#include <gtest/gtest.h>

#include "TempDir.h"
#include "streams/TypedBinaryFileStream.h"
#include "streams/TypedBinaryMemoryStream.h"
#include "transfer/TransferReadAhead.h"
#include "transfer/TransferWriteBehind.h"

#include <fstream>
#include <random>

namespace {

std::vector<uint8_t> pattern(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fails every write from the given one on.
class FailingStream : public TypedBinaryMemoryStream {
public:
    explicit FailingStream(std::vector<uint8_t>* data) : TypedBinaryMemoryStream(data, true) {}
    bool write(const void* buffer, int32_t n) override
    {
        if (++writes >= failFrom)
            return false;
        return TypedBinaryMemoryStream::write(buffer, n);
    }
    int writes = 0;
    int failFrom = 1 << 30;
};

} // namespace

// A range from the middle of a file, taken in pieces of many sizes across the
// block boundaries, is the file's bytes.
TEST(TransferReadAhead, DeliversTheRangeInAnyPieces)
{
    TempDir dir;
    const std::string path = dir.path() + "/source.bin";
    const size_t size = 5 * TransferReadAhead::kBlockSize + 1234;
    const std::vector<uint8_t> bytes = pattern(size, 7);
    writeFile(path, bytes);
    TypedBinaryFileStream file;
    ASSERT_TRUE(file.openRead(path));
    const size_t offset = 4321;
    ASSERT_TRUE(file.setReadPos(int64_t(offset)));
    TransferReadAhead reader;
    reader.start(&file, size - offset);
    std::mt19937 rng(3);
    std::vector<uint8_t> got;
    while (got.size() < size - offset) {
        size_t n = std::min<size_t>(size - offset - got.size(), 1 + rng() % 70000);
        std::vector<uint8_t> piece(n);
        ASSERT_TRUE(reader.read(piece.data(), n));
        got.insert(got.end(), piece.begin(), piece.end());
    }
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + long(offset)));
    uint8_t extra;
    EXPECT_FALSE(reader.read(&extra, 1)) << "past the range";
    reader.stop();
}

// The bytes looked at where they lie (the sender's way) and the bytes copied
// out mixed: every piece inside a block is shown in place, a piece that
// crosses into the next block is not, and the range comes out whole.
TEST(TransferReadAhead, PeekShowsPiecesInsideABlockInPlace)
{
    TempDir dir;
    const std::string path = dir.path() + "/source.bin";
    const size_t size = 3 * TransferReadAhead::kBlockSize + 777;
    const std::vector<uint8_t> bytes = pattern(size, 11);
    writeFile(path, bytes);
    TypedBinaryFileStream file;
    ASSERT_TRUE(file.openRead(path));
    TransferReadAhead reader;
    reader.start(&file, size);
    std::mt19937 rng(5);
    std::vector<uint8_t> got;
    size_t peeked = 0;
    while (got.size() < size) {
        const size_t n = std::min<size_t>(size - got.size(), 1 + rng() % 9000);
        const size_t inBlock = TransferReadAhead::kBlockSize - got.size() % TransferReadAhead::kBlockSize;
        if (rng() % 3 != 0) {
            const uint8_t* p = reader.peek(n);
            if (n <= inBlock) {
                ASSERT_NE(p, nullptr) << "at " << got.size();
                got.insert(got.end(), p, p + n);
                reader.consume(n);
                ++peeked;
                continue;
            }
            ASSERT_EQ(p, nullptr) << "crosses a block at " << got.size();
        }
        std::vector<uint8_t> piece(n);
        ASSERT_TRUE(reader.read(piece.data(), n));
        got.insert(got.end(), piece.begin(), piece.end());
    }
    EXPECT_GT(peeked, 100u);
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(reader.peek(1), nullptr) << "past the range";
    reader.stop();

    // A file shorter than the range: nothing to show beyond its end.
    TypedBinaryFileStream shortFile;
    ASSERT_TRUE(shortFile.openRead(path));
    TransferReadAhead shortReader;
    shortReader.start(&shortFile, size + TransferReadAhead::kBlockSize);
    std::vector<uint8_t> all(size - 777);
    ASSERT_TRUE(shortReader.read(all.data(), all.size()));
    EXPECT_EQ(shortReader.peek(1000), nullptr);
}

// A file shorter than the range: what is there arrives, then the read fails
// instead of waiting; stopping early (the connection ended) does not hang.
TEST(TransferReadAhead, ShortFileFailsAndStopEndsEarly)
{
    TempDir dir;
    const std::string path = dir.path() + "/short.bin";
    const std::vector<uint8_t> bytes = pattern(TransferReadAhead::kBlockSize + 10, 9);
    writeFile(path, bytes);
    {
        TypedBinaryFileStream file;
        ASSERT_TRUE(file.openRead(path));
        TransferReadAhead reader;
        reader.start(&file, 3 * TransferReadAhead::kBlockSize);
        std::vector<uint8_t> piece(TransferReadAhead::kBlockSize);
        ASSERT_TRUE(reader.read(piece.data(), piece.size()));
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), bytes.begin()));
        EXPECT_FALSE(reader.read(piece.data(), 100));
    }
    {
        TypedBinaryFileStream file;
        ASSERT_TRUE(file.openRead(path));
        TransferReadAhead reader;
        reader.start(&file, bytes.size());
        uint8_t b[10];
        ASSERT_TRUE(reader.read(b, 10));
        reader.stop();
        EXPECT_FALSE(reader.read(b, 10)) << "stopped";
    }
}

// Blocks written behind land in the file in order; finish hands the file back
// complete.
TEST(TransferWriteBehind, WritesEveryBlockInOrder)
{
    TempDir dir;
    const std::string path = dir.path() + "/out.bin";
    TypedBinaryFileStream file;
    ASSERT_TRUE(file.openWrite(path, true));
    TransferWriteBehind writer;
    writer.start(&file);
    const std::vector<uint8_t> bytes = pattern(3000000, 11);
    std::vector<uint8_t> block(65536);
    std::mt19937 rng(5);
    for (size_t at = 0; at < bytes.size();) {
        size_t n = std::min<size_t>(bytes.size() - at, rng() % (block.size() + 1));
        std::copy(bytes.begin() + long(at), bytes.begin() + long(at + n), block.begin());
        ASSERT_TRUE(writer.submit(block, n));
        ASSERT_EQ(block.size(), 65536u) << "an empty block of the same size comes back";
        at += n;
    }
    ASSERT_TRUE(writer.finish());
    ASSERT_TRUE(file.flush());
    file.close();
    EXPECT_TRUE(readFile(path) == bytes);
}

// A failed write is reported by a later submit and by finish, never lost.
TEST(TransferWriteBehind, FailedWriteIsReported)
{
    std::vector<uint8_t> data;
    FailingStream stream(&data);
    stream.failFrom = 3;
    TransferWriteBehind writer;
    writer.start(&stream);
    std::vector<uint8_t> block(1000, 1);
    bool refused = false;
    for (int i = 0; i < 50 && !refused; ++i)
        refused = !writer.submit(block, block.size());
    EXPECT_TRUE(refused);
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(data.size(), 2000u);
}
