#pragma once

#include "stores/Contact.h"
#include "stores/Device.h"
#include "stores/Group.h"

#include <cstddef>
#include <cstdint>

// The conversation partner handed to the message factory: nothing for the own
// account, a device, a contact or a group. Only its id is kept.
class MessageEntity {
public:
    enum Kind { None, DeviceKind, ContactKind, GroupKind };

    MessageEntity() = default;
    MessageEntity(std::nullptr_t) {}
    MessageEntity(const Device* device) : mKind(device ? DeviceKind : None), mId(device ? device->getClientId() : 0) {}
    MessageEntity(const Contact* contact) : mKind(contact ? ContactKind : None), mId(contact ? contact->getUserId() : 0)
    {
    }
    MessageEntity(const Group* group) : mKind(group ? GroupKind : None), mId(group ? group->getGroupId() : 0) {}

    Kind kind() const { return mKind; }
    uint64_t id() const { return mId; }

private:
    Kind mKind = None;
    uint64_t mId = 0;
};
