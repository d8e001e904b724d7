#pragma once

#include "messages/MessageEntity.h"

#include <cstdint>
#include <string>
#include <vector>

class ContactData;
class Message;
class Profile;

// The factory of outgoing messages. Every function but createNewMessage returns
// the new message already handed to the process-wide message store with its
// content, or null (logged) when a check fails or the message cannot be stored.
// The entity is the conversation partner: none for range 1, a device for range 2,
// a contact for range 3, a group for range 4.

// A message of the type with a random item id, state 0 and the service time; not
// stored (the caller owns it). Null for an unknown range or a missing partner.
Message* createNewMessage(uint32_t range, MessageEntity entity, uint32_t type);

Message* createNewTextMessage(uint32_t range, MessageEntity entity, const std::string& text);
// An empty file name stands for the last component of the path.
Message* createNewFileMessage(uint32_t range, MessageEntity entity, const std::string& text, const std::string& path,
                              const std::string& fileName = std::string());
// An empty preview stands for none.
Message* createNewImageMessage(uint32_t range, MessageEntity entity, const std::string& text, const std::string& path,
                               const std::string& fileName = std::string(),
                               const std::vector<uint8_t>& preview = std::vector<uint8_t>());
// The own card to a contact (range 3).
Message* createNewContactDataMessage(const Contact* contact, const ContactData& card);
Message* createNewContactForwardMessage(uint32_t range, MessageEntity entity, const std::string& text,
                                        const Contact* forwarded);
Message* createNewUserUpdateContactMessage(uint32_t range, MessageEntity entity, const Contact* contact);
Message* createNewUserUpdateProfileMessage(uint32_t range, MessageEntity entity, const Profile& profile);
Message* createNewUserUpdateGroupMessage(uint32_t range, MessageEntity entity, const Group* group);
Message* createNewGroupDescriptionMessage(uint32_t range, MessageEntity entity, const Group* group);
