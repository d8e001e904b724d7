#pragma once

#include "stores/RecordCache.h"
#include "streams/NonCopyable.h"
#include "streams/TypedBinaryStream.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Thresholds of a role in a group (this account's own role and each member's).
struct GroupRole {
    static constexpr int32_t Invited = 10;
    static constexpr int32_t Accepted = 20;
    // Above 49: a full member, counted as trusted.
    static constexpr int32_t Member = 50;
    // May change name and picture of a group whose type is not 0.
    static constexpr int32_t Describer = 70;
    static constexpr int32_t Administrator = 100;
    static constexpr int32_t Left = -100;
};

// A conversation among several accounts with its own keys. Owned by the group
// store's cache once added there. The service thread changes a group and its
// members while the GUI and transfer threads read them: scalars are atomic,
// texts, image and keys are guarded by the record's lock and handed out as
// copies, and the member list has a lock of its own. Members are handed out as
// shared pointers and outlive their removal. No store is called under a lock.
class Group : public KeyedRecord, public NonCopyable {
public:
    class Member : public NonCopyable {
    public:
        Member();

        int64_t getRowId() const { return mRowId.load(); }
        void setRowId(int64_t rowId) { mRowId.store(rowId); }
        std::string getAddress() const;
        void setAddress(const std::string& address);
        uint64_t getUserId() const { return mUserId.load(); }
        void setUserId(uint64_t id) { mUserId.store(id); }
        int32_t getRole() const { return mRole.load(); }
        void setRole(int32_t role) { mRole.store(role); }
        std::vector<uint8_t> getPublicKey() const;
        void setPublicKey(const std::vector<uint8_t>& key);

        // The member record: tagged fields 2 address, 1 user id (64-bit), 3 role
        // (its low 8 bits), 4 public key (32 bytes), in that order. True when all
        // four were written.
        bool write(TypedBinaryStream& stream) const;
        // Fills address, user id, role and key from a member record (missing
        // fields read as empty or 0). Only a well-formed record whose key is
        // exactly 32 bytes is taken: otherwise false and the member is unchanged.
        bool read(TypedBinaryStream& stream);

        enum Tag : uint8_t { TagUserId = 1, TagAddress = 2, TagRole = 3, TagPublicKey = 4 };

    private:
        mutable std::mutex mMutex;
        std::atomic<int64_t> mRowId{-1};
        std::string mAddress;
        std::atomic<uint64_t> mUserId{0};
        std::atomic<int32_t> mRole{0};
        std::vector<uint8_t> mPublicKey;
    };
    using MemberPtr = std::shared_ptr<Member>;

    Group();

    uint64_t getGroupId() const { return mGroupId.load(); }
    void setGroupId(uint64_t id)
    {
        mGroupId.store(id);
        keyChanged();
    }
    // 0: an open group that every member may administer.
    int32_t getGroupType() const { return mGroupType.load(); }
    void setGroupType(int32_t type) { mGroupType.store(type); }
    std::string getName() const;
    void setName(const std::string& name);
    std::vector<uint8_t> getImage() const;
    void setImage(const std::vector<uint8_t>& image);
    int32_t getRole() const { return mRole.load(); }
    void setRole(int32_t role) { mRole.store(role); }
    // Keys are 32 bytes; one of any other size is stored as no key (all zero).
    std::vector<uint8_t> getGroupSecretKey() const;
    void setGroupSecretKey(const std::vector<uint8_t>& key);
    std::vector<uint8_t> getMemberSecretKey() const;
    void setMemberSecretKey(const std::vector<uint8_t>& key);
    std::string getAnchorAddress() const;
    void setAnchorAddress(const std::string& address);
    int64_t getCreateTime() const { return mCreateTime.load(); }
    void setCreateTime(int64_t t) { mCreateTime.store(t); }
    int64_t getUpdateTime() const { return mUpdateTime.load(); }
    void setUpdateTime(int64_t t) { mUpdateTime.store(t); }
    int64_t getRowId() const { return mRowId.load(); }
    void setRowId(int64_t rowId) { mRowId.store(rowId); }

    // Set when the group was removed from its store; a removed group is never
    // written to the database again.
    bool isRemoved() const { return mRemoved.load(); }
    void setRemoved(bool removed) { mRemoved.store(removed); }

    MemberPtr findMemberByAddress(const std::string& address) const;
    MemberPtr findMemberByUserId(uint64_t userId) const;
    // A new member (row id -1, user id 0, role 0, no key) when there is none.
    MemberPtr getOrAddMember(const std::string& address);
    bool removeMember(const std::string& address);
    void clearMembers();
    // A copy of the member list, in member order.
    std::vector<MemberPtr> getMembers() const;
    void setMembers(const std::vector<MemberPtr>& members);
    void listMemberAddresses(std::vector<std::string>& out) const;
    void getMemberAddresses(std::vector<std::string>& out) const { listMemberAddresses(out); }
    // Members whose role is 100 or more.
    void getAdminAddresses(std::vector<std::string>& out) const;

    // False when the member secret key is absent; else its X25519 public key.
    bool getMemberPublicKey(std::vector<uint8_t>& out) const;
    bool mayAdminister() const;
    // User id 0 asks for this account's own role.
    bool isTrustedMember(uint64_t userId) const;
    bool mayUpdateDescription(uint64_t userId) const;

    // Through the process-wide group store.
    bool store();
    void remove();

private:
    mutable std::mutex mMutex;
    std::atomic<uint64_t> mGroupId{0};
    std::atomic<int32_t> mGroupType{0};
    std::string mName;
    std::vector<uint8_t> mImage;
    std::atomic<int32_t> mRole{0};
    std::vector<uint8_t> mGroupSecretKey;
    std::vector<uint8_t> mMemberSecretKey;
    std::string mAnchorAddress;
    std::atomic<int64_t> mCreateTime{0};
    std::atomic<int64_t> mUpdateTime{0};
    std::atomic<int64_t> mRowId{-1};
    std::atomic<bool> mRemoved{false};

    mutable std::recursive_mutex mMembersMutex;
    std::vector<MemberPtr> mMembers;
};
