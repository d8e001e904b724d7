#include "client/TivenClient.h"

#include "client/ClientTimings.h"
#include "client/Event.h"
#include "client/EventStore.h"
#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "log/LogPrint.h"
#include "messages/MessageStore.h"
#include "stores/ContactStore.h"
#include "stores/ServerTime.h"
#include "streams/TypedBinaryMemoryStream.h"

namespace {
void writeKey(TypedBinaryStream& out, const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> k(key);
    k.resize(32, 0);
    out.writeBytes(k.data(), 32);
    Crypto::secureWipe(k.data(), k.size());
}

void writeContactPublicKey(TypedBinaryStream& out, const Contact* contact)
{
    std::vector<uint8_t> pub;
    Crypto::derivePublicKey(contact->getSecretKey(), pub);
    writeKey(out, pub);
}

void writeMemberList(TypedBinaryStream& out, const Event* event)
{
    std::vector<uint8_t> list;
    event->readFieldBytes(EventTag::MEMBER_LIST, list);
    out.writeUInt16BE(uint16_t(list.size()));
    out.writeBytes(list.data(), int32_t(list.size()));
}
} // namespace

bool TivenClient::sendEvent(Event* event)
{
    if (!event || !event->isPending())
        return false;
    event->setLastSend(uint64_t(ServerTime::currentTimeMillis()));
    ClientTimings::Events timings = ClientTimings::get().events;
    event->setRetryAfterMs(timings.resendMs);
    switch (buildAndSendEvent(event)) {
    case SendOutcome::Sent:
        return true;
    case SendOutcome::Retry:
        // The packet ring was full or the connection just went: the event keeps
        // its place and goes out again soon, instead of failing for good.
        LogPrint::log("sendEvent: %s delayed", EventType::name(event->getType()));
        event->setRetryAfterMs(timings.ringFullRetryMs);
        return false;
    case SendOutcome::Failed:
        break;
    }
    event->setState(EventState::EVENT_STATE_FAILED);
    return false;
}

