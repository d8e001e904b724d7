// The enciphered body of a message and the stored form of its content: Message's
// encrypt, decrypt, writeMessageData and readMessageData.

#include "messages/Message.h"

#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "crypto/TypedCipherMemoryStream.h"
#include "log/LogPrint.h"
#include "messages/MessageStore.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "stores/Profile.h"

#include <cstring>
#include <exception>
#include <memory>

namespace {

const char* const kTruncated = "Message: body truncated";
const char* const kNegativeLength = "Message: negative length in body";
const char* const kMalformedRecord = "Message: malformed record in body";
const char* const kContentTooLarge = "Message: content too large";
const char* const kTextTooLong = "Error: message text to long";

// Reads the fields of a body of versions 1 to 3. Old writers simply stopped
// where nothing more was to be said, so a field that starts where the body ends
// reads as 0 or as an empty string. A field cut in its middle, or a length that
// points past the end, is a broken body and is refused.
class LegacyReader {
public:
    explicit LegacyReader(TypedBinaryStream& s) : mStream(s) {}

    uint8_t u8() { return present(1) ? mStream.readUInt8() : 0; }
    uint16_t u16() { return present(2) ? mStream.readUInt16BE() : 0; }
    uint32_t u32() { return present(4) ? mStream.readUInt32BE() : 0; }
    uint64_t u64() { return present(8) ? mStream.readUInt64BE() : 0; }
    std::vector<uint8_t> bytes(int32_t n)
    {
        std::vector<uint8_t> out(size_t(n > 0 ? n : 0));
        if (n > 0 && !mStream.readBytes(out.data(), n))
            throw kTruncated;
        return out;
    }
    // Over-long and negative lengths raise the stream's own exceptions.
    std::string string(int32_t maxLength)
    {
        if (!present(2))
            return std::string();
        return mStream.readString(maxLength);
    }
    // A message text: one that is too long is replaced, and false says that the
    // body ends there.
    bool text(std::string& out)
    {
        if (!present(2)) {
            out.clear();
            return true;
        }
        try {
            out = mStream.readString(int32_t(MessageLimits::MESSAGE_TEXT_LENGTH));
            return true;
        } catch (const char* e) {
            if (std::strcmp(e, TypedBinaryStream::kStringOverflow) != 0 &&
                std::strcmp(e, TypedBinaryStream::kStringNegative) != 0)
                throw;
            out = kTextTooLong;
            return false;
        }
    }

private:
    // False when the body has ended before the field; a field of which only a
    // part is there is refused.
    bool present(int32_t n)
    {
        if (mStream.canRead(n))
            return true;
        if (mStream.canRead(1))
            throw kTruncated;
        return false;
    }

    TypedBinaryStream& mStream;
};

void check(bool ok)
{
    if (!ok)
        throw kContentTooLarge;
}

void writeTransferRecord(TaggedFieldStream& out, uint64_t itemId, const std::string& fileName, uint64_t fileSize)
{
    std::vector<uint8_t> record;
    TaggedFieldStream r(&record);
    r.writeFieldUInt64(TransferRecordTag::ITEM_ID, itemId);
    r.writeFieldString(TransferRecordTag::FILE_NAME, fileName);
    r.writeFieldUInt64(TransferRecordTag::FILE_SIZE, fileSize);
    check(out.writeFieldBytes(MessageTag::TRANSFER_ITEM, record));
}

// The old member list (u8 count; per member address, user id, u8 role, key) in
// the current form: 16-bit count, then each member record behind its 16-bit length.
std::vector<uint8_t> convertOldMemberList(std::vector<uint8_t> old)
{
    TypedBinaryMemoryStream in(&old, false);
    LegacyReader r(in);
    uint8_t count = r.u8();
    std::vector<uint8_t> list;
    TypedBinaryMemoryStream out(&list, true);
    out.writeUInt16BE(count);
    for (int i = 0; i < count; ++i) {
        Group::Member member;
        member.setAddress(r.string(MessageLimits::LEGACY_STRING_LENGTH));
        member.setUserId(r.u64());
        // Roles travel as their low 8 bits; -100 (left) must stay -100.
        member.setRole(int32_t(int8_t(r.u8())));
        member.setPublicKey(r.bytes(32));
        std::vector<uint8_t> record;
        TaggedFieldStream rs(&record);
        if (!member.write(rs) || record.size() > 0xFFFF)
            throw kMalformedRecord;
        out.writeUInt16BE(uint16_t(record.size()));
        out.writeBytes(record.data(), int32_t(record.size()));
    }
    return list;
}

std::vector<uint8_t> validatedRecord(std::vector<uint8_t> bytes)
{
    TaggedFieldStream s(&bytes);
    if (!s.validateFields())
        throw kMalformedRecord;
    return bytes;
}

bool devicePublicKey(uint64_t clientId, std::vector<uint8_t>& publicKey)
{
    Device* device = findDevice(clientId);
    if (!device) {
        LogPrint::log("Message Shared Key: unknown device!");
        return false;
    }
    publicKey = device->getPublicKey();
    return true;
}

} // namespace

