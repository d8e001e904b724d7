// Records that the service thread writes while another thread reads or stores
// them: every value read is one that was written whole. Under ThreadSanitizer
// these cases also prove that no access races.

#include "stores/ClientDatabase.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kRounds = 2000;

// Long enough to live on the heap, so that a torn copy shows.
std::string textOf(int round)
{
    return std::string(64, char('a' + round % 26));
}

bool isWhole(const std::string& text)
{
    return text.empty() || (text.size() == 64 && text.find_first_not_of(text[0]) == std::string::npos);
}

bool isWholeKey(const Bytes& key)
{
    return key.size() == 32 && std::all_of(key.begin(), key.end(), [&](uint8_t b) { return b == key[0]; });
}

// Runs the writer on a thread of its own while the reader loops here.
template <typename Writer, typename Reader>
void race(Writer writer, Reader reader)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        for (int i = 0; i < kRounds; ++i)
            writer(i);
        done = true;
    });
    while (!done)
        reader();
    t.join();
    reader();
}

class RecordThreads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(database.open(dir.file("Orv.db"))); }

    TempDir dir;
    ClientDatabase database;
};

// A contact request acknowledgement on the service thread, the GUI and the event
// queue reading the same contact.
TEST_F(RecordThreads, ContactFieldsAndCard)
{
    Contact* c = getOrCreateContact("orv*peer");
    race(
        [&](int i) {
            c->setUserId(uint64_t(i));
            c->setTrustLevel(i % 60);
            c->setRemotePublicKey(filledKey(uint8_t(i)));
            c->setCardName(textOf(i));
            c->setCreateTime(i);
        },
        [&] {
            EXPECT_TRUE(isWholeKey(c->getRemotePublicKey()));
            EXPECT_TRUE(isWhole(c->getDisplayName()) || c->getDisplayName() == "orv*peer");
            EXPECT_TRUE(isWhole(c->getContactData().getName().getText()));
            EXPECT_EQ(c->getKeyFingerprint().size(), 47u);
            EXPECT_LT(c->getTrustLevel(), 60);
        });
    ASSERT_TRUE(c->store());
}

// The device join request on the service thread, the join response on the GUI.
TEST_F(RecordThreads, DeviceKeyAndName)
{
    Device* d = getOrCreateDevice(77);
    race(
        [&](int i) {
            d->setPublicKey(filledKey(uint8_t(i)));
            d->setName(textOf(i));
            d->setClientType(i % 4);
        },
        [&] {
            EXPECT_TRUE(isWholeKey(d->getPublicKey()));
            EXPECT_TRUE(isWhole(d->getName()));
        });
}

// The GUI records an accepted invitation while the service thread stores the
// same group: the stored row holds names that were written whole.
TEST_F(RecordThreads, GroupWrittenWhileItIsStored)
{
    Group* g = getOrCreateGroup(4242);
    Group::MemberPtr member = g->getOrAddMember("orv*m");
    race(
        [&](int i) {
            g->setName(textOf(i));
            g->setAnchorAddress(textOf(i + 1));
            g->setRole(GroupRole::Invited + i % 10);
            g->setMemberSecretKey(filledKey(uint8_t(i)));
            member->setPublicKey(filledKey(uint8_t(i)));
            member->setRole(i % 100);
        },
        [&] {
            EXPECT_TRUE(g->store());
            EXPECT_TRUE(isWhole(g->getName()));
            EXPECT_TRUE(isWholeKey(g->getMemberSecretKey()));
            EXPECT_TRUE(isWholeKey(member->getPublicKey()));
        });
    SQLiteDB& db = database.connection();
    SQLiteDBCursor row = db.query("SELECT name, anchor_orv FROM groups WHERE group_id = 4242;");
    ASSERT_FALSE(row.isEnd());
    EXPECT_EQ(row.getText("name"), g->getName());
    EXPECT_TRUE(isWhole(row.getText("anchor_orv")));
}

} // namespace
