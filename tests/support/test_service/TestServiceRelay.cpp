#include "TestServiceRelay.h"
#include "TestWire.h"

#include "log/LogPrint.h"

#include "TestFileStore.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>

namespace {

// Client -> service command ids.
enum : uint32_t {
    C_SEND_MESSAGE = 5,
    C_RELAY_REQUEST = 6,
    C_RELAY_ACK = 7,
    C_RELAY_NAK = 9,
    C_MESSAGE_DELIVERED = 10,
    C_MESSAGE_READ = 12,
    C_EVENT = 16,
    C_TRANSFER_ITEM = 30,
    C_TRANSFER_ITEM_STATUS = 31,
    C_JOIN_USER_RESPONSE = 65,
};
// Service -> client command ids.
enum : uint32_t {
    S_DELIVER_MESSAGE = 5,
    S_RELAY_ACK = 6,
    S_RELAY_REQUEST = 7,
    S_RELAY_NAK = 10,
    S_MESSAGE_STATUS = 11,
    S_MESSAGE_SENT = 12,
    S_EVENT_ACK = 17,
    S_TRANSFER_ITEM_RESPONSE = 30,
};
// Event types, both directions.
enum : uint8_t {
    E_REGISTRATION_UPDATE = 1,
    E_CLIENT_USER_DETACH = 4,
    E_USER_CLIENTS_UPDATE = 5,
    E_CONTACT_REQUEST = 7,
    E_CONTACT_REQUEST_ACK = 8,
    E_CONTACT_REQUEST_AGREE = 9,
    E_GROUP_CREATE = 16,
    E_GROUP_INVITE = 17,
    E_GROUP_INVITE_AGREE = 18,
    E_GROUP_JOIN = 19,
    E_GROUP_LEAVE = 20,
    E_GROUP_MEMBERS_UPDATE = 21,
    E_GROUP_INVITATION_TOKEN = 22,
    E_GROUP_JOIN_BY_INVITATION = 23,
    E_GROUP_INVITE_ACK = 25,
    E_GROUP_MEMBERS_CHANGE = 26,
};
// Acknowledgement states.
enum : uint8_t { ACK_FAILED = 0, ACK_OK = 1, ACK_REFUSED = 2, ACK_DONE = 5 };

using In = testwire::Reader;
using Out = testwire::Writer;

std::vector<std::string> readMemberList(In& in)
{
    std::vector<std::string> out;
    uint16_t length = in.u16();
    std::vector<uint8_t> list = in.bytes(length);
    In l(list);
    uint8_t count = l.u8();
    for (uint8_t i = 0; i < count && l.ok; i++) {
        std::string a = l.str();
        if (l.ok)
            out.push_back(a);
    }
    return out;
}

uint64_t nowMillis()
{
    return uint64_t(testwire::nowMillis());
}

} // namespace

TestServiceRelay::TestServiceRelay(TestService& service) : mService(service)
{
    mService.setRelay(this);
}

TestServiceRelay::~TestServiceRelay()
{
    mService.setRelay(nullptr);
}

void TestServiceRelay::attachFileStore(TestFileStore* store)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mpFileStore = store;
    mRegisteredWithStore.clear();
    if (!store)
        return;
    for (const TestService::Device& d : mService.devices())
        if (d.userId != 0 && !mDetached.count(d.clientId)) {
            store->addAccount(d.clientId, d.userId, d.serviceClientPublicKey);
            mRegisteredWithStore[d.clientId] = d.userId;
        }
}

TestServiceRelay::Stats TestServiceRelay::stats() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStats;
}

bool TestServiceRelay::waitFor(const std::function<bool(const Stats&)>& predicate, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return predicate(mStats); });
}

bool TestServiceRelay::findGroup(uint64_t groupId, Group& out) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mGroups.find(groupId);
    if (it == mGroups.end())
        return false;
    out = it->second;
    return true;
}

