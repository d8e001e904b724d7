#include "client/TivenClient.h"

#include "client/Event.h"
#include "client/EventBuilder.h"
#include "crypto/Crypto.h"
#include "log/LogPrint.h"
#include "messages/MessageFactory.h"
#include "stores/DeviceStore.h"
#include "stores/GroupStore.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <algorithm>

namespace {
constexpr int32_t kRoleInvited = 10;
constexpr int32_t kRoleAccepted = 20;
constexpr int32_t kRoleMember = 50;
constexpr int32_t kRoleAdministrator = 100;
constexpr int32_t kRoleLeft = -100;
constexpr int32_t kMaxResponseString = 1024;

bool isPendingRole(int32_t role)
{
    return role >= kRoleInvited && role < kRoleMember;
}

bool readUInt64(const std::vector<uint8_t>& data, uint64_t& out)
{
    if (data.size() < 8)
        return false;
    out = 0;
    for (int i = 0; i < 8; i++)
        out = (out << 8) | data[size_t(i)];
    return true;
}
} // namespace

bool TivenClient::createGroup(const std::string& name, int32_t groupType, const std::vector<uint8_t>* image)
{
    std::vector<uint8_t> memberSecret;
    Crypto::newKey(memberSecret);
    Crypto::randomizeKey(memberSecret);
    pushEvent(EventBuilder::groupCreate(name, groupType, image, memberSecret));
    Crypto::wipeKey(memberSecret);
    return true;
}

void TivenClient::onGroupCreateAck(Event* event, const std::vector<uint8_t>& responseData)
{
    uint64_t groupId = 0;
    if (!readUInt64(responseData, groupId) || groupId == 0)
        return;
    Group* group = getOrCreateGroup(groupId);
    if (!group)
        return;
    group->setRole(kRoleAdministrator);
    group->setName(event->readFieldString(EventTag::NAME));
    group->setGroupType(event->readFieldUInt8(EventTag::GROUP_TYPE));
    std::vector<uint8_t> key;
    event->readFieldBytes(EventTag::SECRET_KEY, key);
    group->setMemberSecretKey(key);
    Crypto::secureWipe(key.data(), key.size());
    if (Crypto::isZeroKey(group->getGroupSecretKey())) {
        std::vector<uint8_t> secret;
        Crypto::newKey(secret);
        Crypto::randomizeKey(secret);
        group->setGroupSecretKey(secret);
        Crypto::wipeKey(secret);
    }
    std::vector<uint8_t> image;
    event->readFieldBytes(EventTag::IMAGE, image);
    group->setImage(image);
    group->setCreateTime(int64_t(event->getTime()));
    group->store();
    if (hasDevices())
        queueMessage(createNewUserUpdateGroupMessage(MessageRange::OWN_ACCOUNT, nullptr, group));
    if (Callback* cb = callback())
        cb->onGroupCreated(group);
}

bool TivenClient::inviteToGroup(Group* group, const std::vector<std::string>& addresses)
{
    if (!group)
        return false;
    if (!group->mayAdminister()) {
        LogPrint::log("inviteToGroup: refused, no right to invite");
        return false;
    }
    pushEvent(EventBuilder::groupInvite(group->getGroupId(), group->getName(), addresses));
    return true;
}

bool TivenClient::updateGroupMembers(Group* group, const std::vector<std::string>& addresses)
{
    if (!group)
        return false;
    // Members leave an open group only by themselves.
    if (group->getGroupType() == 0 || group->getRole() < kRoleAdministrator) {
        LogPrint::log("updateGroupMembers: refused, no right to remove members");
        return false;
    }
    pushEvent(EventBuilder::groupMembersChange(group->getGroupId(), addresses));
    return true;
}

bool TivenClient::createGroupInvitation(Group* group, int32_t role, const std::string& text)
{
    if (!group)
        return false;
    if (!group->mayAdminister()) {
        LogPrint::log("createGroupInvitation: refused, no right to invite");
        return false;
    }
    pushEvent(EventBuilder::groupInvitationToken(group->getGroupId(), group->getName(), role, text));
    return true;
}