std::vector<uint8_t> Message::makeNonce(uint64_t itemId)
{
    std::vector<uint8_t> nonce;
    StreamCipher::makeNonce(CipherSalsa20, nonce, false);
    for (int i = 0; i < 8; ++i)
        nonce[size_t(i)] = uint8_t(itemId >> (56 - 8 * i));
    return nonce;
}

bool Message::deriveSharedKey(const Profile& profile, uint32_t range, uint64_t clientId, uint64_t userId,
                              uint64_t groupId, std::vector<uint8_t>& key)
{
    std::vector<uint8_t> privateKey;
    std::vector<uint8_t> publicKey;
    // The copy of the secret is wiped on every way out, the early refusals too.
    struct WipeOnExit {
        std::vector<uint8_t>& key;
        ~WipeOnExit() { Crypto::secureWipe(key.data(), key.size()); }
    } wipe{privateKey};
    switch (range) {
    case MessageRange::OWN_ACCOUNT:
        privateKey = profile.getUserSecretKey();
        if (clientId == 0) {
            if (!profile.getClientPublicKey(publicKey)) {
                LogPrint::log("Message Shared Key: getting client public key failed!");
                return false;
            }
        } else if (!devicePublicKey(clientId, publicKey)) {
            return false;
        }
        break;
    case MessageRange::OWN_DEVICE:
        privateKey = profile.getClientSecretKey();
        if (!devicePublicKey(clientId, publicKey))
            return false;
        break;
    case MessageRange::CONTACT: {
        Contact* contact = findContactByUserId(userId);
        if (!contact) {
            LogPrint::log("Message Shared Key: unknown contact %llu !", (unsigned long long)userId);
            return false;
        }
        privateKey = contact->getSecretKey();
        publicKey = contact->getRemotePublicKey();
        break;
    }
    case MessageRange::GROUP: {
        Group* group = findGroup(groupId);
        if (!group) {
            LogPrint::log("Message Shared Key: unknown group %llu !", (unsigned long long)groupId);
            return false;
        }
        privateKey = group->getGroupSecretKey();
        if (userId == 0) {
            if (!group->getMemberPublicKey(publicKey)) {
                LogPrint::log("Message Shared Key: unknown group member!");
                return false;
            }
        } else {
            Group::MemberPtr member = group->findMemberByUserId(userId);
            if (!member) {
                LogPrint::log("Message Shared Key: unknown group member!");
                return false;
            }
            publicKey = member->getPublicKey();
        }
        break;
    }
    default:
        LogPrint::log("Message Shared Key: unknown range %i !", int(range));
        return false;
    }
    return Crypto::deriveSharedKey(privateKey, publicKey, key);
}

