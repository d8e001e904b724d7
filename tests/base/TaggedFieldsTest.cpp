#include "streams/TypedBinaryMemoryStream.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(TaggedFields, WritersEncodeTagLengthValue)
{
    TaggedFieldStream s;
    s.writeFieldUInt64(9, 1);
    EXPECT_EQ(s.ownData(), (Bytes{0x09, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 1}));

    TaggedFieldStream t;
    t.writeFieldUInt8(1, 42);
    t.writeFieldUInt32(2, 0x01020304);
    t.writeFieldString(3, "ab");
    t.writeFieldBytes(4, Bytes{});
    EXPECT_EQ(t.ownData(), (Bytes{1, 0, 1, 42, 2, 0, 4, 1, 2, 3, 4, 3, 0, 2, 'a', 'b', 4, 0, 0}));
}

TEST(TaggedFields, LookupsFindFieldsInAnyOrder)
{
    TaggedFieldStream s;
    s.writeFieldString(7, "seven");
    s.writeFieldUInt64(3, 0x1122334455667788ULL);
    s.writeFieldUInt8(200, 0x5A);
    s.writeFieldUInt32(1, 77);
    s.writeFieldUInt32(1, 99); // a second occurrence never wins
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(s.readFieldUInt32(1), 77u);
        EXPECT_EQ(s.readFieldUInt8(200), 0x5A);
        EXPECT_EQ(s.readFieldString(7), "seven");
        EXPECT_EQ(s.readFieldUInt64(3), 0x1122334455667788ULL);
        EXPECT_FALSE(s.hasField(8));
    }
}

TEST(TaggedFields, WrongWidthAndEmptyFieldsReadAsAbsent)
{
    Bytes rec = {0x01, 0x00, 0x01, 0x2A};
    TaggedFieldStream s(&rec);
    EXPECT_EQ(s.readFieldUInt8(1), 42);
    EXPECT_EQ(s.readFieldUInt32(1), 0u);
    EXPECT_EQ(s.readFieldUInt64(1), 0u);

    Bytes twice = {5, 0, 0, 5, 0, 3, 'a', 'b', 'c'};
    TaggedFieldStream t(&twice);
    EXPECT_FALSE(t.hasField(5));
    EXPECT_EQ(t.readFieldString(5), "");

    Bytes empty;
    TaggedFieldStream e(&empty);
    EXPECT_TRUE(e.validateFields());
    EXPECT_FALSE(e.hasField(0));
    EXPECT_EQ(e.readFieldUInt64(0), 0u);
    Bytes out = {1, 2};
    EXPECT_EQ(e.readFieldBytes(1, out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(TaggedFields, ReadBytesIntoBufferReportsFullLength)
{
    TaggedFieldStream s;
    s.writeFieldBytes(2, Bytes{1, 2, 3, 4, 5, 6});
    uint8_t buf[4] = {};
    EXPECT_EQ(s.readFieldBytes(2, buf, sizeof(buf)), 6);
    EXPECT_EQ(buf[3], 4);
    Bytes v;
    EXPECT_EQ(s.readFieldBytes(2, v), 6);
    EXPECT_EQ(v, (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(TaggedFields, Validation)
{
    struct Case {
        const char* name;
        Bytes record;
        bool valid;
    };
    const Case cases[] = {
        {"one field", {1, 0, 1, 9}, true},
        {"truncated value", {1, 0, 10, 1, 2, 3, 4}, false},
        {"two trailing bytes", {1, 0, 1, 9, 0, 0}, true},
        {"truncated second field", {1, 0, 1, 9, 2, 0, 2, 1}, false},
        {"empty", {}, true},
    };
    for (const Case& c : cases) {
        Bytes r = c.record;
        TaggedFieldStream s(&r);
        EXPECT_EQ(s.validateFields(), c.valid) << c.name;
        EXPECT_EQ(s.readPos(), 0) << c.name;
    }
}

TEST(TaggedFields, TruncatedRecordNeverReadsPastItsEnd)
{
    Bytes r = {3, 0, 200, 'x'};
    TaggedFieldStream s(&r);
    EXPECT_EQ(s.readFieldString(3), "");
    uint8_t buf[8];
    EXPECT_EQ(s.readFieldBytes(3, buf, sizeof(buf)), 0);
}

TEST(TaggedFields, BytesOfATruncatedFieldAreNotReadAsFields)
{
    // Field 3 claims 200 bytes; what follows it is its data, not more fields,
    // even where that data looks like a field.
    Bytes r = {1, 0, 1, 7, 3, 0, 200, 2, 0, 1, 0x5A, 4, 0, 4, 1, 2, 3, 4};
    TaggedFieldStream s(&r);
    EXPECT_EQ(s.readFieldUInt8(1), 7);
    EXPECT_FALSE(s.hasField(2));
    EXPECT_EQ(s.readFieldUInt8(2), 0);
    EXPECT_EQ(s.readFieldUInt32(4), 0u);
    EXPECT_FALSE(s.validateFields());
}

TEST(TaggedFields, SkippingPastTheEndStopsAtOnce)
{
    struct CountingStream : TypedBinaryMemoryStream {
        using TypedBinaryMemoryStream::TypedBinaryMemoryStream;
        bool read(void* buffer, int32_t n) override
        {
            ++reads;
            return TypedBinaryMemoryStream::read(buffer, n);
        }
        int reads = 0;
    };
    Bytes r(10, 0);
    CountingStream s(&r, false);
    // A length from a peer: the failed read is not tried again and again.
    s.skip(0x7FFFFFFF);
    EXPECT_EQ(s.reads, 1);
    EXPECT_TRUE(s.canRead(10));
}

TEST(TaggedFields, StreamOverExistingRecordAppends)
{
    TaggedFieldStream first;
    first.writeFieldUInt32(1, 5);
    Bytes record = first.ownData();
    TaggedFieldStream s(&record);
    s.writeFieldString(2, "next");
    EXPECT_TRUE(s.ownData().empty());
    EXPECT_EQ(s.readFieldUInt32(1), 5u);
    EXPECT_EQ(s.readFieldString(2), "next");
    EXPECT_EQ(record.size(), 7u + 7u);
}

TEST(TaggedFields, OverlongValueIsRefused)
{
    TaggedFieldStream s;
    EXPECT_TRUE(s.writeFieldString(1, std::string(65535, 'a')));
    size_t before = s.ownData().size();
    EXPECT_FALSE(s.writeFieldString(2, std::string(65536, 'b')));
    EXPECT_EQ(s.ownData().size(), before);
    EXPECT_TRUE(s.validateFields());
    EXPECT_EQ(s.findField(1), 65535);
}

} // namespace
