// The second stage behind the service callbacks: what the client itself makes
// of the data a server command carried. The join secrets of a device join and
// of a group join, the response data of event acknowledgements (group
// creation, invitation agreement, invitation token, join by invitation), group
// invitations and their acknowledgements, and relay answers. The first byte
// picks the callback; the rest is read as its arguments.
#include "FuzzSupport.h"
#include "client/Event.h"
#include "client/EventBuilder.h"
#include "client/EventStore.h"
#include "client/TivenClient.h"
#include "crypto/Crypto.h"
#include "messages/MessageStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "util/NetworkAddress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class NoCallback : public TivenClient::Callback {
public:
    void onRegisterSuccess(bool) override {}
    void onConnectionStateChanged() override {}
    void onConnectionError(int32_t) override {}
    void onConnectionIdle() override {}
    void onNewClientVersionAvailable(int32_t) override {}
    void onClientInfoRequest() override {}
    void onDeviceJoinRequest(Device*) override {}
    void onDeviceJoinSuccess(bool) override {}
    void onDeviceUpdate(Device*) override {}
    void onDeviceDetach(bool) override {}
    void onProfileUpdate() override {}
    void onContactRequest(Contact*) override {}
    void onContactRequestAck(Contact*) override {}
    void onContactUpdate(Contact*) override {}
    void onGroupCreated(Group* group) override { (void)group->getName(); }
    void onGroupInvitationCreated(Group*, const GroupInvitationToken& token) override { (void)token.token.size(); }
    void onGroupInvitation(const std::string& name, const std::string& anchor, uint64_t, const std::string& id) override
    {
        (void)(name.size() + anchor.size() + id.size());
    }
    void onGroupInvitationInvalid(const std::string&, int32_t) override {}
    void onGroupUpdate(Group*) override {}
    void onReceivedMessage(Message*) override {}
    void onSentMessage(Message*) override {}
    void onMessageStatusChange(Message*) override {}
    void onTransferItemChange(TransferItem*) override {}
    void onTransferItemFinished(TransferItem*) override {}
    void onTransferItemProgress(TransferItem*, float, int32_t) override {}
    bool getTransferFilePath(TransferItem*, std::string&) override { return false; }
};

// Reads the arguments from the input; what is missing reads as zeros.
class Args {
public:
    Args(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t u8() { return mPos < mSize ? mData[mPos++] : 0; }
    uint16_t u16() { return uint16_t(u8() << 8 | u8()); }
    uint64_t u64()
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | u8();
        return v;
    }
    std::vector<uint8_t> bytes()
    {
        size_t n = u8();
        std::vector<uint8_t> out;
        while (n-- > 0 && mPos < mSize)
            out.push_back(mData[mPos++]);
        return out;
    }
    std::string text()
    {
        std::vector<uint8_t> b = bytes();
        return std::string(b.begin(), b.end());
    }
    std::vector<uint8_t> rest() { return std::vector<uint8_t>(mData + mPos, mData + mSize); }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

const uint64_t kPendingGroup = 0x1001, kMemberGroup = 0x1002;
constexpr unsigned kInputsPerWorld = 512;

// One client with the stores it writes. What inputs make (groups, messages,
// events) stays with the world, so a new world replaces it every few hundred
// inputs: a long run keeps its memory flat (a new client costs too much to make
// one for each input).
struct World {
    GroupStore groups;
    MessageStore messages;
    TivenClient client;
    NoCallback callback;
    std::vector<uint8_t> groupMemberSecret;

    World()
    {
        setGroupStore(&groups);
        setMessageStore(&messages);
        static const std::string dir = fuzzTempDir("orv-fuzz-callbacks");
        client.init(1, std::string(64, '1'), &callback, dir);
        Profile& profile = client.profile();
        profile.setAddress("orv*self");
        profile.newClientSecretKey();
        Crypto::newKey(groupMemberSecret);
        Crypto::randomizeKey(groupMemberSecret);
        reset();
    }
    ~World()
    {
        client.shutdown();
        getEventStore()->clear();
        setMessageStore(nullptr);
        setGroupStore(nullptr);
    }