bool Message::encrypt(const Profile& profile, std::vector<uint8_t>& out) const
{
    std::vector<uint8_t> key;
    Crypto::newKey(key);
    if (!deriveSharedKey(profile, mRange, mClientId, mUserId, mGroupId, key)) {
        LogPrint::log("Message::encrypt: could not resolve entitiy key!");
        return false;
    }
    out.clear();
    std::vector<uint8_t> content = getContent();
    if (content.size() > MessageLimits::MAX_CONTENT_SIZE) {
        Crypto::wipeKey(key);
        LogPrint::log("Encrypt Message Error: LIMIT_MESSAGE_SIZE exceeded with %zu bytes",
                      content.size() + MessageLimits::BODY_HEADER_SIZE);
        return false;
    }
    TypedCipherMemoryStream stream(&out, true);
    bool ok = stream.writeCipher().init(CipherSalsa20, key, makeNonce(mItemId));
    Crypto::wipeKey(key);
    stream.setWriteCipherEnabled(true);
    LogPrint::log("Encrypt Message Type: %i", int(mType));
    ok = ok && stream.writeUInt8(uint8_t(mType));
    ok = ok && stream.writeUInt8(uint8_t(kMessageBodyVersion));
    ok = ok && stream.writeUInt16BE(uint16_t(content.size()));
    ok = ok && (content.empty() || stream.writeBytes(content.data(), int32_t(content.size())));
    if (!ok) {
        out.clear();
        LogPrint::log("Message::encrypt: body could not be written!");
        return false;
    }
    if (out.size() > MessageLimits::LIMIT_MESSAGE_SIZE) {
        LogPrint::log("Encrypt Message Error: LIMIT_MESSAGE_SIZE exceeded with %zu bytes", out.size());
        out.clear();
        return false;
    }
    LogPrint::log("Encrypt Message Size: %zu", out.size());
    return true;
}

Message* Message::decrypt(uint32_t state, const Profile& profile, uint32_t range, uint64_t clientId, uint64_t userId,
                          uint64_t groupId, uint64_t itemId, uint64_t createTime, const std::vector<uint8_t>& body,
                          bool* created)
{
    return decrypt(state, profile, range, clientId, userId, groupId, itemId, createTime, body.data(), body.size(),
                   created);
}

Message* Message::decrypt(uint32_t state, const Profile& profile, uint32_t range, uint64_t clientId, uint64_t userId,
                          uint64_t groupId, uint64_t itemId, uint64_t createTime, const uint8_t* body, size_t size,
                          bool* created)
{
    if (created)
        *created = false;
    // Whatever a peer sends, nothing escapes from here: a body that cannot be
    // read is refused.
    try {
        std::vector<uint8_t> key;
        Crypto::newKey(key);
        if (!deriveSharedKey(profile, range, clientId, userId, groupId, key)) {
            LogPrint::log("Message::decrypt: could not resolve entitiy key!");
            return nullptr;
        }
        std::vector<uint8_t> bytes;
        if (body && size > 0)
            bytes.assign(body, body + size);
        TypedCipherMemoryStream stream(&bytes, false);
        bool cipherOk = stream.readCipher().init(CipherSalsa20, key, makeNonce(itemId));
        Crypto::wipeKey(key);
        if (!cipherOk) {
            LogPrint::log("Message::decrypt: cipher could not be set up!");
            return nullptr;
        }
        stream.setReadCipherEnabled(true);

        Message* target = findMessage(itemId);
        std::unique_ptr<Message> fresh;
        if (target) {
            LogPrint::log("Message already received!");
        } else {
            fresh.reset(new Message());
            fresh->mState.store(state);
            fresh->mRange = range;
            fresh->mClientId = clientId;
            fresh->mUserId = userId;
            fresh->mGroupId = groupId;
            fresh->mCreateTime = createTime;
            fresh->mItemId = itemId;
            target = fresh.get();
        }

        // Too short a body reads as type and version 0, which is refused below.
        uint32_t type = stream.readUInt8();
        int32_t version = stream.readUInt8();
        LogPrint::log("Decrypt Message Type: %i - Version: %i", int(type), int(version));
        if (version < 1 || version > kMessageBodyVersion) {
            LogPrint::log("Unsupported message version!");
            return nullptr;
        }
        uint32_t previousType = target->mType;
        target->mType = type;
        if (!target->readMessageData(stream, version)) {
            target->mType = previousType;
            LogPrint::log("Error reading message!");
            return nullptr;
        }
        if (created)
            *created = fresh != nullptr;
        return fresh ? fresh.release() : target;
    } catch (const char* e) {
        LogPrint::log("Message::decrypt() Exception: %s ", e);
    } catch (const std::exception& e) {
        LogPrint::log("Message::decrypt() Exception: %s ", e.what());
    }
    LogPrint::log("Error reading message!");
    return nullptr;
}

