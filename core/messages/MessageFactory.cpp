#include "messages/MessageFactory.h"

#include "crypto/RandomPool.h"
#include "log/LogPrint.h"
#include "messages/Message.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStore.h"
#include "stores/ContactData.h"
#include "stores/Profile.h"
#include "stores/ServerTime.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <memory>

namespace {

using MessagePtr = std::unique_ptr<Message>;

bool textTooLong(const std::string& text, const char* fn)
{
    if (text.size() <= MessageLimits::MESSAGE_TEXT_LENGTH)
        return false;
    LogPrint::log("%s: MESSAGE_TEXT_LENGTH exceeded!", fn);
    return true;
}

bool pictureTooLarge(const ContactData& card, const char* fn)
{
    if (card.getPicture().size() <= MessageLimits::LIMIT_PROFILE_IMAGE_SIZE)
        return false;
    LogPrint::log("%s: LIMIT_PROFILE_IMAGE_SIZE exceeded!", fn);
    return true;
}

bool writeCard(Message* message, const ContactData& card, const char* fn)
{
    std::vector<uint8_t> bytes = card.toBytes();
    if (bytes.empty() || !message->writeFieldBytes(MessageTag::CONTACT_DATA, bytes)) {
        LogPrint::log("%s: contact card cannot be written!", fn);
        return false;
    }
    return true;
}

// Drops a message that did not make it into the store, and the item it made.
void discard(MessagePtr message)
{
    if (TransferItem* item = message->getTransferItem()) {
        getTransferItemStore()->remove(item);
        item->setMessage(nullptr);
    }
}

// Hands the finished message to the store. One that is too large to be stored
// or that the store refuses is dropped: a caller must not take it for stored.
Message* finish(MessagePtr message, bool ok, const char* fn)
{
    if (!ok) {
        LogPrint::log("%s: content cannot be written!", fn);
        discard(std::move(message));
        return nullptr;
    }
    if (message->getContentSize() > MessageLimits::MAX_CONTENT_SIZE) {
        LogPrint::log("%s: content of %zu bytes too large!", fn, message->getContentSize());
        discard(std::move(message));
        return nullptr;
    }
    if (!message->store(true)) {
        LogPrint::log("%s: message could not be stored!", fn);
        discard(std::move(message));
        return nullptr;
    }
    return message.release();
}

// A file or image message with its text and the file's transfer item; null when
// the message or the item cannot be made. ok tells whether the text was written.
MessagePtr newFileMessage(uint32_t range, MessageEntity entity, uint32_t type, const std::string& text,
                          const std::string& path, const std::string& fileName, bool& ok)
{
    MessagePtr m(createNewMessage(range, entity, type));
    if (!m)
        return nullptr;
    ok = m->writeFieldString(MessageTag::TEXT, text);
    if (!m->addFile(path, fileName)) {
        discard(std::move(m));
        return nullptr;
    }
    return m;
}

// A message about a group, with the group's id written; null when there is no group.
MessagePtr newGroupMessage(uint32_t range, MessageEntity entity, uint32_t type, const Group* group, const char* fn,
                           bool& ok)
{
    if (!group) {
        LogPrint::log("%s: no group!", fn);
        return nullptr;
    }
    MessagePtr m(createNewMessage(range, entity, type));
    if (m)
        ok = m->writeFieldUInt64(MessageTag::GROUP_ID, group->getGroupId());
    return m;
}

} // namespace

Message* createNewMessage(uint32_t range, MessageEntity entity, uint32_t type)
{
    MessageEntity::Kind needed = MessageEntity::None;
    switch (range) {
    case MessageRange::OWN_ACCOUNT:
        break;
    case MessageRange::OWN_DEVICE:
        needed = MessageEntity::DeviceKind;
        break;
    case MessageRange::CONTACT:
        needed = MessageEntity::ContactKind;
        break;
    case MessageRange::GROUP:
        needed = MessageEntity::GroupKind;
        break;
    default:
        LogPrint::log("createNewMessage for unknown Range %i!", int(range));
        return nullptr;
    }
    if (needed != MessageEntity::None && entity.kind() != needed) {
        LogPrint::log("createNewMessage: no conversation partner for Range %i!", int(range));
        return nullptr;
    }
    auto* message = new Message();
    message->setType(type);
    message->setState(MessageState::NONE, false, false);
    message->setCreateTime(uint64_t(ServerTime::currentTimeMillis()));
    uint64_t itemId = 0;
    while (itemId == 0)
        itemId = RandomPool::randomUInt64();
    message->setItemId(itemId);
    switch (range) {
    case MessageRange::OWN_DEVICE:
        message->setClientId(entity.id());
        break;
    case MessageRange::CONTACT:
        message->setUserId(entity.id());
        break;
    case MessageRange::GROUP:
        message->setGroupId(entity.id());
        break;
    default:
        break;
    }
    message->setRange(range);
    return message;
}

