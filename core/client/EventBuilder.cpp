#include "client/EventBuilder.h"

#include "client/ClientTimings.h"
#include "client/Event.h"
#include "client/EventStore.h"
#include "crypto/RandomPool.h"
#include "log/LogPrint.h"
#include "messages/Message.h"
#include "stores/ServerTime.h"
#include "streams/TypedBinaryMemoryStream.h"

Event* EventBuilder::make(int32_t type)
{
    uint64_t id;
    do
        id = RandomPool::randomUInt64();
    while (getEventStore()->find(type, id));
    return new Event(type, id, uint64_t(ServerTime::currentTimeMillis()));
}

Event* EventBuilder::publish(Event* event)
{
    getEventStore()->add(event);
    return event;
}

std::vector<uint8_t> EventBuilder::memberList(const std::vector<std::string>& addresses)
{
    size_t count = addresses.size();
    if (count > kMaxGroupMembers) {
        LogPrint::log("Event: LIMIT_GROUP_MAX_MEMBERS exceeded, limiting to max.");
        count = kMaxGroupMembers;
    }
    std::vector<uint8_t> list;
    TypedBinaryMemoryStream out(&list, true);
    out.writeUInt8(uint8_t(count));
    for (size_t i = 0; i < count; i++)
        out.writeString(addresses[i]);
    return list;
}

Event* EventBuilder::registrationUpdate(const std::string& clientName, int32_t clientType, int32_t clientOs,
                                        const std::vector<uint8_t>* extraData, bool flag)
{
    Event* e = make(EventType::EVENT_REGISTRATION_UPDATE);
    e->writeFieldString(EventTag::CLIENT_NAME, clientName);
    e->writeFieldUInt8(EventTag::CLIENT_TYPE, uint8_t(clientType));
    e->writeFieldUInt8(EventTag::CLIENT_OS, uint8_t(clientOs));
    if (extraData && !extraData->empty()) {
        std::vector<uint8_t> extra(*extraData);
        if (extra.size() > kMaxExtraData)
            extra.resize(kMaxExtraData);
        e->writeFieldBytes(EventTag::EXTRA_DATA, extra);
    }
    e->writeFieldUInt8(EventTag::FLAG, flag ? 1 : 0);
    return publish(e);
}

Event* EventBuilder::clientDetach(uint64_t clientId, bool flag)
{
    Event* e = make(EventType::EVENT_CLIENT_USER_DETACH);
    e->writeFieldUInt64(EventTag::CLIENT_ID, clientId);
    e->writeFieldUInt8(EventTag::FLAG, flag ? 1 : 0);
    return publish(e);
}

Event* EventBuilder::contactRequest(const std::string& address)
{
    Event* e = make(EventType::EVENT_CONTACT_REQUEST);
    e->writeFieldString(EventTag::ADDRESS, address);
    return publish(e);
}

Event* EventBuilder::contactRequestAck(const std::string& address, uint64_t createTime)
{
    Event* e = make(EventType::EVENT_CONTACT_REQUEST_ACK);
    e->setTime(createTime);
    e->writeFieldString(EventTag::ADDRESS, address);
    return publish(e);
}

Event* EventBuilder::contactRequestAgree(const std::string& address)
{
    Event* e = make(EventType::EVENT_CONTACT_REQUEST_AGREE);
    e->writeFieldString(EventTag::ADDRESS, address);
    return publish(e);
}

Event* EventBuilder::groupCreate(const std::string& name, int32_t groupType, const std::vector<uint8_t>* image,
                                 const std::vector<uint8_t>& memberSecretKey)
{
    Event* e = make(EventType::EVENT_GROUP_CREATE);
    e->writeFieldString(EventTag::NAME, name);
    e->writeFieldUInt8(EventTag::GROUP_TYPE, uint8_t(groupType));
    if (image && !image->empty())
        e->writeFieldBytes(EventTag::IMAGE, *image);
    e->writeFieldBytes(EventTag::SECRET_KEY, memberSecretKey);
    return publish(e);
}

Event* EventBuilder::groupInvite(uint64_t groupId, const std::string& groupName,
                                 const std::vector<std::string>& addresses)
{
    Event* e = make(EventType::EVENT_GROUP_INVITE);
    e->writeFieldUInt64(EventTag::GROUP_ID, groupId);
    e->writeFieldString(EventTag::NAME, groupName);
    e->writeFieldBytes(EventTag::MEMBER_LIST, memberList(addresses));
    return publish(e);
}