int TestServiceRelay::deliveredCount(uint64_t clientId, uint64_t itemId) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mDelivered.find(std::make_pair(clientId, itemId));
    return it == mDelivered.end() ? 0 : it->second;
}

bool TestServiceRelay::sentBody(uint64_t itemId, std::vector<uint8_t>& out) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mDeliveries.find(itemId);
    if (it == mDeliveries.end())
        return false;
    out = it->second.body;
    return true;
}

bool TestServiceRelay::isDetached(uint64_t clientId) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mDetached.count(clientId) != 0;
}

bool TestServiceRelay::injectDelivery(uint64_t clientId, uint8_t range, uint64_t senderId, uint64_t groupId,
                                      uint64_t itemId, uint64_t createTime, const std::vector<uint8_t>& body)
{
    Out w;
    w.u8(range).u64(senderId).u64(groupId).u64(itemId).u64(createTime).u8(0).u16(uint16_t(body.size())).bytes(body);
    std::lock_guard<std::mutex> lock(mMutex);
    TestService::Device d;
    if (!deviceLocked(clientId, d))
        return false;
    deliverLocked(clientId, itemId, w.v);
    return true;
}

void TestServiceRelay::notifyLocked()
{
    mChanged.notify_all();
}

uint64_t TestServiceRelay::newIdLocked()
{
    uint64_t id = 0;
    while (id == 0 || mGroups.count(id))
        randombytes_buf(&id, sizeof(id));
    return id;
}

bool TestServiceRelay::deviceLocked(uint64_t clientId, TestService::Device& out) const
{
    return mService.findDevice(clientId, out) && !mDetached.count(clientId);
}

std::vector<TestService::Device> TestServiceRelay::accountDevicesLocked(uint64_t userId) const
{
    std::vector<TestService::Device> out;
    if (userId == 0)
        return out;
    for (const TestService::Device& d : mService.devices())
        if (d.userId == userId && !mDetached.count(d.clientId))
            out.push_back(d);
    return out;
}

bool TestServiceRelay::accountByAddressLocked(const std::string& address, TestService::Device& out) const
{
    if (address.empty())
        return false;
    for (const TestService::Device& d : mService.devices())
        if (d.address == address && d.userId != 0 && !mDetached.count(d.clientId)) {
            out = d;
            return true;
        }
    return false;
}

void TestServiceRelay::registerWithStoreLocked(const TestService::Device& d)
{
    if (!mpFileStore || d.userId == 0)
        return;
    auto it = mRegisteredWithStore.find(d.clientId);
    if (it != mRegisteredWithStore.end() && it->second == d.userId)
        return;
    mpFileStore->addAccount(d.clientId, d.userId, d.serviceClientPublicKey);
    mRegisteredWithStore[d.clientId] = d.userId;
}

// ---- Commands ----

void TestServiceRelay::onDeviceConnected(uint64_t clientId)
{
    std::lock_guard<std::mutex> lock(mMutex);
    TestService::Device d;
    if (deviceLocked(clientId, d))
        registerWithStoreLocked(d);
    handOverLocked(clientId);
}

