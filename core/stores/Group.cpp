#include "stores/Group.h"

#include "crypto/Crypto.h"
#include "stores/GroupStore.h"
#include "stores/StoreColumns.h"

using Guard = std::lock_guard<std::recursive_mutex>;

Group::Member::Member()
{
    Crypto::newKey(mPublicKey);
}

void Group::Member::setPublicKey(const std::vector<uint8_t>& key)
{
    mPublicKey = StoreColumns::toKey(key);
}

bool Group::Member::write(TypedBinaryStream& s) const
{
    bool ok = s.writeFieldString(TagAddress, mAddress);
    ok = s.writeFieldUInt64(TagUserId, mUserId) && ok;
    ok = s.writeFieldUInt8(TagRole, uint8_t(mRole & 0xFF)) && ok;
    ok = s.writeFieldBytes(TagPublicKey, mPublicKey) && ok;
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
    mAddress = s.readFieldString(TagAddress);
    mUserId = s.readFieldUInt64(TagUserId);
    // One signed byte on the wire: a member who left (-100) travels as 156.
    mRole = int8_t(s.readFieldUInt8(TagRole));
    mPublicKey = key;
    return true;
}

Group::Group()
{
    Crypto::newKey(mGroupSecretKey);
    Crypto::newKey(mMemberSecretKey);
}

void Group::setGroupSecretKey(const std::vector<uint8_t>& key)
{
    mGroupSecretKey = StoreColumns::toKey(key);
}

void Group::setMemberSecretKey(const std::vector<uint8_t>& key)
{
    mMemberSecretKey = StoreColumns::toKey(key);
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
    if (Crypto::isZeroKey(mMemberSecretKey))
        return false;
    Crypto::derivePublicKey(mMemberSecretKey, out);
    return true;
}

bool Group::mayAdminister() const
{
    return mGroupType == 0 || mRole >= GroupRole::Administrator;
}

bool Group::isTrustedMember(uint64_t userId) const
{
    if (userId == 0)
        return mRole >= GroupRole::Member;
    MemberPtr m = findMemberByUserId(userId);
    return m && m->getRole() >= GroupRole::Member;
}

bool Group::mayUpdateDescription(uint64_t userId) const
{
    MemberPtr m = findMemberByUserId(userId);
    if (!m)
        return false;
    return m->getRole() >= (mGroupType == 0 ? GroupRole::Member : GroupRole::Describer);
}

bool Group::store()
{
    return getGroupStore()->store(this);
}

void Group::remove()
{
    getGroupStore()->remove(this);
}