Event* EventBuilder::groupInviteAgree(uint64_t groupId, const std::string& anchorAddress,
                                      const std::vector<uint8_t>& memberPublicKey,
                                      const std::vector<uint8_t>& memberSecretKey, const std::string& invitationId)
{
    Event* e = make(EventType::EVENT_GROUP_INVITE_AGREE);
    e->writeFieldUInt64(EventTag::GROUP_ID, groupId);
    e->writeFieldString(EventTag::ADDRESS, anchorAddress);
    e->writeFieldBytes(EventTag::PUBLIC_KEY, memberPublicKey);
    e->writeFieldBytes(EventTag::SECRET_KEY, memberSecretKey);
    e->writeFieldString(EventTag::INVITATION_ID, invitationId);
    return publish(e);
}

Event* EventBuilder::groupJoin(uint64_t groupId, const std::string& memberAddress,
                               const std::vector<uint8_t>& ephemeralPublicKey, const std::vector<uint8_t>& nonce,
                               const std::vector<uint8_t>& enciphered)
{
    Event* e = make(EventType::EVENT_GROUP_JOIN);
    e->writeFieldUInt64(EventTag::GROUP_ID, groupId);
    e->writeFieldString(EventTag::ADDRESS, memberAddress);
    e->writeFieldBytes(EventTag::PUBLIC_KEY, ephemeralPublicKey);
    e->writeFieldBytes(EventTag::NONCE, nonce);
    e->writeFieldBytes(EventTag::SECRET_KEY, enciphered);
    return publish(e);
}

Event* EventBuilder::groupLeave(uint64_t groupId)
{
    Event* e = make(EventType::EVENT_GROUP_LEAVE);
    e->writeFieldUInt64(EventTag::GROUP_ID, groupId);
    return publish(e);
}

Event* EventBuilder::groupInvitationToken(uint64_t groupId, const std::string& groupName, int32_t role,
                                          const std::string& text)
{
    Event* e = make(EventType::EVENT_GROUP_INVITATION_TOKEN);
    e->writeFieldUInt64(EventTag::GROUP_ID, groupId);
    e->writeFieldString(EventTag::GROUP_NAME, groupName);
    e->writeFieldUInt8(EventTag::ROLE, uint8_t(role));
    e->writeFieldString(EventTag::NAME, text);
    return publish(e);
}

Event* EventBuilder::groupJoinByInvitation(const std::string& invitationId)
{
    Event* e = make(EventType::EVENT_GROUP_JOIN_BY_INVITATION);
    e->writeFieldString(EventTag::INVITATION_ID, invitationId);
    return publish(e);
}

Event* EventBuilder::groupInviteAck(uint64_t groupId)
{
    Event* e = make(EventType::EVENT_GROUP_INVITE_ACK);
    e->writeFieldUInt64(EventTag::GROUP_ID, groupId);
    return publish(e);
}

Event* EventBuilder::groupMembersChange(uint64_t groupId, const std::vector<std::string>& addresses)
{
    Event* e = make(EventType::EVENT_GROUP_MEMBERS_CHANGE);
    e->writeFieldUInt64(EventTag::GROUP_ID, groupId);
    e->writeFieldBytes(EventTag::MEMBER_LIST, memberList(addresses));
    return publish(e);
}

Event* EventBuilder::message(const Message* message)
{
    EventStore* store = getEventStore();
    if (Event* known = store->find(EventType::EVENT_MESSAGE, message->getItemId())) {
        if (!known->isPending()) {
            known->setLastSend(0);
            known->setRetryAfterMs(ClientTimings::get().events.resendMs);
            known->setState(EventState::EVENT_STATE_PENDING);
        }
        return known;
    }
    Event* e = new Event(EventType::EVENT_MESSAGE, message->getItemId(), message->getCreateTime());
    store->add(e);
    if (store->find(EventType::EVENT_MESSAGE, message->getItemId()) != e) {
        // Another thread registered the same message first.
        delete e;
        return store->find(EventType::EVENT_MESSAGE, message->getItemId());
    }
    return e;
}
