#pragma once

#include <cstdint>

// Command ids of the service protocol. Each direction has its own numbering:
// the same number can mean different commands.
namespace ServiceCommand {

enum Client : uint32_t {
    CMD_CLIENT_HEARTBEAT = 2,
    CMD_CLIENT_DISCONNECT = 3,
    CMD_CLIENT_SEND_MESSAGE = 5,
    CMD_CLIENT_RELAY_REQUEST = 6,
    CMD_CLIENT_RELAY_ACK = 7,
    CMD_CLIENT_RELAY_NAK = 9,
    CMD_CLIENT_MESSAGE_DELIVERED = 10,
    CMD_CLIENT_MESSAGE_READ = 12,
    CMD_CLIENT_EVENT = 16,
    CMD_CLIENT_EVENT_ACK = 17,
    CMD_CLIENT_TRANSFER_ITEM = 30,
    CMD_CLIENT_TRANSFER_ITEM_STATUS = 31,
    CMD_CLIENT_CONNECT_NONCE = 56,
    CMD_CLIENT_CONNECT = 57,
    CMD_CLIENT_REGISTER_START = 58,
    CMD_CLIENT_REGISTER = 59,
    CMD_CLIENT_JOIN_USER_REQUEST = 64,
    CMD_CLIENT_JOIN_USER_RESPONSE = 65,
    CMD_CLIENT_VERSION = 80,
};

enum Server : uint32_t {
    CMD_SERVER_HEARTBEAT = 3,
    CMD_SERVER_DELIVER_MESSAGE = 5,
    CMD_SERVER_RELAY_ACK = 6,
    CMD_SERVER_RELAY_REQUEST = 7,
    CMD_SERVER_CONNECT_NAK = 9,
    CMD_SERVER_RELAY_NAK = 10,
    CMD_SERVER_MESSAGE_STATUS = 11,
    CMD_SERVER_MESSAGE_SENT = 12,
    CMD_SERVER_EVENT = 16,
    CMD_SERVER_EVENT_ACK = 17,
    CMD_SERVER_TRANSFER_ITEM_RESPONSE = 30,
    CMD_SERVER_TRANSFER_ITEM_STATUS_REQUEST = 31,
    CMD_SERVER_CONNECT_NONCE_ACK = 56,
    CMD_SERVER_CONNECT_ACK = 57,
    CMD_SERVER_REGISTER_START_ACK = 58,
    CMD_SERVER_REGISTER_ACK = 59,
    CMD_SERVER_REGISTRATION_UPDATE_REQUEST = 62,
    CMD_SERVER_CLIENT_JOIN_USER_REQUEST = 64,
    CMD_SERVER_CLIENT_JOIN_USER_RESPONSE = 65,
    CMD_SERVER_NEW_CLIENT_VERSION = 80,
};

// The CMD_SERVER_ name of a server command, null for an unknown id.
const char* serverCommandName(uint32_t commandId);
// The CMD_CLIENT_ name of a client command, null for an unknown id.
const char* clientCommandName(uint32_t commandId);

} // namespace ServiceCommand

// Types of the server events that travel inside CMD_SERVER_EVENT.
namespace ServerEventType {
enum : uint8_t {
    EVENT_CLIENT_USER_DETACH = 4,
    EVENT_USER_CLIENTS_UPDATE = 5,
    EVENT_CONTACT_REQUEST = 7,
    EVENT_CONTACT_REQUEST_ACK = 8,
    EVENT_GROUP_INVITE = 17,
    EVENT_GROUP_JOIN = 19,
    EVENT_GROUP_LEAVE = 20,
    EVENT_GROUP_MEMBERS_UPDATE = 21,
    EVENT_GROUP_INVITE_ACK = 25,
};
} // namespace ServerEventType

// Relay flags of commands 6 and 7, both ways.
namespace RelayFlags {
enum : uint16_t {
    LOOPBACK_END_POINT = 0x10,
    WANTS_LOCAL = 0x20,
    CONNECT_DATA = 0x100,
    CLIENT_ACK = 0x1000,
};
} // namespace RelayFlags