bool Message::writeMessageData(TypedBinaryStream& stream, int32_t version) const
{
    if (version != kMessageBodyVersion) {
        LogPrint::log("Message:writeMessageData unsupported version!");
        return false;
    }
    std::vector<uint8_t> content = getContent();
    if (content.size() > MessageLimits::MAX_CONTENT_SIZE) {
        LogPrint::log("Message:writeMessageData content of %zu bytes too large!", content.size());
        return false;
    }
    bool ok = stream.writeUInt16BE(uint16_t(content.size()));
    if (!content.empty())
        ok = stream.writeBytes(content.data(), int32_t(content.size())) && ok;
    return ok;
}

bool Message::readMessageData(TypedBinaryStream& stream, int32_t version)
{
    if (version == 4 || version == 5) {
        if (!stream.canRead(2)) {
            LogPrint::log("Message: could not read message data!");
            return false;
        }
        uint16_t length = stream.readUInt16BE();
        std::vector<uint8_t> content(length);
        if (length > 0 && !stream.readBytes(content.data(), length)) {
            LogPrint::log("Message: could not read message data!");
            return false;
        }
        {
            TaggedFieldStream check(&content);
            if (!check.validateFields()) {
                LogPrint::log("Message: valdidate data integrity failed!");
                return false;
            }
        }
        setContent(content);
        return true;
    }
    if (version >= 1 && version <= 3) {
        try {
            return readLegacyData(stream, version);
        } catch (const char* e) {
            LogPrint::log("Message: readMessageData: body of type %i version %i refused: %s", int(mType), int(version),
                          e);
        } catch (const std::exception& e) {
            LogPrint::log("Message: readMessageData: body of type %i version %i refused: %s", int(mType), int(version),
                          e.what());
        }
        return false;
    }
    LogPrint::log("Message: unsupported message version");
    return false;
}

