#include "client/TivenClient.h"

#include "client/Event.h"
#include "client/EventBuilder.h"
#include "crypto/Crypto.h"
#include "log/LogPrint.h"
#include "messages/MessageFactory.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/ServerTime.h"

namespace {
constexpr int32_t kTrustRemoved = -100;
constexpr int32_t kTrustRequestReceived = 10;
constexpr int32_t kTrustNotAsked = 11;
constexpr int32_t kTrustRequestSent = 20;
constexpr int32_t kTrustRequestSentAfterAccept = 21;
constexpr int32_t kTrustConnected = 50;

bool holdsOtherKey(const Contact* contact, const std::vector<uint8_t>& key)
{
    const std::vector<uint8_t>& known = contact->getRemotePublicKey();
    return !Crypto::isZeroKey(known) && !Crypto::keysEqual(known, key);
}
} // namespace

bool TivenClient::addContact(const std::string& address)
{
    if (address == mProfile.getAddress())
        return false;
    Contact* contact = getOrCreateContact(address);
    if (!contact)
        return false;
    contact->setTrustLevel(kTrustRequestSent);
    contact->setCreateTime(0);
    contact->setUpdateTime(ServerTime::currentTimeMillis());
    contact->store();
    syncContactToOwnDevices(contact);
    pushEvent(EventBuilder::contactRequest(address));
    if (Callback* cb = callback())
        cb->onContactUpdate(contact);
    return true;
}

void TivenClient::onContactRequest(const std::string& address, uint64_t userId, const std::vector<uint8_t>& publicKey,
                                   const std::string& name)
{
    Contact* contact = address.empty() ? nullptr : getOrCreateContact(address);
    if (!contact) {
        LogPrint::log("onContactRequest: could not create contact!");
        return;
    }
    contact->setUserId(userId);
    if (holdsOtherKey(contact, publicKey)) {
        LogPrint::log("onContactRequest: Warning - REMOTE PUBLIC KEY HAS CHANGED - possible security breach!");
        contact->setTrustLevel(kTrustRequestReceived);
    }
    contact->setRemotePublicKey(publicKey);
    contact->setCardName(name);
    if (contact->getTrustLevel() < kTrustRequestReceived) {
        contact->setTrustLevel(kTrustRequestReceived);
        contact->setUpdateTime(ServerTime::currentTimeMillis());
    }
    contact->store();
    if (contact->getTrustLevel() >= kTrustRequestSent) {
        LogPrint::log("onContactRequest: auto accept already connected or invited contact");
        acceptContactRequest(contact);
    } else if (Callback* cb = callback()) {
        cb->onContactRequest(contact);
    }
}

bool TivenClient::acceptContactRequest(Contact* contact)
{
    if (!contact)
        return false;
    LogPrint::log("acceptContactRequest TrustLevel: %i", contact->getTrustLevel());
    if (contact->getTrustLevel() == kTrustNotAsked) {
        contact->setTrustLevel(kTrustRequestSentAfterAccept);
        contact->setUpdateTime(ServerTime::currentTimeMillis());
        contact->store();
        syncContactToOwnDevices(contact);
        pushEvent(EventBuilder::contactRequest(contact->getAddress()));
    } else {
        contact->setTrustLevel(kTrustConnected);
        contact->setCreateTime(0);
        contact->setUpdateTime(ServerTime::currentTimeMillis());
        contact->store();
        pushEvent(EventBuilder::contactRequestAgree(contact->getAddress()));
    }
    if (Callback* cb = callback())
        cb->onContactUpdate(contact);
    return true;
}

void TivenClient::onContactRequestAgreeAck(Event* event, int32_t serverState)
{
    if (serverState != 1)
        return;
    std::string address = event->readFieldString(EventTag::ADDRESS);
    LogPrint::log("Send Contact Request Ack to %s", address);
    Contact* contact = address.empty() ? nullptr : findContactByAddress(address);
    if (!contact)
        return;
    int64_t createTime = ServerTime::currentTimeMillis();
    contact->setCreateTime(createTime);
    contact->store();
    syncContactToOwnDevices(contact);
    pushEvent(EventBuilder::contactRequestAck(address, uint64_t(createTime)));
    sendContactCard(contact);
}

void TivenClient::onContactRequestAck(const std::string& address, uint64_t userId,
                                      const std::vector<uint8_t>& publicKey, const std::string& name,
                                      uint64_t createTime)
{
    Contact* contact = address.empty() ? nullptr : findContactByAddress(address);
    if (!contact || contact->getTrustLevel() < kTrustRequestSent) {
        LogPrint::log("onContactRequestAck from unknown or untrusted contact %s !", address);
        return;
    }
    LogPrint::log("onContactRequestAck TrustLevel: %i", contact->getTrustLevel());
    if (contact->getTrustLevel() >= kTrustConnected && int64_t(createTime) >= contact->getCreateTime())
        return;
    contact->setUserId(userId);
    contact->setCreateTime(int64_t(createTime));
    contact->setCardName(name);
    if (holdsOtherKey(contact, publicKey)) {
        // Never taken silently: the new key waits for the user's decision, as a
        // request with a changed key does.
        LogPrint::log("onContactRequestAck: Warning - REMOTE PUBLIC KEY HAS CHANGED - possible security breach!");
        contact->setRemotePublicKey(publicKey);
        contact->setTrustLevel(kTrustRequestReceived);
        contact->setUpdateTime(ServerTime::currentTimeMillis());
        contact->store();
        if (Callback* cb = callback())
            cb->onContactRequest(contact);
        return;
    }
    contact->setRemotePublicKey(publicKey);
    contact->setTrustLevel(kTrustConnected);
    contact->store();
    queueMessage(createNewContactDataMessage(contact, mProfile.getContactData()));
    if (Callback* cb = callback())
        cb->onContactRequestAck(contact);
}

void TivenClient::removeContact(Contact* contact)
{
    if (!contact)
        return;
    contact->setTrustLevel(kTrustRemoved);
    contact->setCreateTime(0);
    std::vector<uint8_t> key = contact->getSecretKey();
    Crypto::wipeKey(key);
    contact->setSecretKey(key);
    syncContactToOwnDevices(contact);
    contact->remove();
    if (Callback* cb = callback())
        cb->onContactUpdate(contact);
}

Message* TivenClient::sendContactCard(Contact* contact)
{
    if (!contact)
        return nullptr;
    Message* message = createNewContactDataMessage(contact, mProfile.getContactData());
    queueMessage(message);
    return message;
}

Message* TivenClient::syncContactToOwnDevices(Contact* contact)
{
    if (!contact || !hasDevices())
        return nullptr;
    Message* message = createNewUserUpdateContactMessage(MessageRange::OWN_ACCOUNT, nullptr, contact);
    queueMessage(message);
    return message;
}