void TestServiceRelay::onClientCommand(uint64_t clientId, uint32_t commandId, const std::vector<uint8_t>& payload)
{
    switch (commandId) {
    case C_SEND_MESSAGE:
        onSendMessage(clientId, payload);
        break;
    case C_MESSAGE_DELIVERED:
        onMessageDelivered(clientId, payload);
        break;
    case C_MESSAGE_READ: {
        std::lock_guard<std::mutex> lock(mMutex);
        mStats.readMarkers++;
        if (payload.size() >= 17) {
            uint64_t itemId = 0;
            for (size_t i = 9; i < 17; ++i)
                itemId = itemId << 8 | payload[i];
            mStats.readMarkersByItem[itemId]++;
        }
        notifyLocked();
        break;
    }
    case C_EVENT:
        onEvent(clientId, payload);
        break;
    case C_TRANSFER_ITEM:
        onTransferItem(clientId, payload);
        break;
    case C_TRANSFER_ITEM_STATUS:
        onTransferItemStatus(clientId, payload);
        break;
    case C_RELAY_REQUEST:
        onRelayRequest(clientId, payload);
        break;
    case C_RELAY_ACK:
        onRelayAck(clientId, payload);
        break;
    case C_RELAY_NAK:
        onRelayNak(clientId, payload);
        break;
    case C_JOIN_USER_RESPONSE: {
        // The service has moved the joining device into the account; the
        // file store takes it from now on, as it would for any account device.
        In in(payload);
        uint64_t joining = in.u64();
        std::lock_guard<std::mutex> lock(mMutex);
        TestService::Device d;
        if (in.ok && deviceLocked(joining, d) && d.userId != 0) {
            registerWithStoreLocked(d);
            sendClientsUpdateLocked(d.userId);
        }
        break;
    }
    default:
        break;
    }
}

void TestServiceRelay::deliverLocked(uint64_t clientId, uint64_t itemId, const std::vector<uint8_t>& payload)
{
    Backlog& b = mBacklogs[clientId];
    b.waiting.emplace_back(itemId, payload);
    mStats.deliveries++;
    handOverLocked(clientId);
}

void TestServiceRelay::handOverLocked(uint64_t clientId)
{
    Backlog& b = mBacklogs[clientId];
    while (b.inFlight.size() < kDeliveryWindow && !b.waiting.empty()) {
        auto next = std::move(b.waiting.front());
        b.waiting.pop_front();
        if (b.inFlight.count(next.first))
            continue;
        b.inFlight.insert(next.first);
        mService.queueReliable(clientId, S_DELIVER_MESSAGE, next.second, next.first);
    }
}

void TestServiceRelay::sendStatusLocked(const Delivery& delivery, uint64_t itemId, uint8_t status)
{
    mService.queueCommand(delivery.senderClientId, S_MESSAGE_STATUS,
                          Out().u8(delivery.range).u64(delivery.statusReceiverId).u64(itemId).u8(status).v);
}