    // The state each input starts from: a device join pending, one group
    // waiting for its secret, one whose member waits for the hand-over.
    void reset()
    {
        client.profile().setUserId(0);
        Group* pending = getGroupStore()->getOrCreate(kPendingGroup);
        pending->setRole(GroupRole::Accepted);
        pending->setName("pending");
        pending->setMemberSecretKey(groupMemberSecret);
        Group* member = getGroupStore()->getOrCreate(kMemberGroup);
        member->setRole(GroupRole::Administrator);
        member->setName("member");
        std::vector<uint8_t> secret(32, 0x42);
        member->setGroupSecretKey(secret);
        member->getOrAddMember("orv*invited")->setRole(GroupRole::Accepted);
    }
};

uint64_t pickGroup(Args& in)
{
    uint8_t g = in.u8();
    return g == 0 ? kPendingGroup : g == 1 ? kMemberGroup : g == 2 ? 0 : 0x2000 + (g & 3);
}

// A fresh pending event of the chosen kind, registered as the client's own
// builders register it.
Event* makeEvent(uint8_t kind, Args& in)
{
    switch (kind % 8) {
    case 0:
        return EventBuilder::contactRequestAgree("orv*" + in.text());
    case 1:
        return EventBuilder::groupCreate(in.text(), in.u8(), nullptr, std::vector<uint8_t>(32, 7));
    case 2:
        return EventBuilder::groupInviteAgree(pickGroup(in), "orv*anchor", std::vector<uint8_t>(32, 1),
                                              std::vector<uint8_t>(32, 2), in.text());
    case 3:
        return EventBuilder::groupJoin(pickGroup(in), "orv*x", {}, {}, {});
    case 4:
        return EventBuilder::groupLeave(0x2000 + (in.u8() & 3));
    case 5:
        return EventBuilder::groupInvitationToken(pickGroup(in), "group", in.u8(), in.text());
    case 6:
        return EventBuilder::groupJoinByInvitation(in.text());
    default:
        return EventBuilder::groupInviteAck(pickGroup(in));
    }
}

} // namespace

ORV_FUZZ_QUIET_LOG

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Never destroyed at exit: the process-wide stores it uses may be gone by then.
    static World* world = nullptr;
    static unsigned inputs = 0;
    if (!world || ++inputs % kInputsPerWorld == 0) {
        delete world;
        world = new World();
    }
    World& w = *world;
    w.reset();
    TivenClient& client = w.client;
    Args in(data + 1, size - 1);
    switch (data[0] % 7) {
    case 0: {
        uint64_t userId = in.u64();
        std::vector<uint8_t> ephemeral = in.bytes(), nonce = in.bytes(), enciphered = in.bytes();
        client.onJoinUserResponse(userId, ephemeral, nonce, enciphered);
        break;
    }
    case 1: {
        uint64_t groupId = pickGroup(in);
        std::vector<uint8_t> ephemeral = in.bytes(), nonce = in.bytes(), enciphered = in.bytes();
        client.onGroupJoin(groupId, ephemeral, nonce, enciphered);
        break;
    }
    case 2: {
        Event* event = makeEvent(in.u8(), in);
        if (!event)
            break;
        int32_t type = event->getType();
        uint64_t id = event->getId();
        int32_t state = int32_t(in.u8()) - 2;
        std::vector<uint8_t> response = in.rest();
        client.onEventAck(type, id, state, response);
        // An acknowledgement for an event the client does not know.
        client.onEventAck(type, id ^ 1, state, response);
        getEventStore()->remove(event);
        delete event;
        break;
    }
    case 3: {
        uint64_t groupId = pickGroup(in);
        uint64_t eventId = in.u64();
        std::string address = (in.u8() & 1) ? std::string("orv*invited") : in.text();
        std::vector<uint8_t> key = in.bytes();
        client.onGroupInvitationAck(groupId, eventId, address, key);
        break;
    }
    case 4: {
        uint64_t groupId = pickGroup(in);
        std::string name = in.text();
        int32_t type = in.u8();
        client.onGroupInvitation(groupId, name, type, in.text());
        break;
    }
    case 5: {
        uint64_t clientId = in.u64();
        uint16_t flags = in.u16();
        client.onRelayAck(clientId, flags, in.rest());
        break;
    }
    default: {
        uint64_t clientId = in.u64();
        client.onRelayNak(clientId, in.u8());
        break;
    }
    }
    return 0;
}
