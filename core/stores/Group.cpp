#include "stores/Group.h"

#include "crypto/Crypto.h"
#include "stores/GroupStore.h"
#include "stores/StoreColumns.h"

using Guard = std::lock_guard<std::recursive_mutex>;
using FieldGuard = std::lock_guard<std::mutex>;

Group::Member::Member()
{
    Crypto::newKey(mPublicKey);
}

std::string Group::Member::getAddress() const
{
    FieldGuard g(mMutex);
    return mAddress;
}

void Group::Member::setAddress(const std::string& address)
{
    FieldGuard g(mMutex);
    mAddress = address;
}

std::vector<uint8_t> Group::Member::getPublicKey() const
{
    FieldGuard g(mMutex);
    return mPublicKey;
}

void Group::Member::setPublicKey(const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> k = StoreColumns::toKey(key);
    FieldGuard g(mMutex);
    mPublicKey.swap(k);
}

bool Group::Member::write(TypedBinaryStream& s) const
{
    std::string address = getAddress();
    std::vector<uint8_t> key = getPublicKey();
    bool ok = s.writeFieldString(TagAddress, address);
    ok = s.writeFieldUInt64(TagUserId, getUserId()) && ok;
    ok = s.writeFieldUInt8(TagRole, uint8_t(getRole() & 0xFF)) && ok;
    ok = s.writeFieldBytes(TagPublicKey, key) && ok;
    return ok;
}

bool Group::Member::read(TypedBinaryStream& s)
{
    // A record that fails is not taken in part: the member keeps what it had.
    if (!s.validateFields())
        return false;
    std::vector<uint8_t> key;
    if (s.readFieldBytes(TagPublicKey, key) != StoreColumns::kKeySize)
        return false;
    std::string address = s.readFieldString(TagAddress);
    uint64_t userId = s.readFieldUInt64(TagUserId);
    // One signed byte on the wire: a member who left (-100) travels as 156.
    int32_t role = int8_t(s.readFieldUInt8(TagRole));
    setAddress(address);
    setUserId(userId);
    setRole(role);
    setPublicKey(key);
    return true;
}

Group::Group()
{
    Crypto::newKey(mGroupSecretKey);
    Crypto::newKey(mMemberSecretKey);
}

std::string Group::getName() const
{
    FieldGuard g(mMutex);
    return mName;
}

void Group::setName(const std::string& name)
{
    FieldGuard g(mMutex);
    mName = name;
}

std::vector<uint8_t> Group::getImage() const
{
    FieldGuard g(mMutex);
    return mImage;
}

void Group::setImage(const std::vector<uint8_t>& image)
{
    FieldGuard g(mMutex);
    mImage = image;
}

std::vector<uint8_t> Group::getGroupSecretKey() const
{
    FieldGuard g(mMutex);
    return mGroupSecretKey;
}

void Group::setGroupSecretKey(const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> k = StoreColumns::toKey(key);
    FieldGuard g(mMutex);
    mGroupSecretKey.swap(k);
}

std::vector<uint8_t> Group::getMemberSecretKey() const
{
    FieldGuard g(mMutex);
    return mMemberSecretKey;
}

void Group::setMemberSecretKey(const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> k = StoreColumns::toKey(key);
    FieldGuard g(mMutex);
    mMemberSecretKey.swap(k);
}

std::string Group::getAnchorAddress() const
{
    FieldGuard g(mMutex);
    return mAnchorAddress;
}

void Group::setAnchorAddress(const std::string& address)
{
    FieldGuard g(mMutex);
    mAnchorAddress = address;
}

Group::MemberPtr Group::findMemberByAddress(const std::string& address) const
{
    Guard g(mMembersMutex);
    for (const MemberPtr& m : mMembers)
        if (m->getAddress() == address)
            return m;
    return MemberPtr();
}

Group::MemberPtr Group::findMemberByUserId(uint64_t userId) const
{
    Guard g(mMembersMutex);
    for (const MemberPtr& m : mMembers)
        if (m->getUserId() == userId)
            return m;
    return MemberPtr();
}

Group::MemberPtr Group::getOrAddMember(const std::string& address)
{
    Guard g(mMembersMutex);
    if (MemberPtr m = findMemberByAddress(address))
        return m;
    auto m = std::make_shared<Member>();
    m->setAddress(address);
    mMembers.push_back(m);
    return m;
}

bool Group::removeMember(const std::string& address)
{
    Guard g(mMembersMutex);
    for (auto it = mMembers.begin(); it != mMembers.end(); ++it) {
        if ((*it)->getAddress() == address) {
            mMembers.erase(it);
            return true;
        }
    }
    return false;
}

void Group::clearMembers()
{
    Guard g(mMembersMutex);
    mMembers.clear();
}

std::vector<Group::MemberPtr> Group::getMembers() const
{
    Guard g(mMembersMutex);
    return mMembers;
}

void Group::setMembers(const std::vector<MemberPtr>& members)
{
    Guard g(mMembersMutex);
    mMembers = members;
}

void Group::listMemberAddresses(std::vector<std::string>& out) const
{
    Guard g(mMembersMutex);
    out.clear();
    for (const MemberPtr& m : mMembers)
        out.push_back(m->getAddress());
}

void Group::getAdminAddresses(std::vector<std::string>& out) const
{
    Guard g(mMembersMutex);
    out.clear();
    for (const MemberPtr& m : mMembers)
        if (m->getRole() >= GroupRole::Administrator)
            out.push_back(m->getAddress());
}

bool Group::getMemberPublicKey(std::vector<uint8_t>& out) const
{
    std::vector<uint8_t> secret = getMemberSecretKey();
    bool present = !Crypto::isZeroKey(secret);
    if (present)
        Crypto::derivePublicKey(secret, out);
    Crypto::secureWipe(secret.data(), secret.size());
    return present;
}

bool Group::mayAdminister() const
{
    return getGroupType() == 0 || getRole() >= GroupRole::Administrator;
}

bool Group::isTrustedMember(uint64_t userId) const
{
    if (userId == 0)
        return getRole() >= GroupRole::Member;
    MemberPtr m = findMemberByUserId(userId);
    return m && m->getRole() >= GroupRole::Member;
}

bool Group::mayUpdateDescription(uint64_t userId) const
{
    MemberPtr m = findMemberByUserId(userId);
    if (!m)
        return false;
    return m->getRole() >= (getGroupType() == 0 ? GroupRole::Member : GroupRole::Describer);
}

bool Group::store()
{
    return getGroupStore()->store(this);
}

void Group::remove()
{
    getGroupStore()->remove(this);
}