void TestServiceRelay::onSendMessage(uint64_t clientId, const std::vector<uint8_t>& payload)
{
    In in(payload);
    uint8_t range = in.u8();
    uint64_t receiverId = in.u64();
    uint64_t itemId = in.u64();
    uint64_t createTime = in.u64();
    uint16_t length = in.u16();
    std::vector<uint8_t> body = in.bytes(length);
    std::lock_guard<std::mutex> lock(mMutex);
    mStats.messagesSent++;
    notifyLocked();
    TestService::Device sender;
    if (!in.ok || !deviceLocked(clientId, sender) || sender.userId == 0)
        return;

    auto known = mDeliveries.find(itemId);
    if (known != mDeliveries.end()) {
        // The client sent it again (its status was lost or late): answer, but
        // deliver only once.
        mStats.messagesRepeated++;
        const Delivery& d = known->second;
        sendStatusLocked(d, itemId, d.refused && !d.delivered ? 2 : 1);
        if (d.delivered)
            sendStatusLocked(d, itemId, 3);
        return;
    }

    Delivery d;
    d.senderClientId = clientId;
    d.range = range;
    d.createTime = createTime;
    d.body = body;
    std::vector<uint64_t> targets;
    std::vector<uint64_t> copyTargets;
    uint64_t senderField = sender.userId;
    uint64_t groupField = 0;
    switch (range) {
    case 1:
        d.statusReceiverId = 0;
        senderField = clientId;
        for (const auto& dev : accountDevicesLocked(sender.userId))
            if (dev.clientId != clientId)
                targets.push_back(dev.clientId);
        break;
    case 2: {
        d.statusReceiverId = receiverId;
        senderField = clientId;
        TestService::Device target;
        if (deviceLocked(receiverId, target) && target.userId == sender.userId && receiverId != clientId)
            targets.push_back(receiverId);
        break;
    }
    case 3:
        d.statusReceiverId = receiverId;
        for (const auto& dev : accountDevicesLocked(receiverId))
            targets.push_back(dev.clientId);
        for (const auto& dev : accountDevicesLocked(sender.userId))
            if (dev.clientId != clientId)
                copyTargets.push_back(dev.clientId);
        break;
    case 4: {
        d.statusReceiverId = sender.userId;
        groupField = receiverId;
        auto g = mGroups.find(receiverId);
        if (g != mGroups.end()) {
            for (const GroupMember& m : g->second.members) {
                if (m.userId == sender.userId || m.role < 50)
                    continue;
                for (const auto& dev : accountDevicesLocked(m.userId))
                    targets.push_back(dev.clientId);
            }
            for (const auto& dev : accountDevicesLocked(sender.userId))
                if (dev.clientId != clientId)
                    copyTargets.push_back(dev.clientId);
        }
        break;
    }
    default:
        break;
    }
    bool noReceiver = ((range == 2 || range == 3) && targets.empty()) || (range == 4 && !mGroups.count(receiverId)) ||
                      range < 1 || range > 4;
    d.waiting.insert(targets.begin(), targets.end());
    auto& stored = mDeliveries[itemId] = d;
    if (noReceiver) {
        stored.refused = true;
        sendStatusLocked(stored, itemId, 2);
        return;
    }
    sendStatusLocked(stored, itemId, 1);
    Out deliver;
    deliver.u8(range).u64(senderField).u64(groupField).u64(itemId).u64(createTime).u8(0).u16(length).bytes(body);
    for (uint64_t target : targets)
        deliverLocked(target, itemId, deliver.v);
    Out copy;
    copy.u8(range).u64(receiverId).u64(itemId).u64(createTime).u16(length).bytes(body);
    for (uint64_t target : copyTargets) {
        mService.queueCommand(target, S_MESSAGE_SENT, copy.v);
        mStats.copies++;
    }
    if (targets.empty()) {
        stored.delivered = true;
        sendStatusLocked(stored, itemId, 3);
    }
}

void TestServiceRelay::onMessageDelivered(uint64_t clientId, const std::vector<uint8_t>& payload)
{
    In in(payload);
    in.u8();
    in.u64();
    uint64_t itemId = in.u64();
    uint8_t accepted = in.u8();
    if (!in.ok)
        return;
    mService.acknowledge(clientId, itemId);
    std::lock_guard<std::mutex> lock(mMutex);
    Backlog& b = mBacklogs[clientId];
    b.inFlight.erase(itemId);
    if (accepted) {
        mStats.deliveredAcks++;
        mDelivered[std::make_pair(clientId, itemId)]++;
    } else {
        mStats.refusedAcks++;
    }
    auto it = mDeliveries.find(itemId);
    if (it != mDeliveries.end()) {
        Delivery& d = it->second;
        d.waiting.erase(clientId);
        if (accepted && !d.delivered) {
            d.delivered = true;
            sendStatusLocked(d, itemId, 3);
        } else if (!accepted && !d.delivered && !d.refused && d.waiting.empty()) {
            d.refused = true;
            sendStatusLocked(d, itemId, 2);
        }
    }
    handOverLocked(clientId);
    notifyLocked();
}

// ---- Events ----

void TestServiceRelay::sendEventAckLocked(uint64_t clientId, uint8_t type, uint64_t id, uint8_t state,
                                          const std::vector<uint8_t>& response)
{
    mService.queueCommand(clientId, S_EVENT_ACK,
                          Out().u8(type).u64(id).u8(state).u16(uint16_t(response.size())).bytes(response).v);
}

void TestServiceRelay::queueEventToUserLocked(uint64_t userId, uint8_t type, uint64_t eventId, uint64_t time,
                                              const std::vector<uint8_t>& fields, uint64_t exceptClientId)
{
    for (const auto& dev : accountDevicesLocked(userId))
        if (dev.clientId != exceptClientId)
            mService.queueEvent(dev.clientId, type, eventId, time, fields);
}

