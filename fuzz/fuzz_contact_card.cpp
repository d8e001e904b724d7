// The contact card reader and the group member record reader over arbitrary
// bytes: neither may crash, and whatever they accept must survive a write and a
// second read unchanged.
#include "FuzzSupport.h"
#include "stores/ContactData.h"
#include "stores/Group.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

ORV_FUZZ_QUIET_LOG

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    {
        ContactData card;
        if (card.read(bytes)) {
            std::vector<uint8_t> written = card.toBytes();
            // The writer leaves out empty addresses and numbers; the rest comes back.
            ContactData expected = card;
            auto& emails = expected.getEmails();
            emails.erase(
                std::remove_if(emails.begin(), emails.end(), [](const auto& e) { return e.getText().empty(); }),
                emails.end());
            auto& phones = expected.getPhones();
            phones.erase(
                std::remove_if(phones.begin(), phones.end(), [](const auto& p) { return p.getText().empty(); }),
                phones.end());
            if (expected.getName().getText().empty())
                expected.getName() = ContactData::StringField();
            ContactData again;
            if (written.empty() || !again.read(written) || !(again == expected) || again.toBytes() != written)
                __builtin_trap();
        } else if (!(card == ContactData())) {
            // A refused card leaves the target as it was.
            __builtin_trap();
        }
    }
    {
        // The reader inside a larger stream, over a prefix of it.
        TypedBinaryMemoryStream s(&bytes, false);
        ContactData card;
        card.readRecords(s, int64_t(size / 2));
    }
    {
        Group::Member m;
        TaggedFieldStream s(&bytes);
        if (m.read(s)) {
            TaggedFieldStream out;
            if (!m.write(out))
                __builtin_trap();
            Group::Member again;
            TaggedFieldStream in(&out.ownData());
            if (!again.read(in) || again.getAddress() != m.getAddress() || again.getUserId() != m.getUserId() ||
                again.getRole() != m.getRole() || again.getPublicKey() != m.getPublicKey())
                __builtin_trap();
        }
    }
    return 0;
}