bool TivenClient::joinGroupByInvitation(const std::string& invitationId)
{
    pushEvent(EventBuilder::groupJoinByInvitation(invitationId));
    return true;
}

void TivenClient::onGroupInvitation(uint64_t groupId, const std::string& groupName, int32_t groupType,
                                    const std::string& anchorAddress)
{
    LogPrint::log("Group Invitation from %s to group %s", anchorAddress, groupName);
    Group* group = groupId ? getOrCreateGroup(groupId) : nullptr;
    if (!group)
        return;
    Callback* cb = callback();
    if (group->getRole() <= kRoleInvited) {
        group->setName(groupName);
        group->setGroupType(groupType);
        group->setAnchorAddress(anchorAddress);
        group->setRole(kRoleInvited);
        group->store();
        if (cb)
            cb->onGroupUpdate(group);
    }
    if (cb)
        cb->onGroupInvitation(groupName, anchorAddress, groupId, std::string());
}

bool TivenClient::storeAndAcceptGroupInvitation(uint64_t groupId, const std::string& groupName,
                                                const std::string& anchorAddress, const std::string& invitationId)
{
    Group* group = groupId ? getOrCreateGroup(groupId) : nullptr;
    if (!group)
        return false;
    if (group->getRole() <= kRoleInvited) {
        group->setName(groupName);
        group->setAnchorAddress(anchorAddress);
        group->setRole(kRoleInvited);
        group->store();
        if (Callback* cb = callback())
            cb->onGroupUpdate(group);
    }
    if (group->getRole() >= kRoleMember)
        return false;
    return acceptGroupInvitation(group, invitationId);
}

bool TivenClient::acceptGroupInvitation(Group* group, const std::string& invitationId)
{
    if (!group)
        return false;
    LogPrint::log("acceptGroupInvitation %s Role: %i", group->getName(), group->getRole());
    if (isPendingRole(group->getRole())) {
        group->setRole(kRoleAccepted);
        std::vector<uint8_t> secret, pub;
        Crypto::newKey(secret);
        Crypto::randomizeKey(secret);
        Crypto::derivePublicKey(secret, pub);
        pushEvent(
            EventBuilder::groupInviteAgree(group->getGroupId(), group->getAnchorAddress(), pub, secret, invitationId));
        Crypto::wipeKey(secret);
        group->store();
        if (Callback* cb = callback())
            cb->onGroupUpdate(group);
    }
    return true;
}

void TivenClient::onGroupInviteAgreeAck(Event* event, int32_t serverState, const std::vector<uint8_t>& responseData)
{
    if (serverState == 5) {
        LogPrint::log("onEventAck: Group Invite Agree already processed.");
        return;
    }
    if (serverState != 1) {
        LogPrint::log("onEventAck: Group Invite Agree, rejected!");
        return;
    }
    // The member secret belongs to the group the event was made for; a response
    // naming another group must not put it there.
    uint64_t groupId = event->readFieldUInt64(EventTag::GROUP_ID);
    uint64_t answered = 0;
    if (readUInt64(responseData, answered) && answered != groupId) {
        LogPrint::log("onEventAck: Group Invite Agree for group %llu answered for group %llu, ignored!",
                      (unsigned long long)groupId, (unsigned long long)answered);
        return;
    }
    Group* group = groupId ? findGroup(groupId) : nullptr;
    if (!group) {
        LogPrint::log("onEventAck: Group Invite Agree, group not found!");
        return;
    }
    std::vector<uint8_t> key;
    event->readFieldBytes(EventTag::SECRET_KEY, key);
    group->setMemberSecretKey(key);
    Crypto::secureWipe(key.data(), key.size());
    group->store();
    if (hasDevices())
        queueMessage(createNewUserUpdateGroupMessage(MessageRange::OWN_ACCOUNT, nullptr, group));
    pushEvent(EventBuilder::groupInviteAck(groupId));
}