TivenClient::SendOutcome TivenClient::buildAndSendEvent(Event* event)
{
    if (event->getType() == EventType::EVENT_MESSAGE) {
        Message* message = findMessage(event->getId());
        if (!message)
            return SendOutcome::Failed;
        mLastMessageOutcome.store(int(SendOutcome::Failed));
        sendMessage(message);
        return SendOutcome(mLastMessageOutcome.load());
    }

    std::vector<uint8_t> payload;
    TypedBinaryMemoryStream out(&payload, true);
    std::string ownName = mProfile.getContactData().getName().getText();
    try {
        switch (event->getType()) {
        case EventType::EVENT_REGISTRATION_UPDATE: {
            out.writeString(event->readFieldString(EventTag::CLIENT_NAME));
            out.writeUInt8(event->readFieldUInt8(EventTag::CLIENT_TYPE));
            out.writeUInt8(event->readFieldUInt8(EventTag::CLIENT_OS));
            out.writeUInt8(event->readFieldUInt8(EventTag::FLAG));
            std::vector<uint8_t> extra;
            event->readFieldBytes(EventTag::EXTRA_DATA, extra);
            if (extra.size() > 255)
                extra.resize(255);
            out.writeUInt8(uint8_t(extra.size()));
            out.writeBytes(extra.data(), int32_t(extra.size()));
            break;
        }
        case EventType::EVENT_CLIENT_USER_DETACH:
            out.writeUInt64BE(event->readFieldUInt64(EventTag::CLIENT_ID));
            out.writeUInt8(event->readFieldUInt8(EventTag::FLAG) != 0 ? 1 : 0);
            break;
        case EventType::EVENT_CONTACT_REQUEST:
        case EventType::EVENT_CONTACT_REQUEST_ACK:
        case EventType::EVENT_CONTACT_REQUEST_AGREE: {
            std::string address = event->readFieldString(EventTag::ADDRESS);
            Contact* contact = address.empty() ? nullptr : findContactByAddress(address);
            if (!contact)
                return SendOutcome::Failed;
            if (event->getType() == EventType::EVENT_CONTACT_REQUEST) {
                LogPrint::log("Event: Sending Contact Request %s", address);
                out.writeString(contact->getAddress());
                writeContactPublicKey(out, contact);
                out.writeString(ownName);
            } else if (event->getType() == EventType::EVENT_CONTACT_REQUEST_ACK) {
                LogPrint::log("Event: Sending Contact Request Ack %s", address);
                out.writeUInt64BE(contact->getUserId());
                writeContactPublicKey(out, contact);
                out.writeString(ownName);
            } else {
                LogPrint::log("Event: Sending Contact Request Agree %s", address);
                out.writeUInt64BE(contact->getUserId());
            }
            break;
        }
        case EventType::EVENT_GROUP_CREATE: {
            out.writeUInt8(event->readFieldUInt8(EventTag::GROUP_TYPE));
            std::vector<uint8_t> secret, pub;
            event->readFieldBytes(EventTag::SECRET_KEY, secret);
            Crypto::derivePublicKey(secret, pub);
            Crypto::secureWipe(secret.data(), secret.size());
            writeKey(out, pub);
            break;
        }
        case EventType::EVENT_GROUP_INVITE:
            out.writeUInt64BE(event->readFieldUInt64(EventTag::GROUP_ID));
            out.writeString(event->readFieldString(EventTag::NAME));
            writeMemberList(out, event);
            break;
        case EventType::EVENT_GROUP_INVITE_AGREE: {
            out.writeUInt64BE(event->readFieldUInt64(EventTag::GROUP_ID));
            out.writeString(event->readFieldString(EventTag::ADDRESS));
            std::vector<uint8_t> pub;
            event->readFieldBytes(EventTag::PUBLIC_KEY, pub);
            writeKey(out, pub);
            out.writeString(event->readFieldString(EventTag::INVITATION_ID));
            break;
        }
        case EventType::EVENT_GROUP_JOIN: {
            out.writeUInt64BE(event->readFieldUInt64(EventTag::GROUP_ID));
            out.writeString(event->readFieldString(EventTag::ADDRESS));
            std::vector<uint8_t> pub, nonce, sealed;
            event->readFieldBytes(EventTag::PUBLIC_KEY, pub);
            event->readFieldBytes(EventTag::NONCE, nonce);
            event->readFieldBytes(EventTag::SECRET_KEY, sealed);
            writeKey(out, pub);
            nonce.resize(StreamCipher::nonceLength(CipherSalsa20), 0);
            out.writeBytes(nonce.data(), int32_t(nonce.size()));
            writeKey(out, sealed);
            break;
        }
        case EventType::EVENT_GROUP_LEAVE:
        case EventType::EVENT_GROUP_INVITE_ACK:
            out.writeUInt64BE(event->readFieldUInt64(EventTag::GROUP_ID));
            break;
        case EventType::EVENT_GROUP_INVITATION_TOKEN:
            out.writeUInt64BE(event->readFieldUInt64(EventTag::GROUP_ID));
            out.writeString(event->readFieldString(EventTag::GROUP_NAME));
            break;
        case EventType::EVENT_GROUP_JOIN_BY_INVITATION:
            out.writeString(event->readFieldString(EventTag::INVITATION_ID));
            break;
        case EventType::EVENT_GROUP_MEMBERS_CHANGE:
            out.writeUInt64BE(event->readFieldUInt64(EventTag::GROUP_ID));
            writeMemberList(out, event);
            break;
        default:
            return SendOutcome::Failed;
        }
    } catch (const char* e) {
        LogPrint::log("sendEvent: payload of %s not written: %s", EventType::name(event->getType()), e);
        return SendOutcome::Failed;
    }
    bool queued = mConnection.sendEvent(uint8_t(event->getType()), event->getId(), event->getTime(), payload);
    return queued ? SendOutcome::Sent : SendOutcome::Retry;
}

void TivenClient::onEventAck(int32_t eventType, uint64_t eventId, int32_t serverState,
                             const std::vector<uint8_t>& responseData)
{
    Event* event = getEventStore()->find(eventType, eventId);
    if (!event) {
        LogPrint::log("onEventAck: Event not found!");
        return;
    }
    if (!responseData.empty())
        LogPrint::log("onEventAck: responseData size %zu", responseData.size());
    switch (eventType) {
    case EventType::EVENT_CONTACT_REQUEST_AGREE:
        onContactRequestAgreeAck(event, serverState);
        break;
    case EventType::EVENT_GROUP_CREATE:
        onGroupCreateAck(event, responseData);
        break;
    case EventType::EVENT_GROUP_INVITE_AGREE:
        onGroupInviteAgreeAck(event, serverState, responseData);
        break;
    case EventType::EVENT_GROUP_JOIN:
        onGroupJoinAck(event, serverState);
        break;
    case EventType::EVENT_GROUP_LEAVE:
        leaveGroup(event->readFieldUInt64(EventTag::GROUP_ID));
        break;
    case EventType::EVENT_GROUP_INVITATION_TOKEN:
        onGroupInvitationTokenAck(event, serverState, responseData);
        break;
    case EventType::EVENT_GROUP_JOIN_BY_INVITATION:
        onGroupJoinByInvitationAck(serverState, responseData);
        break;
    default:
        break;
    }
    if (event->isPending())
        mEventQueue.ackEvent(event, serverState);
}
