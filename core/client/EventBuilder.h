#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Event;
class Message;

// Builds the client's outgoing events: each gets its type, a random id, the
// service time, state pending and its payload tags, is registered in the
// process-wide event store and returned for the caller to queue.
class EventBuilder {
public:
    static constexpr size_t kMaxGroupMembers = 100;
    static constexpr size_t kMaxExtraData = 255;

    static Event* registrationUpdate(const std::string& clientName, int32_t clientType, int32_t clientOs,
                                     const std::vector<uint8_t>* extraData, bool flag);
    static Event* clientDetach(uint64_t clientId, bool flag);
    static Event* contactRequest(const std::string& address);
    // Its time is the contact's create time.
    static Event* contactRequestAck(const std::string& address, uint64_t createTime);
    static Event* contactRequestAgree(const std::string& address);
    static Event* groupCreate(const std::string& name, int32_t groupType, const std::vector<uint8_t>* image,
                              const std::vector<uint8_t>& memberSecretKey);
    static Event* groupInvite(uint64_t groupId, const std::string& groupName,
                              const std::vector<std::string>& addresses);
    static Event* groupInviteAgree(uint64_t groupId, const std::string& anchorAddress,
                                   const std::vector<uint8_t>& memberPublicKey,
                                   const std::vector<uint8_t>& memberSecretKey, const std::string& invitationId);
    static Event* groupJoin(uint64_t groupId, const std::string& memberAddress,
                            const std::vector<uint8_t>& ephemeralPublicKey, const std::vector<uint8_t>& nonce,
                            const std::vector<uint8_t>& enciphered);
    static Event* groupLeave(uint64_t groupId);
    static Event* groupInvitationToken(uint64_t groupId, const std::string& groupName, int32_t role,
                                       const std::string& text);
    static Event* groupJoinByInvitation(const std::string& invitationId);
    static Event* groupInviteAck(uint64_t groupId);
    static Event* groupMembersChange(uint64_t groupId, const std::vector<std::string>& addresses);
    // Id and time come from the message; no payload. A message queued again gets
    // its registered event back, pending again when it had been settled.
    static Event* message(const Message* message);

    // The member list form: u8 count, then each address as a string; at most 100.
    static std::vector<uint8_t> memberList(const std::vector<std::string>& addresses);

private:
    static Event* make(int32_t type);
    static Event* publish(Event* event);
};