void TivenClient::onGroupInvitationAck(uint64_t groupId, uint64_t, const std::string& memberAddress,
                                       const std::vector<uint8_t>& memberPublicKey)
{
    Group* group = groupId ? findGroup(groupId) : nullptr;
    if (!group) {
        LogPrint::log("onGroupInvitationAck: unknown group!");
        return;
    }
    LogPrint::log("Group Invitation Ack from %s for %s", memberAddress, group->getName());
    Group::MemberPtr member = group->findMemberByAddress(memberAddress);
    if (!member) {
        LogPrint::log("Group member not found: %s", memberAddress);
        return;
    }
    if (member->getRole() < kRoleMember) {
        member->setPublicKey(memberPublicKey);
        completeGroupJoin(group, member);
    }
}

void TivenClient::completeGroupJoin(Group* group, const Group::MemberPtr& member)
{
    if (!group || !member)
        return;
    LogPrint::log("completeGroupJoin %s %s Role: %i", group->getName(), member->getAddress(), member->getRole());
    if (!isPendingRole(member->getRole()))
        return;
    std::vector<uint8_t> ephemeral, nonce, enciphered;
    // The same hand-over as the account secret of a device join: an ephemeral
    // X25519 key against the member's key, Salsa20 over the 32 bytes.
    if (!TivenClientConnection::sealJoinUserSecret(member->getPublicKey(), group->getGroupSecretKey(), ephemeral, nonce,
                                                   enciphered)) {
        LogPrint::log("completeGroupJoin: group secret could not be sealed");
        return;
    }
    pushEvent(EventBuilder::groupJoin(group->getGroupId(), member->getAddress(), ephemeral, nonce, enciphered));
}

void TivenClient::onGroupJoinAck(Event* event, int32_t serverState)
{
    if (serverState != 1)
        return;
    uint64_t groupId = event->readFieldUInt64(EventTag::GROUP_ID);
    Group* group = groupId ? getOrCreateGroup(groupId) : nullptr;
    if (!group) {
        LogPrint::log("onEventAck: Group Join, group not found!");
        return;
    }
    sendGroupDescription(group);
}

void TivenClient::onGroupJoin(uint64_t groupId, const std::vector<uint8_t>& ephemeralPublicKey,
                              const std::vector<uint8_t>& nonce, const std::vector<uint8_t>& enciphered)
{
    Group* group = groupId ? findGroup(groupId) : nullptr;
    if (!group) {
        LogPrint::log("onGroupJoin: unknown group!");
        return;
    }
    // Only an invitation that waits for its secret takes one; a member or an
    // administrator keeps its secret and role.
    if (!isPendingRole(group->getRole())) {
        LogPrint::log("onGroupJoin: no pending invitation (role %i), ignored", group->getRole());
        return;
    }
    std::vector<uint8_t> secret;
    if (!TivenClientConnection::openJoinUserSecret(group->getMemberSecretKey(), ephemeralPublicKey, nonce, enciphered,
                                                   secret)) {
        LogPrint::log("onGroupJoin: group secret could not be read");
        return;
    }
    group->setGroupSecretKey(secret);
    Crypto::secureWipe(secret.data(), secret.size());
    group->setRole(kRoleMember);
    group->store();
    if (Callback* cb = callback())
        cb->onGroupUpdate(group);
}

void TivenClient::onGroupUpdateMembers(uint64_t groupId, const std::vector<Group::MemberPtr>& members)
{
    Group* group = groupId ? findGroup(groupId) : nullptr;
    if (!group) {
        LogPrint::log("onGroupUpdateMembers: unknown group!");
        return;
    }
    std::vector<std::string> known;
    group->listMemberAddresses(known);
    for (const std::string& address : known) {
        bool listed = std::any_of(members.begin(), members.end(),
                                  [&address](const Group::MemberPtr& m) { return m && m->getAddress() == address; });
        if (!listed) {
            LogPrint::log("onGroupUpdateMembers: Remove Member: %s", address);
            group->removeMember(address);
        }
    }
    for (const Group::MemberPtr& m : members) {
        if (!m)
            continue;
        Group::MemberPtr member = group->getOrAddMember(m->getAddress());
        member->setRole(m->getRole());
        member->setUserId(m->getUserId());
        member->setPublicKey(m->getPublicKey());
        LogPrint::log(" %s - %llu - %i", m->getAddress(), (unsigned long long)m->getUserId(), m->getRole());
    }
    group->store();
    if (Callback* cb = callback())
        cb->onGroupUpdate(group);
}

