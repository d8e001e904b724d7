#include "client/Event.h"

#include "client/ClientTimings.h"
#include "crypto/Crypto.h"
#include "streams/TypedBinaryMemoryStream.h"

const char* EventType::name(int32_t type)
{
    switch (type) {
    case EVENT_REGISTRATION_UPDATE:
        return "EVENT_REGISTRATION_UPDATE";
    case EVENT_CLIENT_USER_DETACH:
        return "EVENT_CLIENT_USER_DETACH";
    case EVENT_CONTACT_REQUEST:
        return "EVENT_CONTACT_REQUEST";
    case EVENT_CONTACT_REQUEST_ACK:
        return "EVENT_CONTACT_REQUEST_ACK";
    case EVENT_CONTACT_REQUEST_AGREE:
        return "EVENT_CONTACT_REQUEST_AGREE";
    case EVENT_GROUP_CREATE:
        return "EVENT_GROUP_CREATE";
    case EVENT_GROUP_INVITE:
        return "EVENT_GROUP_INVITE";
    case EVENT_GROUP_INVITE_AGREE:
        return "EVENT_GROUP_INVITE_AGREE";
    case EVENT_GROUP_JOIN:
        return "EVENT_GROUP_JOIN";
    case EVENT_GROUP_LEAVE:
        return "EVENT_GROUP_LEAVE";
    case EVENT_GROUP_INVITATION_TOKEN:
        return "EVENT_GROUP_INVITATION_TOKEN";
    case EVENT_GROUP_JOIN_BY_INVITATION:
        return "EVENT_GROUP_JOIN_BY_INVITATION";
    case EVENT_GROUP_INVITE_ACK:
        return "EVENT_GROUP_INVITE_ACK";
    case EVENT_GROUP_MEMBERS_CHANGE:
        return "EVENT_GROUP_MEMBERS_CHANGE";
    case EVENT_MESSAGE:
        return "EVENT_MESSAGE";
    default:
        return "UNKNOWN";
    }
}

Event::Event(int32_t type, uint64_t id, uint64_t time)
    : mType(type), mId(id), mTime(time), mRetryAfterMs(ClientTimings::get().events.resendMs)
{
}

Event::~Event()
{
    // Payloads carry secrets (member and group keys).
    Crypto::secureWipe(mPayload.data(), mPayload.size());
}

std::vector<uint8_t> Event::getPayload() const
{
    std::lock_guard<std::mutex> lock(mPayloadMutex);
    return mPayload;
}

bool Event::writeFieldUInt8(uint8_t tag, uint8_t value)
{
    std::lock_guard<std::mutex> lock(mPayloadMutex);
    TaggedFieldStream s(&mPayload);
    return s.writeFieldUInt8(tag, value);
}

bool Event::writeFieldUInt64(uint8_t tag, uint64_t value)
{
    std::lock_guard<std::mutex> lock(mPayloadMutex);
    TaggedFieldStream s(&mPayload);
    return s.writeFieldUInt64(tag, value);
}

bool Event::writeFieldString(uint8_t tag, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mPayloadMutex);
    TaggedFieldStream s(&mPayload);
    return s.writeFieldString(tag, value);
}

bool Event::writeFieldBytes(uint8_t tag, const std::vector<uint8_t>& value)
{
    std::lock_guard<std::mutex> lock(mPayloadMutex);
    TaggedFieldStream s(&mPayload);
    return s.writeFieldBytes(tag, value);
}

bool Event::hasField(uint8_t tag) const
{
    std::lock_guard<std::mutex> lock(mPayloadMutex);
    std::vector<uint8_t> copy(mPayload);
    TaggedFieldStream s(&copy);
    return s.hasField(tag);
}

uint8_t Event::readFieldUInt8(uint8_t tag) const
{
    std::lock_guard<std::mutex> lock(mPayloadMutex);
    std::vector<uint8_t> copy(mPayload);
    TaggedFieldStream s(&copy);
    return s.readFieldUInt8(tag);
}

uint64_t Event::readFieldUInt64(uint8_t tag) const
{
    std::lock_guard<std::mutex> lock(mPayloadMutex);
    std::vector<uint8_t> copy(mPayload);
    TaggedFieldStream s(&copy);
    return s.readFieldUInt64(tag);
}

std::string Event::readFieldString(uint8_t tag) const
{
    std::lock_guard<std::mutex> lock(mPayloadMutex);
    std::vector<uint8_t> copy(mPayload);
    TaggedFieldStream s(&copy);
    return s.readFieldString(tag);
}

uint16_t Event::readFieldBytes(uint8_t tag, std::vector<uint8_t>& out) const
{
    std::lock_guard<std::mutex> lock(mPayloadMutex);
    std::vector<uint8_t> copy(mPayload);
    TaggedFieldStream s(&copy);
    uint16_t n = s.readFieldBytes(tag, out);
    Crypto::secureWipe(copy.data(), copy.size());
    return n;
}