Message* createNewTextMessage(uint32_t range, MessageEntity entity, const std::string& text)
{
    const char* fn = "createNewTextMessage";
    if (textTooLong(text, fn))
        return nullptr;
    MessagePtr m(createNewMessage(range, entity, MessageType::TEXT));
    if (!m)
        return nullptr;
    bool ok = m->writeFieldString(MessageTag::TEXT, text);
    return finish(std::move(m), ok, fn);
}

Message* createNewFileMessage(uint32_t range, MessageEntity entity, const std::string& text, const std::string& path,
                              const std::string& fileName)
{
    const char* fn = "createNewFileMessage";
    if (textTooLong(text, fn))
        return nullptr;
    bool ok = false;
    MessagePtr m = newFileMessage(range, entity, MessageType::FILE, text, path, fileName, ok);
    if (!m)
        return nullptr;
    return finish(std::move(m), ok, fn);
}

Message* createNewImageMessage(uint32_t range, MessageEntity entity, const std::string& text, const std::string& path,
                               const std::string& fileName, const std::vector<uint8_t>& preview)
{
    const char* fn = "createNewImageMessage";
    if (textTooLong(text, fn))
        return nullptr;
    if (preview.size() > MessageLimits::MESSAGE_PREVIEW_IMAGE_SIZE) {
        LogPrint::log("createNewImageMessage: MESSAGE_PREVIEW_IMAGE_SIZE exceeded!");
        return nullptr;
    }
    bool ok = false;
    MessagePtr m = newFileMessage(range, entity, MessageType::IMAGE, text, path, fileName, ok);
    if (!m)
        return nullptr;
    if (!preview.empty())
        ok = m->writeFieldBytes(MessageTag::PREVIEW_IMAGE, preview) && ok;
    return finish(std::move(m), ok, fn);
}

Message* createNewContactDataMessage(const Contact* contact, const ContactData& card)
{
    const char* fn = "createNewContactDataMessage";
    if (pictureTooLarge(card, fn))
        return nullptr;
    MessagePtr m(createNewMessage(MessageRange::CONTACT, contact, MessageType::CONTACT_DATA));
    if (!m)
        return nullptr;
    bool ok = writeCard(m.get(), card, fn);
    return finish(std::move(m), ok, fn);
}

Message* createNewContactForwardMessage(uint32_t range, MessageEntity entity, const std::string& text,
                                        const Contact* forwarded)
{
    const char* fn = "createNewContactForwardMessage";
    if (!forwarded) {
        LogPrint::log("createNewContactForwardMessage: no contact to forward!");
        return nullptr;
    }
    const ContactData& own = forwarded->getContactData();
    if (pictureTooLarge(own, fn) || textTooLong(text, fn))
        return nullptr;
    // The forwarded card carries the address, the contact's name and picture,
    // and none of its e-mail addresses or phone numbers.
    ContactData card;
    card.setFirstText(forwarded->getAddress());
    card.getName() = own.getName();
    card.setPicture(own.getPicture());
    MessagePtr m(createNewMessage(range, entity, MessageType::CONTACT_FORWARD));
    if (!m)
        return nullptr;
    bool ok = m->writeFieldString(MessageTag::TEXT, text);
    ok = writeCard(m.get(), card, fn) && ok;
    return finish(std::move(m), ok, fn);
}