bool TivenClient::sendGroupLeave(Group* group)
{
    if (!group)
        return false;
    pushEvent(EventBuilder::groupLeave(group->getGroupId()));
    return true;
}

void TivenClient::leaveGroup(uint64_t groupId)
{
    Group* group = groupId ? findGroup(groupId) : nullptr;
    if (!group)
        return;
    group->setRole(kRoleLeft);
    group->setCreateTime(0);
    group->remove();
    if (Callback* cb = callback())
        cb->onGroupUpdate(group);
}

bool TivenClient::onGroupLeave(uint64_t groupId)
{
    leaveGroup(groupId);
    return true;
}

bool TivenClient::updateGroup(Group* group)
{
    if (!group)
        return false;
    // The same right the members check when the description arrives.
    if (group->getGroupType() != 0 && group->getRole() < GroupRole::Describer) {
        LogPrint::log("updateGroup: refused, no right to describe the group");
        return false;
    }
    if (!group->store())
        return false;
    if (Callback* cb = callback())
        cb->onGroupUpdate(group);
    if (hasDevices())
        queueMessage(createNewUserUpdateGroupMessage(MessageRange::OWN_ACCOUNT, nullptr, group));
    return sendGroupDescription(group) != nullptr;
}

Message* TivenClient::sendGroupDescription(Group* group)
{
    if (!group)
        return nullptr;
    Message* message = createNewGroupDescriptionMessage(MessageRange::GROUP, group, group);
    queueMessage(message);
    return message;
}

void TivenClient::onGroupInvitationTokenAck(Event* event, int32_t serverState, const std::vector<uint8_t>& responseData)
{
    if (serverState != 5)
        return;
    GroupInvitationToken token;
    try {
        std::vector<uint8_t> data(responseData);
        TypedBinaryMemoryStream in(&data, false);
        token.token = in.readString(kMaxResponseString);
    } catch (const char* e) {
        LogPrint::log("onEventAck: Group Invitation Token: %s", e);
        return;
    }
    token.role = event->readFieldUInt8(EventTag::ROLE);
    token.text = event->readFieldString(EventTag::NAME);
    Group* group = findGroup(event->readFieldUInt64(EventTag::GROUP_ID));
    if (Callback* cb = callback())
        cb->onGroupInvitationCreated(group, token);
}

void TivenClient::onGroupJoinByInvitationAck(int32_t serverState, const std::vector<uint8_t>& responseData)
{
    Callback* cb = callback();
    if (!cb)
        return;
    if (serverState != 5) {
        cb->onGroupInvitationInvalid(std::string(), 0);
        return;
    }
    std::string invitationId, groupName, anchor;
    uint64_t groupId = 0;
    try {
        std::vector<uint8_t> data(responseData);
        TypedBinaryMemoryStream in(&data, false);
        invitationId = in.readString(kMaxResponseString);
        groupName = in.readString(kMaxResponseString);
        groupId = in.readUInt64BE();
        anchor = in.readString(kMaxResponseString);
    } catch (const char* e) {
        LogPrint::log("onEventAck: Group Join By Invitation: %s", e);
        cb->onGroupInvitationInvalid(std::string(), 0);
        return;
    }
    if (anchor == mProfile.getAddress())
        cb->onGroupInvitationInvalid(invitationId, 2);
    else
        cb->onGroupInvitation(groupName, anchor, groupId, invitationId);
}