void TestServiceRelay::sendClientsUpdateLocked(uint64_t userId)
{
    std::vector<TestService::Device> devices = accountDevicesLocked(userId);
    Out w;
    w.u16(uint16_t(devices.size()));
    for (const auto& dev : devices)
        w.u64(dev.clientId)
            .str(dev.name)
            .key(dev.clientPublicKey)
            .u8(uint8_t(dev.clientType))
            .u8(uint8_t(dev.clientOs));
    uint64_t eventId = 0;
    randombytes_buf(&eventId, sizeof(eventId));
    for (const auto& dev : devices)
        mService.queueEvent(dev.clientId, E_USER_CLIENTS_UPDATE, eventId, nowMillis(), w.v);
}

void TestServiceRelay::sendMembersUpdateLocked(const Group& group, const std::set<uint64_t>& alsoUsers)
{
    Out w;
    w.u64(group.groupId).u8(uint8_t(group.members.size()));
    std::set<uint64_t> users(alsoUsers);
    for (const GroupMember& m : group.members) {
        w.str(m.address).u64(m.userId).u8(uint8_t(m.role)).key(m.publicKey);
        users.insert(m.userId);
    }
    uint64_t eventId = 0;
    randombytes_buf(&eventId, sizeof(eventId));
    for (uint64_t user : users)
        queueEventToUserLocked(user, E_GROUP_MEMBERS_UPDATE, eventId, nowMillis(), w.v);
}

TestServiceRelay::GroupMember* TestServiceRelay::findMemberLocked(Group& group, const std::string& address)
{
    for (GroupMember& m : group.members)
        if (m.address == address)
            return &m;
    return nullptr;
}

void TestServiceRelay::onEvent(uint64_t clientId, const std::vector<uint8_t>& payload)
{
    In in(payload);
    uint8_t type = in.u8();
    uint64_t id = in.u64();
    uint64_t time = in.u64();
    std::vector<uint8_t> fields = in.rest();
    std::lock_guard<std::mutex> lock(mMutex);
    mStats.events++;
    mStats.eventsByType[type]++;
    notifyLocked();
    TestService::Device sender;
    if (!in.ok || !deviceLocked(clientId, sender)) {
        sendEventAckLocked(clientId, type, id, ACK_FAILED, {});
        return;
    }
    In f(fields);
    switch (type) {
    case E_REGISTRATION_UPDATE:
        sendEventAckLocked(clientId, type, id, ACK_OK, {});
        break;
    case E_CLIENT_USER_DETACH: {
        uint64_t target = f.u64();
        uint8_t flag = f.u8();
        TestService::Device d;
        if (!f.ok || !deviceLocked(target, d) || d.userId != sender.userId || target == clientId) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            break;
        }
        mService.queueEvent(target, E_CLIENT_USER_DETACH, id, time, Out().u64(target).u8(flag).v);
        mDetached.insert(target);
        sendEventAckLocked(clientId, type, id, ACK_OK, {});
        sendClientsUpdateLocked(sender.userId);
        break;
    }
    case E_CONTACT_REQUEST: {
        std::string address = f.str();
        std::vector<uint8_t> key = f.bytes(32);
        std::string name = f.str();
        TestService::Device target;
        if (!f.ok || !accountByAddressLocked(address, target) || target.userId == sender.userId) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            break;
        }
        queueEventToUserLocked(target.userId, E_CONTACT_REQUEST, sender.userId, time,
                               Out().str(sender.address).key(key).str(name).v);
        sendEventAckLocked(clientId, type, id, ACK_OK, {});
        break;
    }
    case E_CONTACT_REQUEST_AGREE:
        sendEventAckLocked(clientId, type, id, ACK_OK, {});
        break;
    case E_CONTACT_REQUEST_ACK: {
        uint64_t userId = f.u64();
        std::vector<uint8_t> key = f.bytes(32);
        std::string name = f.str();
        if (!f.ok || accountDevicesLocked(userId).empty()) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            break;
        }
        queueEventToUserLocked(userId, E_CONTACT_REQUEST_ACK, sender.userId, time,
                               Out().u64(time).str(sender.address).key(key).str(name).v);
        sendEventAckLocked(clientId, type, id, ACK_OK, {});
        break;
    }
    default:
        handleGroupEventLocked(clientId, sender, type, id, fields);
        break;
    }
}