Message* createNewUserUpdateContactMessage(uint32_t range, MessageEntity entity, const Contact* contact)
{
    const char* fn = "createNewUserUpdateContactMessage";
    if (!contact) {
        LogPrint::log("createNewUserUpdateContactMessage: no contact!");
        return nullptr;
    }
    if (pictureTooLarge(contact->getContactData(), fn))
        return nullptr;
    MessagePtr m(createNewMessage(range, entity, MessageType::USER_UPDATE_CONTACT));
    if (!m)
        return nullptr;
    bool ok = m->writeFieldString(MessageTag::ADDRESS, contact->getAddress());
    ok = m->writeFieldUInt64(MessageTag::USER_ID, contact->getUserId()) && ok;
    ok = m->writeFieldUInt32(MessageTag::TRUST_LEVEL, uint32_t(contact->getTrustLevel())) && ok;
    ok = m->writeFieldUInt64(MessageTag::CREATE_TIME, uint64_t(contact->getCreateTime())) && ok;
    ok = m->writeFieldUInt64(MessageTag::UPDATE_TIME, uint64_t(contact->getUpdateTime())) && ok;
    ok = m->writeFieldBytes(MessageTag::REMOTE_PUBLIC_KEY, contact->getRemotePublicKey()) && ok;
    ok = m->writeFieldBytes(MessageTag::SECRET_KEY, contact->getSecretKey()) && ok;
    ok = writeCard(m.get(), contact->getContactData(), fn) && ok;
    return finish(std::move(m), ok, fn);
}

Message* createNewUserUpdateProfileMessage(uint32_t range, MessageEntity entity, const Profile& profile)
{
    const char* fn = "createNewUserUpdateProfileMessage";
    ContactData card = profile.getContactData();
    if (pictureTooLarge(card, fn))
        return nullptr;
    MessagePtr m(createNewMessage(range, entity, MessageType::USER_UPDATE_PROFILE));
    if (!m)
        return nullptr;
    bool ok = writeCard(m.get(), card, fn);
    return finish(std::move(m), ok, fn);
}

Message* createNewUserUpdateGroupMessage(uint32_t range, MessageEntity entity, const Group* group)
{
    const char* fn = "createNewUserUpdateGroupMessage";
    bool ok = false;
    MessagePtr m = newGroupMessage(range, entity, MessageType::USER_UPDATE_GROUP, group, fn, ok);
    if (!m)
        return nullptr;
    ok = m->writeFieldUInt8(MessageTag::GROUP_TYPE, uint8_t(group->getGroupType())) && ok;
    ok = m->writeFieldString(MessageTag::GROUP_NAME, group->getName()) && ok;
    ok = m->writeFieldBytes(MessageTag::GROUP_IMAGE, group->getImage()) && ok;
    ok = m->writeFieldBytes(MessageTag::GROUP_SECRET_KEY, group->getGroupSecretKey()) && ok;
    ok = m->writeFieldBytes(MessageTag::MEMBER_SECRET_KEY, group->getMemberSecretKey()) && ok;
    // The role travels as its low 8 bits; readers take it back signed.
    ok = m->writeFieldUInt8(MessageTag::GROUP_ROLE, uint8_t(group->getRole() & 0xFF)) && ok;

    std::vector<uint8_t> list;
    TypedBinaryMemoryStream s(&list, true);
    std::vector<std::string> addresses;
    group->listMemberAddresses(addresses);
    s.writeUInt16BE(0);
    uint16_t count = 0;
    for (const std::string& address : addresses) {
        Group::MemberPtr member = group->findMemberByAddress(address);
        if (!member)
            continue;
        std::vector<uint8_t> record;
        TaggedFieldStream rs(&record);
        if (!member->write(rs) || record.size() > 0xFFFF || count == 0xFFFF) {
            ok = false;
            break;
        }
        s.writeUInt16BE(uint16_t(record.size()));
        s.writeBytes(record.data(), int32_t(record.size()));
        ++count;
    }
    list[0] = uint8_t(count >> 8);
    list[1] = uint8_t(count);
    ok = ok && m->writeFieldBytes(MessageTag::MEMBER_LIST, list);
    return finish(std::move(m), ok, fn);
}

Message* createNewGroupDescriptionMessage(uint32_t range, MessageEntity entity, const Group* group)
{
    const char* fn = "createNewGroupDescriptionMessage";
    bool ok = false;
    MessagePtr m = newGroupMessage(range, entity, MessageType::GROUP_DESCRIPTION, group, fn, ok);
    if (!m)
        return nullptr;
    ok = m->writeFieldString(MessageTag::GROUP_NAME, group->getName()) && ok;
    ok = m->writeFieldBytes(MessageTag::GROUP_IMAGE, group->getImage()) && ok;
    ok = m->writeFieldUInt8(MessageTag::GROUP_TYPE, uint8_t(group->getGroupType())) && ok;
    return finish(std::move(m), ok, fn);
}
