#pragma once

#include <cstddef>
#include <cstdint>

// What a message carries. The values travel in every enciphered body and in the
// messages table.
struct MessageType {
    static constexpr uint32_t NONE = 0;
    static constexpr uint32_t TEXT = 1;
    static constexpr uint32_t FILE = 2;
    static constexpr uint32_t IMAGE = 3;
    static constexpr uint32_t CONTACT_DATA = 4;
    static constexpr uint32_t CONTACT_FORWARD = 5;
    static constexpr uint32_t USER_UPDATE_CONTACT = 32;
    static constexpr uint32_t USER_UPDATE_PROFILE = 33;
    static constexpr uint32_t USER_UPDATE_GROUP = 34;
    static constexpr uint32_t GROUP_DESCRIPTION = 64;

    // The kinds the user sees in a conversation; counts and summaries take only these.
    static bool isConversation(uint32_t type)
    {
        return type == TEXT || type == IMAGE || type == FILE || type == CONTACT_FORWARD;
    }
    // The name for the debug output; "UNKNOWN" for any other value.
    static const char* name(uint32_t type);
};

// The conversation a message belongs to; it also selects the key.
struct MessageRange {
    static constexpr uint32_t NONE = 0;
    static constexpr uint32_t OWN_ACCOUNT = 1;
    static constexpr uint32_t OWN_DEVICE = 2;
    static constexpr uint32_t CONTACT = 3;
    static constexpr uint32_t GROUP = 4;

    static bool isValid(uint32_t range) { return range >= OWN_ACCOUNT && range <= GROUP; }
};

// Delivery state; below 16 outbound, from 16 inbound.
struct MessageState {
    static constexpr uint32_t NONE = 0;
    static constexpr uint32_t QUEUED = 1;
    static constexpr uint32_t SEND = 2;
    static constexpr uint32_t DELIVERED = 3;
    static constexpr uint32_t CANCELLED = 4;
    static constexpr uint32_t REJECTED = 5;
    static constexpr uint32_t RECEIVED = 16;
    static constexpr uint32_t READ = 32;

    static const char* name(uint32_t state);
};

// Content tags of a message; what each holds depends on the message type.
struct MessageTag {
    static constexpr uint8_t USER_ID = 1;
    static constexpr uint8_t GROUP_ID = 3;
    static constexpr uint8_t ADDRESS = 4;
    static constexpr uint8_t GROUP_NAME = 5;
    static constexpr uint8_t REMOTE_PUBLIC_KEY = 6;
    static constexpr uint8_t SECRET_KEY = 7;
    static constexpr uint8_t GROUP_IMAGE = 9;
    static constexpr uint8_t GROUP_SECRET_KEY = 10;
    static constexpr uint8_t MEMBER_SECRET_KEY = 11;
    static constexpr uint8_t GROUP_ROLE = 12;
    // Only in bodies of versions 1 to 3; turned into MEMBER_LIST while reading.
    static constexpr uint8_t OLD_MEMBER_LIST = 13;
    static constexpr uint8_t MEMBER_LIST = 14;
    static constexpr uint8_t TEXT = 15;
    static constexpr uint8_t PREVIEW_IMAGE = 16;
    static constexpr uint8_t CONTACT_DATA = 17;
    static constexpr uint8_t TRUST_LEVEL = 18;
    static constexpr uint8_t CREATE_TIME = 19;
    static constexpr uint8_t UPDATE_TIME = 20;
    static constexpr uint8_t TRANSFER_ITEM = 21;
    static constexpr uint8_t GROUP_TYPE = 22;
};

// Tags of the transfer item record inside MessageTag::TRANSFER_ITEM.
struct TransferRecordTag {
    static constexpr uint8_t ITEM_ID = 1;
    static constexpr uint8_t FILE_NAME = 2;
    static constexpr uint8_t FILE_SIZE = 3;
    static constexpr uint8_t KEY = 8;
};

struct MessageLimits {
    static constexpr size_t MESSAGE_TEXT_LENGTH = 8192;
    static constexpr size_t MESSAGE_PREVIEW_IMAGE_SIZE = 49152;
    // Keeps a card's picture within the 16-bit length of its card record.
    static constexpr size_t LIMIT_PROFILE_IMAGE_SIZE = 32767;
    static constexpr size_t LIMIT_MESSAGE_SIZE = 64000;
    // Type, version and the 16-bit content length in front of the content.
    static constexpr size_t BODY_HEADER_SIZE = 4;
    // The content travels and is stored behind a 16-bit length.
    static constexpr size_t MAX_CONTENT_SIZE = 65535;
    // Legacy body strings other than texts.
    static constexpr int32_t LEGACY_STRING_LENGTH = 1024;
};

// The body version that is written; versions 1 to 3 are still read.
constexpr int32_t kMessageBodyVersion = 4;
