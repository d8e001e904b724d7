#include "messages/MessageTypes.h"

const char* MessageType::name(uint32_t type)
{
    switch (type) {
    case TEXT:
        return "TEXT";
    case FILE:
        return "FILE";
    case IMAGE:
        return "IMAGE";
    case CONTACT_DATA:
        return "CONTACT_DATA";
    case CONTACT_FORWARD:
        return "CONTACT_FORWARD";
    case USER_UPDATE_CONTACT:
        return "USER_UPDATE_CONTACT";
    case USER_UPDATE_PROFILE:
        return "USER_UPDATE_PROFILE";
    case USER_UPDATE_GROUP:
        return "USER_UPDATE_GROUP";
    case GROUP_DESCRIPTION:
        return "GROUP_DESCRIPTION";
    default:
        return "UNKNOWN";
    }
}

const char* MessageState::name(uint32_t state)
{
    switch (state) {
    case NONE:
        return "none";
    case QUEUED:
        return "QUEUED";
    case SEND:
        return "SEND";
    case DELIVERED:
        return "DELIVERED";
    case CANCELLED:
        return "CANCELLED";
    case REJECTED:
        return "REJECTED";
    case RECEIVED:
        return "RECEIVED";
    case READ:
        return "READ";
    default:
        return "UNKNOWN";
    }
}