void TestServiceRelay::handleGroupEventLocked(uint64_t clientId, const TestService::Device& sender, uint8_t type,
                                              uint64_t id, const std::vector<uint8_t>& payload)
{
    In f(payload);
    uint64_t now = nowMillis();
    switch (type) {
    case E_GROUP_CREATE: {
        uint8_t groupType = f.u8();
        std::vector<uint8_t> key = f.bytes(32);
        if (!f.ok) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            return;
        }
        Group g;
        g.groupId = newIdLocked();
        g.type = groupType;
        g.members.push_back(GroupMember{sender.address, sender.userId, 100, key});
        mGroups[g.groupId] = g;
        sendEventAckLocked(clientId, type, id, ACK_OK, Out().u64(g.groupId).v);
        sendMembersUpdateLocked(mGroups[g.groupId], {});
        return;
    }
    case E_GROUP_INVITE: {
        uint64_t groupId = f.u64();
        std::string name = f.str();
        std::vector<std::string> addresses = readMemberList(f);
        auto it = mGroups.find(groupId);
        if (!f.ok || it == mGroups.end() || !findMemberLocked(it->second, sender.address)) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            return;
        }
        Group& g = it->second;
        g.name = name;
        for (const std::string& address : addresses) {
            TestService::Device invitee;
            if (!accountByAddressLocked(address, invitee) || findMemberLocked(g, address))
                continue;
            g.members.push_back(GroupMember{address, invitee.userId, 10, std::vector<uint8_t>(32, 0)});
            uint64_t eventId = 0;
            randombytes_buf(&eventId, sizeof(eventId));
            queueEventToUserLocked(invitee.userId, E_GROUP_INVITE, eventId, now,
                                   Out().u64(groupId).u8(uint8_t(g.type)).str(g.name).str(sender.address).v);
        }
        sendEventAckLocked(clientId, type, id, ACK_OK, {});
        sendMembersUpdateLocked(g, {});
        return;
    }
    case E_GROUP_MEMBERS_CHANGE: {
        uint64_t groupId = f.u64();
        std::vector<std::string> addresses = readMemberList(f);
        auto it = mGroups.find(groupId);
        if (!f.ok || it == mGroups.end() || !findMemberLocked(it->second, sender.address)) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            return;
        }
        Group& g = it->second;
        std::set<uint64_t> removed;
        for (auto m = g.members.begin(); m != g.members.end();) {
            // The list names the members to remove; the sender stays.
            bool keep = m->address == sender.address ||
                        std::find(addresses.begin(), addresses.end(), m->address) == addresses.end();
            if (!keep) {
                removed.insert(m->userId);
                m = g.members.erase(m);
            } else {
                ++m;
            }
        }
        sendEventAckLocked(clientId, type, id, ACK_OK, {});
        sendMembersUpdateLocked(g, removed);
        return;
    }
    case E_GROUP_INVITE_AGREE: {
        uint64_t groupId = f.u64();
        std::string anchor = f.str();
        std::vector<uint8_t> key = f.bytes(32);
        std::string invitationId = f.str();
        auto it = mGroups.find(groupId);
        if (!f.ok || it == mGroups.end()) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            return;
        }
        Group& g = it->second;
        GroupMember* m = findMemberLocked(g, sender.address);
        if (!m) {
            auto token = mTokens.find(invitationId);
            if (invitationId.empty() || token == mTokens.end() || token->second.first != groupId) {
                sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
                return;
            }
            g.members.push_back(GroupMember{sender.address, sender.userId, 10, key});
            m = &g.members.back();
        }
        if (m->role >= 50) {
            sendEventAckLocked(clientId, type, id, ACK_DONE, {});
            return;
        }
        m->role = 20;
        m->publicKey = key;
        sendEventAckLocked(clientId, type, id, ACK_OK, Out().u64(groupId).v);
        sendMembersUpdateLocked(g, {});
        TestService::Device anchorAccount;
        uint64_t anchorUser = 0;
        if (accountByAddressLocked(anchor, anchorAccount) && findMemberLocked(g, anchor))
            anchorUser = anchorAccount.userId;
        else
            for (const GroupMember& admin : g.members)
                if (admin.role >= 100)
                    anchorUser = admin.userId;
        uint64_t eventId = 0;
        randombytes_buf(&eventId, sizeof(eventId));
        queueEventToUserLocked(anchorUser, E_GROUP_INVITE_ACK, eventId, now,
                               Out().u64(groupId).str(sender.address).key(key).v);
        return;
    }
    case E_GROUP_INVITE_ACK:
        sendEventAckLocked(clientId, type, id, ACK_OK, {});
        return;
    case E_GROUP_JOIN: {
        uint64_t groupId = f.u64();
        std::string address = f.str();
        std::vector<uint8_t> ephemeral = f.bytes(32);
        std::vector<uint8_t> nonce = f.bytes(8);
        std::vector<uint8_t> sealed = f.bytes(32);
        auto it = mGroups.find(groupId);
        GroupMember* m = it == mGroups.end() ? nullptr : findMemberLocked(it->second, address);
        if (!f.ok || !m || !findMemberLocked(it->second, sender.address)) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            return;
        }
        m->role = 50;
        uint64_t eventId = 0;
        randombytes_buf(&eventId, sizeof(eventId));
        queueEventToUserLocked(m->userId, E_GROUP_JOIN, eventId, now,
                               Out().u64(groupId).key(ephemeral).bytes(nonce).key(sealed).v);
        sendMembersUpdateLocked(it->second, {});
        sendEventAckLocked(clientId, type, id, ACK_OK, {});
        return;
    }
    case E_GROUP_LEAVE: {
        uint64_t groupId = f.u64();
        auto it = mGroups.find(groupId);
        if (!f.ok || it == mGroups.end()) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            return;
        }
        Group& g = it->second;
        g.members.erase(std::remove_if(g.members.begin(), g.members.end(),
                                       [&](const GroupMember& m) { return m.userId == sender.userId; }),
                        g.members.end());
        sendEventAckLocked(clientId, type, id, ACK_OK, {});
        queueEventToUserLocked(sender.userId, E_GROUP_LEAVE, id, now, Out().u64(groupId).v, clientId);
        sendMembersUpdateLocked(g, {});
        return;
    }
    case E_GROUP_INVITATION_TOKEN: {
        uint64_t groupId = f.u64();
        f.str();
        auto it = mGroups.find(groupId);
        if (!f.ok || it == mGroups.end() || !findMemberLocked(it->second, sender.address)) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            return;
        }
        uint8_t raw[12];
        randombytes_buf(raw, sizeof(raw));
        char hex[25];
        sodium_bin2hex(hex, sizeof(hex), raw, sizeof(raw));
        std::string token(hex);
        mTokens[token] = std::make_pair(groupId, sender.address);
        sendEventAckLocked(clientId, type, id, ACK_DONE, Out().str(token).v);
        return;
    }
    case E_GROUP_JOIN_BY_INVITATION: {
        std::string token = f.str();
        auto it = mTokens.find(token);
        if (!f.ok || it == mTokens.end() || !mGroups.count(it->second.first)) {
            sendEventAckLocked(clientId, type, id, ACK_REFUSED, {});
            return;
        }
        const Group& g = mGroups[it->second.first];
        sendEventAckLocked(clientId, type, id, ACK_DONE,
                           Out().str(token).str(g.name).u64(g.groupId).str(it->second.second).v);
        return;
    }
    default:
        sendEventAckLocked(clientId, type, id, ACK_FAILED, {});
        return;
    }
}

