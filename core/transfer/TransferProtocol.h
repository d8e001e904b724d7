#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Profile;

// The key range that authenticates a transfer connection; 0 marks a server
// session that has not authenticated.
enum AuthRange : int {
    AUTH_NONE = 0,
    AUTH_FILE_STORE = 1,
    AUTH_OWN_DEVICE = 2,
    AUTH_CONTACT = 3,
    AUTH_GROUP = 4,
};

// The answer byte of CMD_REQUEST_ITEM_RESPONSE.
enum ItemRequestCode : uint8_t {
    ITEM_OK = 0,
    ITEM_OWNER_MISMATCH = 1,
    ITEM_UNKNOWN = 2,
    ITEM_NOT_AVAILABLE = 3,
    ITEM_SIZE_MISMATCH = 4,
    ITEM_RANGE_INVALID = 5,
};

// The protocol that moves the file of one transfer item over one TCP
// connection, between a transfer client and the file store or another
// client's local server. Packets are framed by CmdPacketStream over a cipher
// transport stream; after the key exchange both directions run through
// XSalsa20 keyed with the X25519 of the two ephemeral keys.
class TransferProtocol {
public:
    // "Orv" and a zero byte, read as a big-endian 32-bit value.
    static constexpr uint32_t CMD_CONNECT = 0x4F727600;
    static constexpr uint32_t CMD_PLEASE_AUTHENTICATE = 0x401;
    static constexpr uint32_t CMD_AUTHENTICATE = 0x402;
    static constexpr uint32_t CMD_AUTHENTICATE_ACK = 0x403;
    static constexpr uint32_t CMD_AUTHENTICATE_NAK = 0x404;
    static constexpr uint32_t CMD_ITEM_RECV_REQUEST = 0x410;
    static constexpr uint32_t CMD_REQUEST_ITEM_RESPONSE = 0x411;
    static constexpr uint32_t CMD_ITEM_SEND_REQUEST = 0x418;
    static constexpr uint32_t CMD_ITEM_SEND_RESPONSE = 0x419;
    static constexpr uint32_t CMD_ITEM_DATA = 0x420;
    static constexpr uint32_t CMD_ITEM_RECV_SUCCESS = 0x430;
    static constexpr uint32_t CMD_ITEM_SEND_SUCCESS = 0x438;

    // Codes of CMD_ITEM_SEND_RESPONSE as the client reads them.
    static constexpr uint8_t SEND_OK = 0;
    static constexpr uint8_t SEND_REFUSED = 6;
    static constexpr uint8_t SEND_REJECTED = 7;
    static constexpr uint8_t SEND_COMPLETE = 8;

    static constexpr uint32_t kChunkSize = 4096;
    // Data packets handed to the transport before the first of them has been
    // written out. One at a time costs a full turn of the I/O loop per 4 KiB;
    // 256 KiB lets one gathered write carry many packets. The bytes on the wire
    // are the same either way.
    static constexpr int kChunksInFlight = 256;
    // From this many bytes to move on, the channel's keystream of the data
    // direction is made ahead on a thread of its own.
    static constexpr uint64_t kAheadFrom = 1 << 20;
    static constexpr size_t kNonceHalfSize = 12;
    static constexpr size_t kKeyPacketSize = 44; // key and nonce half
    static constexpr size_t kAuthBytesSize = 25; // range and three ids
    static constexpr size_t kAuthPacketSize = 41; // those and the tag
    static constexpr size_t kRecvRequestSize = 40;
    static constexpr size_t kSendRequestSize = 24;

    // The authenticated bytes: range, then id1, id2, id3 big-endian.
    static void authBytes(uint8_t range, uint64_t id1, uint64_t id2, uint64_t id3, uint8_t out[kAuthBytesSize]);
    // The tag over the authenticated bytes with the range key and the server's
    // nonce half, which binds it to one connection.
    static bool authTag(const std::vector<uint8_t>& rangeKey, const std::vector<uint8_t>& serverNonceHalf,
                        const uint8_t bytes[kAuthBytesSize], std::vector<uint8_t>& tag);
    // The 24-byte channel nonce: the first half, then the second.
    static std::vector<uint8_t> channelNonce(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second);
    // The nonce of the file cipher on the store path: the item id as 8
    // big-endian bytes.
    static std::vector<uint8_t> itemNonce(uint64_t itemId);
    // offset < size and offset + length <= size, without overflow.
    static bool rangeInsideFile(uint64_t offset, uint64_t length, uint64_t size);
};

// The 32-byte key of an authentication range, computed with the ids of the
// other side. False (and a log line) when the range has no key.
bool transferSharedKey(Profile* profile, int range, uint64_t id1, uint64_t id2, uint64_t id3,
                       std::vector<uint8_t>& key);
