#include "streams/TypedBinaryFileStream.h"
#include "streams/TypedBinaryMemoryStream.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes written(const std::function<void(TypedBinaryStream&)>& fn)
{
    Bytes data;
    TypedBinaryMemoryStream s(&data, true);
    fn(s);
    return data;
}

TEST(TypedStream, BigEndianLayouts)
{
    struct Case {
        const char* name;
        std::function<void(TypedBinaryStream&)> write;
        Bytes expected;
    };
    const Case cases[] = {
        {"u8", [](TypedBinaryStream& s) { s.writeUInt8(0xAB); }, {0xAB}},
        {"u16", [](TypedBinaryStream& s) { s.writeUInt16BE(0x1234); }, {0x12, 0x34}},
        {"u32", [](TypedBinaryStream& s) { s.writeUInt32BE(0xC0A80001); }, {0xC0, 0xA8, 0x00, 0x01}},
        {"u64", [](TypedBinaryStream& s) { s.writeUInt64BE(0x0102030405060708ULL); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"empty string", [](TypedBinaryStream& s) { s.writeString(""); }, {0x00, 0x00}},
        {"string", [](TypedBinaryStream& s) { s.writeString("abc"); }, {0x00, 0x03, 'a', 'b', 'c'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(c.write), c.expected) << c.name;
}

TEST(TypedStream, RoundTripOfEveryWidth)
{
    Bytes data;
    TypedBinaryMemoryStream s(&data, true);
    std::string longest(TypedBinaryStream::kMaxStringLength, 'x');
    s.writeUInt8(0xFF);
    s.writeUInt16BE(0xFFFE);
    s.writeUInt32BE(0xFFFFFFFD);
    s.writeUInt64BE(0xFFFFFFFFFFFFFFFCULL);
    s.writeString("h\0llo" + std::string(1, '\0'));
    s.writeString(longest);
    EXPECT_EQ(s.readUInt8(), 0xFF);
    EXPECT_EQ(s.readUInt16BE(), 0xFFFE);
    EXPECT_EQ(s.readUInt32BE(), 0xFFFFFFFDu);
    EXPECT_EQ(s.readUInt64BE(), 0xFFFFFFFFFFFFFFFCULL);
    EXPECT_EQ(s.readString(1024), "h\0llo" + std::string(1, '\0'));
    EXPECT_EQ(s.readString(40000), longest);
    EXPECT_FALSE(s.canRead(1));
}

TEST(TypedStream, ShortInputReadsZeroAndConsumesNothing)
{
    for (int width : {1, 2, 4, 8}) {
        for (int have = 0; have < width; ++have) {
            Bytes data(size_t(have), 0x11);
            TypedBinaryMemoryStream s(&data, false);
            uint64_t v = width == 1   ? s.readUInt8()
                         : width == 2 ? s.readUInt16BE()
                         : width == 4 ? s.readUInt32BE()
                                      : s.readUInt64BE();
            EXPECT_EQ(v, 0u) << width << "/" << have;
            EXPECT_TRUE(s.canRead(have)) << width << "/" << have;
            EXPECT_EQ(s.readPos(), 0);
        }
    }
    Bytes three = {1, 2, 3};
    TypedBinaryMemoryStream s(&three, false);
    uint8_t buf[4];
    EXPECT_FALSE(s.readBytes(buf, 4));
    EXPECT_TRUE(s.readBytes(buf, 3));
    EXPECT_FALSE(s.readBytes(buf, -1));
}

TEST(TypedStream, StringReaderEdges)
{
    {
        Bytes d = {0x00, 0x00, 0x41};
        TypedBinaryMemoryStream s(&d, false);
        EXPECT_EQ(s.readString(1024), "");
        EXPECT_EQ(s.readPos(), 2);
    }
    {
        // A single byte is no length: nothing is consumed.
        Bytes d = {0x05};
        TypedBinaryMemoryStream s(&d, false);
        EXPECT_EQ(s.readString(1024), "");
        EXPECT_EQ(s.readPos(), 0);
    }
    {
        Bytes d = {0x04, 0x01};
        TypedBinaryMemoryStream s(&d, false);
        try {
            s.readString(1024);
            FAIL() << "no overflow";
        } catch (const char* e) {
            EXPECT_STREQ(e, "TypedBinaryStream: String overflow!");
        }
        EXPECT_EQ(s.readPos(), 2);
    }
    {
        // A length whose bytes are not all there fails instead of reading as "".
        Bytes d = {0x00, 0x05, 'a', 'b', 'c'};
        TypedBinaryMemoryStream s(&d, false);
        EXPECT_THROW(s.readString(1024), const char*);
    }
    {
        // 0x8000 and above cannot come from our writer.
        Bytes d = {0x80, 0x00, 'a'};
        TypedBinaryMemoryStream s(&d, false);
        EXPECT_THROW(s.readString(40000), const char*);
    }
}

TEST(TypedStream, WriterRefusesStringsTheReaderCannotRead)
{
    Bytes d;
    TypedBinaryMemoryStream s(&d, true);
    EXPECT_TRUE(s.writeString(std::string(32767, 'a')));
    for (size_t n : {size_t(32768), size_t(65535), size_t(70000)}) {
        size_t before = d.size();
        try {
            s.writeString(std::string(n, 'a'));
            FAIL() << n;
        } catch (const char* e) {
            EXPECT_STREQ(e, "TypedBinaryStream: String overflow!");
        }
        EXPECT_EQ(d.size(), before) << "nothing written for " << n;
    }
}

TEST(TypedStream, SkipReadsInChunksOf64)
{
    Bytes d(80, 7);
    TypedBinaryMemoryStream s(&d, false);
    s.skip(100);
    EXPECT_EQ(s.readPos(), 64);
    EXPECT_TRUE(s.canRead(16));
    EXPECT_FALSE(s.canRead(17));
}

TEST(TypedStream, MemoryStreamWritesAndPositions)
{
    Bytes full = {1, 2, 3};
    TypedBinaryMemoryStream fixed(&full, false);
    fixed.setWritePos(3);
    EXPECT_FALSE(fixed.writeUInt8(9));
    EXPECT_EQ(full.size(), 3u);
    fixed.setWritePos(1);
    EXPECT_TRUE(fixed.writeUInt8(9));
    EXPECT_EQ(full, (Bytes{1, 9, 3}));
    EXPECT_FALSE(fixed.writeUInt32BE(1)) << "a write that does not fit writes nothing";
    EXPECT_EQ(full, (Bytes{1, 9, 3}));

    Bytes grow = {1, 2};
    TypedBinaryMemoryStream g(&grow, true);
    g.setWritePos(12);
    EXPECT_TRUE(g.writeUInt32BE(0xAABBCCDD));
    ASSERT_EQ(grow.size(), 16u);
    for (size_t i = 2; i < 12; ++i)
        EXPECT_EQ(grow[i], 0);
    EXPECT_EQ(grow[12], 0xAA);

    g.setReadPos(5);
    g.rewind();
    EXPECT_EQ(g.readPos(), 0);
    EXPECT_EQ(g.writePos(), 0);
    EXPECT_EQ(grow.size(), 16u);

    // A read position beyond the vector reads nothing.
    g.setReadPos(1000);
    uint8_t b;
    EXPECT_FALSE(g.canRead(1));
    EXPECT_FALSE(g.read(&b, 1));
    EXPECT_TRUE(g.read(&b, 0));
    EXPECT_FALSE(g.canRead(-1));

    g.close();
    EXPECT_FALSE(g.isValid());
    EXPECT_FALSE(g.canRead(0));
    EXPECT_FALSE(g.write(&b, 1));
}

TEST(TypedStream, AttachRewindsThroughTheVirtuals)
{
    struct Watching : TypedBinaryMemoryStream {
        int readPosCalls = 0, writePosCalls = 0;
        bool setReadPos(int64_t p) override
        {
            ++readPosCalls;
            return TypedBinaryMemoryStream::setReadPos(p);
        }
        bool setWritePos(int64_t p) override
        {
            ++writePosCalls;
            return TypedBinaryMemoryStream::setWritePos(p);
        }
    } w;
    Bytes d = {1};
    w.attach(&d, false);
    EXPECT_EQ(w.readPosCalls, 1);
    EXPECT_EQ(w.writePosCalls, 1);
    w.rewindRead();
    EXPECT_EQ(w.readPosCalls, 2);
}

TEST(TypedStream, FileStreamRoundTripAndFailures)
{
    TempDir dir;
    std::string path = dir.file("data.bin");
    {
        TypedBinaryFileStream f;
        EXPECT_FALSE(f.openWrite(path, false)) << "update in place does not create";
        ASSERT_TRUE(f.openWrite(path, true));
        EXPECT_TRUE(f.writeUInt32BE(0x01020304));
        EXPECT_TRUE(f.writeString("file"));
        EXPECT_TRUE(f.flush());
    }
    {
        TypedBinaryFileStream f;
        ASSERT_TRUE(f.openWrite(path, false));
        ASSERT_TRUE(f.setWritePos(1));
        EXPECT_TRUE(f.writeUInt8(0xEE));
    }
    TypedBinaryFileStream f;
    ASSERT_TRUE(f.openRead(path));
    EXPECT_EQ(f.readUInt32BE(), 0x01EE0304u);
    EXPECT_EQ(f.readString(1024), "file");
    EXPECT_TRUE(f.canRead(1)) << "end of file is the caller's to find";
    uint8_t buf[8];
    EXPECT_FALSE(f.read(buf, 8)) << "a short read reports failure";
    EXPECT_EQ(f.lastReadCount(), 0);
    EXPECT_TRUE(f.setReadPos(2));
    uint8_t nine[9];
    EXPECT_FALSE(f.read(nine, 9));
    EXPECT_EQ(f.lastReadCount(), 8) << "bytes 2..9 of a 10-byte file";

    TypedBinaryFileStream missing;
    EXPECT_FALSE(missing.openRead(dir.file("none")));
    EXPECT_FALSE(missing.read(buf, 1));
    EXPECT_FALSE(missing.write(buf, 1));
}

TEST(TypedStream, FileStreamReportsFailedWrite)
{
    // /dev/full accepts the open and fails every write.
    TypedBinaryFileStream f;
    if (!f.openWrite("/dev/full", true))
        GTEST_SKIP() << "/dev/full not available";
    std::vector<uint8_t> big(1 << 16, 1);
    bool ok = f.write(big.data(), int32_t(big.size())) && f.flush();
    EXPECT_FALSE(ok);
}

TEST(TypedStream, FileStreamUtf8Path)
{
    TempDir dir;
    std::string path = dir.file("Grüße \xe2\x9c\x93.bin");
    TypedBinaryFileStream w;
    ASSERT_TRUE(w.openWrite(path, true));
    EXPECT_TRUE(w.writeUInt16BE(7));
    w.close();
    TypedBinaryFileStream r;
    ASSERT_TRUE(r.openRead(path));
    EXPECT_EQ(r.readUInt16BE(), 7);
}

TEST(TypedStream, ByteSwap64)
{
    EXPECT_EQ(byteSwap64(0x0102030405060708ULL), 0x0807060504030201ULL);
    EXPECT_EQ(byteSwap64(byteSwap64(0xDEADBEEFCAFEF00DULL)), 0xDEADBEEFCAFEF00DULL);
}

} // namespace