// ---- Transfers ----

void TestServiceRelay::onTransferItemStatus(uint64_t clientId, const std::vector<uint8_t>& payload)
{
    In in(payload);
    in.u64();
    uint64_t itemId = in.u64();
    uint8_t available = in.u8();
    if (!in.ok)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (available)
        mItemHolders[itemId] = clientId;
}

void TestServiceRelay::onTransferItem(uint64_t clientId, const std::vector<uint8_t>& payload)
{
    In in(payload);
    uint64_t owner = in.u64();
    uint64_t itemId = in.u64();
    in.u8();
    in.u64();
    uint8_t tryLocal = in.u8();
    if (!in.ok)
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    mStats.transferRequests++;
    notifyLocked();
    uint64_t holder = 0;
    uint8_t peer = 0;
    auto h = mItemHolders.find(itemId);
    if (h != mItemHolders.end()) {
        holder = h->second;
        TestService::Device d;
        if (tryLocal && deviceLocked(holder, d) && d.connected && holder != clientId)
            peer = 1;
    }
    Out w;
    w.u64(owner).u64(itemId).u8(peer).u8(0).u64(holder);
    if (mpFileStore && mpFileStore->isComplete(itemId))
        w.u8(2).u8(1).u8(127).u8(0).u8(0).u8(1).u16(mpFileStore->port());
    else
        w.u8(0);
    mService.queueCommand(clientId, S_TRANSFER_ITEM_RESPONSE, w.v);
}