// Versions 1 to 3. The content is built aside and takes the place of the old one
// only when the whole layout has been read. The transfer item of a file record is
// not made here but on first use (getTransferItem), so a body refused later, or a
// message never stored, leaves no item behind.
bool Message::readLegacyData(TypedBinaryStream& stream, int32_t version)
{
    LegacyReader r(stream);
    TaggedFieldStream out;
    std::string text;
    auto fileRecord = [&]() {
        std::string fileName = r.string(MessageLimits::LEGACY_STRING_LENGTH);
        uint64_t fileSize = version == 3 ? r.u64() : 0;
        writeTransferRecord(out, mItemId, fileName, fileSize);
    };
    // A length of 0 ends the body with what was read so far.
    auto blob = [&](uint8_t tag) {
        uint16_t n = r.u16();
        if (n == 0)
            return false;
        check(out.writeFieldBytes(tag, r.bytes(n)));
        return true;
    };

    switch (mType) {
    case MessageType::TEXT:
        r.text(text);
        check(out.writeFieldString(MessageTag::TEXT, text));
        break;
    case MessageType::FILE:
        fileRecord();
        r.text(text);
        check(out.writeFieldString(MessageTag::TEXT, text));
        break;
    case MessageType::IMAGE: {
        fileRecord();
        bool textRead = r.text(text);
        check(out.writeFieldString(MessageTag::TEXT, text));
        if (textRead)
            blob(MessageTag::PREVIEW_IMAGE);
        break;
    }
    case MessageType::CONTACT_DATA:
    case MessageType::USER_UPDATE_PROFILE:
        blob(MessageTag::CONTACT_DATA);
        break;
    case MessageType::CONTACT_FORWARD: {
        bool textRead = r.text(text);
        check(out.writeFieldString(MessageTag::TEXT, text));
        if (textRead)
            blob(MessageTag::CONTACT_DATA);
        break;
    }
    case MessageType::USER_UPDATE_CONTACT: {
        int32_t total = int16_t(r.u16());
        if (total == 0)
            break;
        if (total < 0)
            throw kNegativeLength;
        std::string address = r.string(MessageLimits::LEGACY_STRING_LENGTH);
        uint64_t userId = r.u64();
        uint32_t trustLevel = r.u32();
        uint64_t createTime = r.u64();
        uint64_t updateTime = r.u64();
        std::vector<uint8_t> secretKey = r.bytes(32);
        std::vector<uint8_t> publicKey = r.bytes(32);
        // The card is what the declared length leaves; a length shorter than the
        // fields already read is a broken body, not a card of negative size.
        int32_t remaining = total - int32_t(2 + address.size() + 8 + 4 + 8 + 8 + 32 + 32);
        if (remaining < 0)
            throw kNegativeLength;
        check(out.writeFieldString(MessageTag::ADDRESS, address));
        check(out.writeFieldUInt64(MessageTag::USER_ID, userId));
        check(out.writeFieldUInt32(MessageTag::TRUST_LEVEL, trustLevel));
        check(out.writeFieldUInt64(MessageTag::CREATE_TIME, createTime));
        check(out.writeFieldUInt64(MessageTag::UPDATE_TIME, updateTime));
        check(out.writeFieldBytes(MessageTag::SECRET_KEY, secretKey));
        check(out.writeFieldBytes(MessageTag::REMOTE_PUBLIC_KEY, publicKey));
        if (remaining > 0)
            check(out.writeFieldBytes(MessageTag::CONTACT_DATA, r.bytes(remaining)));
        break;
    }
    case MessageType::USER_UPDATE_GROUP: {
        uint16_t n = r.u16();
        if (n == 0)
            break;
        std::vector<uint8_t> inner = validatedRecord(r.bytes(n));
        TaggedFieldStream in(&inner);
        check(out.writeFieldUInt64(MessageTag::GROUP_ID, in.readFieldUInt64(MessageTag::GROUP_ID)));
        check(out.writeFieldString(MessageTag::GROUP_NAME, in.readFieldString(MessageTag::GROUP_NAME)));
        check(out.writeFieldUInt8(MessageTag::GROUP_ROLE, in.readFieldUInt8(MessageTag::GROUP_ROLE)));
        std::vector<uint8_t> value;
        in.readFieldBytes(MessageTag::GROUP_IMAGE, value);
        check(out.writeFieldBytes(MessageTag::GROUP_IMAGE, value));
        in.readFieldBytes(MessageTag::GROUP_SECRET_KEY, value);
        check(out.writeFieldBytes(MessageTag::GROUP_SECRET_KEY, value));
        in.readFieldBytes(MessageTag::MEMBER_SECRET_KEY, value);
        check(out.writeFieldBytes(MessageTag::MEMBER_SECRET_KEY, value));
        std::vector<uint8_t> members;
        if (in.readFieldBytes(MessageTag::OLD_MEMBER_LIST, value) != 0)
            members = convertOldMemberList(value);
        check(out.writeFieldBytes(MessageTag::MEMBER_LIST, members));
        break;
    }
    case MessageType::GROUP_DESCRIPTION: {
        uint16_t n = r.u16();
        if (n != 0)
            out.ownData() = validatedRecord(r.bytes(n));
        break;
    }
    default:
        LogPrint::log("Message: readMessageData: no layout for type %i in version %i", int(mType), int(version));
        return false;
    }
    if (out.ownData().size() > MessageLimits::MAX_CONTENT_SIZE)
        throw kContentTooLarge;
    setContent(out.ownData());
    return true;
}
