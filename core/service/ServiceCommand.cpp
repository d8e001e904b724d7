#include "service/ServiceCommand.h"

namespace ServiceCommand {

const char* serverCommandName(uint32_t id)
{
    switch (id) {
    case CMD_SERVER_HEARTBEAT:
        return "CMD_SERVER_HEARTBEAT";
    case CMD_SERVER_DELIVER_MESSAGE:
        return "CMD_SERVER_DELIVER_MESSAGE";
    case CMD_SERVER_RELAY_ACK:
        return "CMD_SERVER_RELAY_ACK";
    case CMD_SERVER_RELAY_REQUEST:
        return "CMD_SERVER_RELAY_REQUEST";
    case CMD_SERVER_CONNECT_NAK:
        return "CMD_SERVER_CONNECT_NAK";
    case CMD_SERVER_RELAY_NAK:
        return "CMD_SERVER_RELAY_NAK";
    case CMD_SERVER_MESSAGE_STATUS:
        return "CMD_SERVER_MESSAGE_STATUS";
    case CMD_SERVER_MESSAGE_SENT:
        return "CMD_SERVER_MESSAGE_SENT";
    case CMD_SERVER_EVENT:
        return "CMD_SERVER_EVENT";
    case CMD_SERVER_EVENT_ACK:
        return "CMD_SERVER_EVENT_ACK";
    case CMD_SERVER_TRANSFER_ITEM_RESPONSE:
        return "CMD_SERVER_TRANSFER_ITEM_RESPONSE";
    case CMD_SERVER_TRANSFER_ITEM_STATUS_REQUEST:
        return "CMD_SERVER_TRANSFER_ITEM_STATUS_REQUEST";
    case CMD_SERVER_CONNECT_NONCE_ACK:
        return "CMD_SERVER_CONNECT_NONCE_ACK";
    case CMD_SERVER_CONNECT_ACK:
        return "CMD_SERVER_CONNECT_ACK";
    case CMD_SERVER_REGISTER_START_ACK:
        return "CMD_SERVER_REGISTER_START_ACK";
    case CMD_SERVER_REGISTER_ACK:
        return "CMD_SERVER_REGISTER_ACK";
    case CMD_SERVER_REGISTRATION_UPDATE_REQUEST:
        return "CMD_SERVER_REGISTRATION_UPDATE_REQUEST";
    case CMD_SERVER_CLIENT_JOIN_USER_REQUEST:
        return "CMD_SERVER_CLIENT_JOIN_USER_REQUEST";
    case CMD_SERVER_CLIENT_JOIN_USER_RESPONSE:
        return "CMD_SERVER_CLIENT_JOIN_USER_RESPONSE";
    case CMD_SERVER_NEW_CLIENT_VERSION:
        return "CMD_SERVER_NEW_CLIENT_VERSION";
    default:
        return nullptr;
    }
}

const char* clientCommandName(uint32_t id)
{
    switch (id) {
    case CMD_CLIENT_HEARTBEAT:
        return "CMD_CLIENT_HEARTBEAT";
    case CMD_CLIENT_DISCONNECT:
        return "CMD_CLIENT_DISCONNECT";
    case CMD_CLIENT_SEND_MESSAGE:
        return "CMD_CLIENT_SEND_MESSAGE";
    case CMD_CLIENT_RELAY_REQUEST:
        return "CMD_CLIENT_RELAY_REQUEST";
    case CMD_CLIENT_RELAY_ACK:
        return "CMD_CLIENT_RELAY_ACK";
    case CMD_CLIENT_RELAY_NAK:
        return "CMD_CLIENT_RELAY_NAK";
    case CMD_CLIENT_MESSAGE_DELIVERED:
        return "CMD_CLIENT_MESSAGE_DELIVERED";
    case CMD_CLIENT_MESSAGE_READ:
        return "CMD_CLIENT_MESSAGE_READ";
    case CMD_CLIENT_EVENT:
        return "CMD_CLIENT_EVENT";
    case CMD_CLIENT_EVENT_ACK:
        return "CMD_CLIENT_EVENT_ACK";
    case CMD_CLIENT_TRANSFER_ITEM:
        return "CMD_CLIENT_TRANSFER_ITEM";
    case CMD_CLIENT_TRANSFER_ITEM_STATUS:
        return "CMD_CLIENT_TRANSFER_ITEM_STATUS";
    case CMD_CLIENT_CONNECT_NONCE:
        return "CMD_CLIENT_CONNECT_NONCE";
    case CMD_CLIENT_CONNECT:
        return "CMD_CLIENT_CONNECT";
    case CMD_CLIENT_REGISTER_START:
        return "CMD_CLIENT_REGISTER_START";
    case CMD_CLIENT_REGISTER:
        return "CMD_CLIENT_REGISTER";
    case CMD_CLIENT_JOIN_USER_REQUEST:
        return "CMD_CLIENT_JOIN_USER_REQUEST";
    case CMD_CLIENT_JOIN_USER_RESPONSE:
        return "CMD_CLIENT_JOIN_USER_RESPONSE";
    case CMD_CLIENT_VERSION:
        return "CMD_CLIENT_VERSION";
    default:
        return nullptr;
    }
}

} // namespace ServiceCommand