void TestServiceRelay::onRelayRequest(uint64_t clientId, const std::vector<uint8_t>& payload)
{
    In in(payload);
    uint64_t holder = in.u64();
    uint16_t flags = in.u16();
    uint32_t address = in.u32();
    in.u16();
    std::lock_guard<std::mutex> lock(mMutex);
    mStats.relayRequests++;
    notifyLocked();
    TestService::Device requester;
    if (!in.ok || !deviceLocked(clientId, requester))
        return;
    Out w;
    w.u64(requester.userId).u64(clientId).u16(flags).u32(address).u16(3030);
    if (flags & 0x10)
        w.u32(0x7f000001).u16(3030);
    mService.queueCommand(holder, S_RELAY_REQUEST, w.v);
}

void TestServiceRelay::onRelayAck(uint64_t clientId, const std::vector<uint8_t>& payload)
{
    In in(payload);
    uint64_t requester = in.u64();
    uint16_t flags = in.u16();
    in.u32();
    in.u16();
    if (flags & 0x10) {
        in.u32();
        in.u16();
    }
    std::vector<uint8_t> connectData;
    if (flags & 0x100) {
        uint16_t n = in.u16();
        connectData = in.bytes(n);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mStats.relayAcks++;
    notifyLocked();
    if (!in.ok)
        return;
    Out w;
    w.u64(clientId).u16(flags).u32(0x7f000001).u16(3030);
    if (flags & 0x10)
        w.u32(0x7f000001).u16(3030);
    if (flags & 0x100)
        w.u16(uint16_t(connectData.size())).bytes(connectData);
    mService.queueCommand(requester, S_RELAY_ACK, w.v);
}

void TestServiceRelay::onRelayNak(uint64_t clientId, const std::vector<uint8_t>& payload)
{
    In in(payload);
    uint64_t requester = in.u64();
    uint8_t reason = in.u8();
    std::lock_guard<std::mutex> lock(mMutex);
    mStats.relayNaks++;
    notifyLocked();
    if (in.ok)
        mService.queueCommand(requester, S_RELAY_NAK, Out().u64(clientId).u8(reason).v);
}
