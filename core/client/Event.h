#pragma once

#include "streams/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Codes of the client's outgoing events. 4, 7, 8, 17, 19, 20 and 25 name the same
// operation as the service's own events of those codes.
struct EventType {
    static constexpr int32_t EVENT_REGISTRATION_UPDATE = 1;
    static constexpr int32_t EVENT_CLIENT_USER_DETACH = 4;
    static constexpr int32_t EVENT_CONTACT_REQUEST = 7;
    static constexpr int32_t EVENT_CONTACT_REQUEST_ACK = 8;
    static constexpr int32_t EVENT_CONTACT_REQUEST_AGREE = 9;
    static constexpr int32_t EVENT_GROUP_CREATE = 16;
    static constexpr int32_t EVENT_GROUP_INVITE = 17;
    static constexpr int32_t EVENT_GROUP_INVITE_AGREE = 18;
    static constexpr int32_t EVENT_GROUP_JOIN = 19;
    static constexpr int32_t EVENT_GROUP_LEAVE = 20;
    static constexpr int32_t EVENT_GROUP_INVITATION_TOKEN = 22;
    static constexpr int32_t EVENT_GROUP_JOIN_BY_INVITATION = 23;
    static constexpr int32_t EVENT_GROUP_INVITE_ACK = 25;
    static constexpr int32_t EVENT_GROUP_MEMBERS_CHANGE = 26;
    static constexpr int32_t EVENT_MESSAGE = 32;

    static const char* name(int32_t type);
};

// 1 pending; 2 to 6 settled by the service with acknowledgement state 1 to 5;
// 0 failed.
struct EventState {
    static constexpr int32_t EVENT_STATE_FAILED = 0;
    static constexpr int32_t EVENT_STATE_PENDING = 1;
};

// Payload tags of the events.
struct EventTag {
    static constexpr uint8_t MEMBER_LIST = 1;
    static constexpr uint8_t CLIENT_ID = 2;
    static constexpr uint8_t GROUP_ID = 3;
    static constexpr uint8_t ADDRESS = 4;
    static constexpr uint8_t NAME = 5;
    static constexpr uint8_t PUBLIC_KEY = 6;
    static constexpr uint8_t SECRET_KEY = 7;
    static constexpr uint8_t NONCE = 8;
    static constexpr uint8_t IMAGE = 9;
    static constexpr uint8_t FLAG = 11;
    static constexpr uint8_t ROLE = 12;
    static constexpr uint8_t GROUP_NAME = 13;
    static constexpr uint8_t INVITATION_ID = 14;
    static constexpr uint8_t GROUP_TYPE = 15;
    static constexpr uint8_t CLIENT_NAME = 16;
    static constexpr uint8_t CLIENT_TYPE = 17;
    static constexpr uint8_t CLIENT_OS = 18;
    static constexpr uint8_t EXTRA_DATA = 19;
};

// One request of the client that the service must confirm. The payload is a
// tagged-field record written before the event is published; the state and the
// send times are read and written by several threads.
class Event : public NonCopyable {
public:
    Event(int32_t type, uint64_t id, uint64_t time);
    ~Event();

    int32_t getType() const { return mType; }
    uint64_t getId() const { return mId; }
    uint64_t getTime() const { return mTime; }
    void setTime(uint64_t time) { mTime = time; }
    int32_t getState() const { return mState.load(); }
    void setState(int32_t state) { mState.store(state); }
    bool isPending() const { return getState() == EventState::EVENT_STATE_PENDING; }
    uint64_t getLastSend() const { return mLastSend.load(); }
    void setLastSend(uint64_t time) { mLastSend.store(time); }
    // How long after the last send the event is due again.
    int getRetryAfterMs() const { return mRetryAfterMs.load(); }
    void setRetryAfterMs(int ms) { mRetryAfterMs.store(ms); }
    bool isDue(uint64_t now) const { return getLastSend() + uint64_t(getRetryAfterMs()) < now; }

    std::vector<uint8_t> getPayload() const;

    bool writeFieldUInt8(uint8_t tag, uint8_t value);
    bool writeFieldUInt64(uint8_t tag, uint64_t value);
    bool writeFieldString(uint8_t tag, const std::string& value);
    bool writeFieldBytes(uint8_t tag, const std::vector<uint8_t>& value);

    bool hasField(uint8_t tag) const;
    uint8_t readFieldUInt8(uint8_t tag) const;
    uint64_t readFieldUInt64(uint8_t tag) const;
    std::string readFieldString(uint8_t tag) const;
    // The field's length (0 when absent).
    uint16_t readFieldBytes(uint8_t tag, std::vector<uint8_t>& out) const;

private:
    const int32_t mType;
    const uint64_t mId;
    uint64_t mTime;
    std::atomic<uint64_t> mLastSend{0};
    std::atomic<int> mRetryAfterMs;
    std::atomic<int32_t> mState{EventState::EVENT_STATE_PENDING};
    mutable std::mutex mPayloadMutex;
    std::vector<uint8_t> mPayload;
};
