// Typed stream readers and the tagged-field reader over arbitrary bytes.
#include "FuzzSupport.h"
#include "streams/TypedBinaryMemoryStream.h"
#include "util/NetworkAddress.h"

#include <cstddef>
#include <cstdint>

ORV_FUZZ_QUIET_LOG

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    {
        TypedBinaryMemoryStream s(&bytes, false);
        uint8_t op = s.readUInt8();
        for (int i = 0; i < 64 && s.canRead(1); ++i) {
            switch ((op + i) % 7) {
            case 0:
                s.readUInt16BE();
                break;
            case 1:
                s.readUInt32BE();
                break;
            case 2:
                s.readUInt64BE();
                break;
            case 3:
                try {
                    s.readString(1024);
                } catch (const char*) {
                }
                break;
            case 4:
                s.skip(s.readUInt8());
                break;
            case 5: {
                NetworkAddress a;
                a.readFrom(s);
                break;
            }
            default: {
                uint8_t buf[32];
                s.readBytes(buf, s.readUInt8() % (sizeof(buf) + 1));
            }
            }
        }
    }
    {
        TaggedFieldStream t(&bytes);
        bool valid = t.validateFields();
        for (int tag = 0; tag < 256; tag += 17) {
            t.readFieldUInt8(uint8_t(tag));
            t.readFieldUInt32(uint8_t(tag));
            t.readFieldUInt64(uint8_t(tag));
            std::string s = t.readFieldString(uint8_t(tag));
            std::vector<uint8_t> v;
            uint16_t n = t.readFieldBytes(uint8_t(tag), v);
            if (valid && n != v.size())
                __builtin_trap();
            (void)s;
        }
    }
    return 0;
}
