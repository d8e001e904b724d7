#include "stores/ClientDatabase.h"
#include "stores/Profile.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using Bytes = std::vector<uint8_t>;

class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(database.open(dir.file("Orv.db"))); }
    SQLiteDB& db() { return database.connection(); }

    TempDir dir;
    LogCapture log{dir};
    ClientDatabase database;
};

void fill(Profile& p)
{
    p.setClientId(0xFEDCBA9876543210ULL);
    p.setClientName(std::string("desk\0top", 8));
    p.setUserId(42);
    p.setAddress("orv*12345");
    p.setTivenClientSecretKey(filledKey(1));
    p.setTivenServerPublicKey(filledKey(2));
    p.setClientSecretKey(filledKey(3));
    p.setUserSecretKey(filledKey(4));
    ContactData card;
    card.getName().setText("Me");
    card.setPicture(Bytes{0, 1, 2});
    p.setContactData(card);
}

std::string repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

void expectSame(const Profile& a, const Profile& b)
{
    EXPECT_EQ(a.getClientId(), b.getClientId());
    EXPECT_EQ(a.getClientName(), b.getClientName());
    EXPECT_EQ(a.getUserId(), b.getUserId());
    EXPECT_EQ(a.getAddress(), b.getAddress());
    EXPECT_EQ(a.getRowId(), b.getRowId());
    EXPECT_EQ(a.getTivenClientSecretKey(), b.getTivenClientSecretKey());
    EXPECT_EQ(a.getTivenServerPublicKey(), b.getTivenServerPublicKey());
    EXPECT_EQ(a.getClientSecretKey(), b.getClientSecretKey());
    EXPECT_EQ(a.getUserSecretKey(), b.getUserSecretKey());
    EXPECT_EQ(a.getContactData(), b.getContactData());
}

TEST_F(ProfileStoreTest, NewProfileIsEmpty)
{
    Profile p;
    EXPECT_EQ(p.getRowId(), -1);
    EXPECT_FALSE(p.isRegistered());
    EXPECT_EQ(p.getClientSecretKey(), Bytes(32, 0));
    EXPECT_EQ(p.getContactData(), ContactData());
}

TEST_F(ProfileStoreTest, EmptyTableLoadsNothing)
{
    Profile p;
    EXPECT_FALSE(getProfileStore()->load(&p));
    EXPECT_EQ(p.getUserId(), 0u);
    EXPECT_EQ(p.getRowId(), -1);
}

TEST_F(ProfileStoreTest, FirstStoreInsertsLaterStoresUpdate)
{
    Profile p;
    fill(p);
    ASSERT_TRUE(p.store());
    EXPECT_TRUE(log.contains("ProfileStoreDB: insert profile"));
    int64_t row = p.getRowId();
    EXPECT_NE(row, -1);
    p.setAddress("orv*99999");
    ASSERT_TRUE(p.store());
    EXPECT_TRUE(log.contains("ProfileStoreDB: update profile"));
    EXPECT_EQ(p.getRowId(), row);
    EXPECT_EQ(countRows(db(), "profiles"), 1);

    Profile back;
    ASSERT_TRUE(getProfileStore()->load(&back));
    expectSame(back, p);
}

TEST_F(ProfileStoreTest, TwoRowsLoadTheFirstAndUpdateOnlyIt)
{
    Profile first, second;
    fill(first);
    fill(second);
    second.setAddress("orv*2");
    ASSERT_TRUE(first.store());
    ASSERT_TRUE(second.store());
    Profile loaded;
    ASSERT_TRUE(database.profileStore().load(&loaded));
    EXPECT_EQ(loaded.getRowId(), first.getRowId());
    loaded.setAddress("orv*changed");
    ASSERT_TRUE(loaded.store());
    SQLiteDBQuery q = db().prepare("SELECT orv FROM profiles WHERE id=?;");
    q.bindInt64(1, second.getRowId());
    EXPECT_EQ(q.query().getText("orv"), "orv*2");
}

TEST_F(ProfileStoreTest, KeysThatAreNotThirtyTwoBytesReadAsNoKey)
{
    ASSERT_TRUE(db().exec("INSERT INTO profiles (client_id, tiven_client_secret_key, tiven_server_public_key, "
                          "client_secret_key, user_secret_key, contact_data) "
                          "VALUES (7, zeroblob(31), NULL, zeroblob(33), 'text', x'0302');"));
    Profile p;
    p.setUserSecretKey(filledKey(9));
    ASSERT_TRUE(getProfileStore()->load(&p));
    EXPECT_EQ(p.getClientId(), 7u);
    for (const Bytes& key :
         {p.getTivenClientSecretKey(), p.getTivenServerPublicKey(), p.getClientSecretKey(), p.getUserSecretKey()})
        EXPECT_EQ(key, Bytes(32, 0));
    EXPECT_TRUE(
        log.contains("ProfileStoreDB: column tiven_client_secret_key holds 31 bytes, not a key; read as no key"));
    EXPECT_TRUE(
        log.contains("ProfileStoreDB: column tiven_server_public_key holds 0 bytes, not a key; read as no key"));
    // The malformed card leaves the card as it was.
    EXPECT_EQ(p.getContactData(), ContactData());
    Bytes out{5};
    EXPECT_FALSE(p.getServerSharedKey(out));
    EXPECT_EQ(out, Bytes{5});
}

TEST_F(ProfileStoreTest, ServerSharedKeyIsX25519OfBothKeys)
{
    Profile p;
    Bytes out{1, 2, 3};
    p.newTivenClientSecretKey();
    EXPECT_FALSE(p.getServerSharedKey(out));
    EXPECT_EQ(out, (Bytes{1, 2, 3}));

    // The service side, with libsodium: its public key and the shared key.
    ASSERT_GE(sodium_init(), 0);
    Bytes serverSecret(32), serverPublic(32), clientPublic, expected(32);
    randombytes_buf(serverSecret.data(), 32);
    crypto_scalarmult_base(serverPublic.data(), serverSecret.data());
    p.setTivenServerPublicKey(serverPublic);
    ASSERT_TRUE(p.getTivenClientPublicKey(clientPublic));
    ASSERT_EQ(crypto_scalarmult(expected.data(), serverSecret.data(), clientPublic.data()), 0);
    ASSERT_TRUE(p.getServerSharedKey(out));
    EXPECT_EQ(out, expected);

    Bytes pub;
    EXPECT_FALSE(p.getClientPublicKey(pub));
    p.newClientSecretKey();
    p.newUserSecretKey();
    ASSERT_TRUE(p.getClientPublicKey(pub));
    Bytes sk = p.getClientSecretKey(), expectedPub(32);
    crypto_scalarmult_base(expectedPub.data(), sk.data());
    EXPECT_EQ(pub, expectedPub);
    EXPECT_NE(p.getUserSecretKey(), Bytes(32, 0));
    EXPECT_NE(p.getUserSecretKey(), sk);
}

TEST_F(ProfileStoreTest, ErrorsAnswerFalse)
{
    Profile p;
    fill(p);
    ASSERT_TRUE(p.store());
    // The row is gone behind the store's back: an update that meets no row is
    // no success.
    ASSERT_TRUE(db().exec("DELETE FROM profiles;"));
    p.setAddress("orv*lost");
    EXPECT_FALSE(p.store());
    EXPECT_TRUE(log.contains("ProfileStoreDB: insert into table failed!"));

    ASSERT_TRUE(db().exec("DROP TABLE profiles;"));
    Profile q;
    EXPECT_FALSE(q.store());
    EXPECT_EQ(q.getRowId(), -1);
    EXPECT_FALSE(getProfileStore()->load(&q));

    database.close();
    EXPECT_FALSE(p.store());
    EXPECT_FALSE(getProfileStore()->load(&p));
}

TEST(ProfileStore, InMemoryStoreKeepsNothing)
{
    Profile p;
    fill(p);
    EXPECT_FALSE(getProfileStore()->store(&p));
    EXPECT_FALSE(p.store());
    EXPECT_FALSE(getProfileStore()->load(&p));
    EXPECT_EQ(p.getRowId(), -1);
    ProfileStoreDB unattached;
    EXPECT_FALSE(unattached.store(&p));
    EXPECT_FALSE(unattached.load(&p));
}

// A card text longer than the card reader takes must not cost the row: the ids
// and keys the service assigned are what the account is.
TEST_F(ProfileStoreTest, OverLongCardTextsNeverMakeTheRowUnstorable)
{
    // 2 bytes a character: the limit of 1024 bytes falls on a character boundary
    // only when cut at 1024; 3 bytes a character: it must step back to 1023.
    struct Case {
        const char* what;
        std::string text;
        std::string kept;
    } cases[] = {
        {"two-byte characters", repeat("\xc3\xa4", 1500), repeat("\xc3\xa4", 512)},
        {"three-byte characters", repeat("\xe2\x82\xac", 700), repeat("\xe2\x82\xac", 341)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db().exec("DELETE FROM profiles;"));
        Profile p;
        fill(p);
        ContactData card = p.getContactData();
        card.getName().setText(c.text);
        card.setFirstText(std::string(5000, 'f'));
        card.getEmails().emplace_back(1, "me@example.org");
        p.setContactData(card);
        ASSERT_TRUE(p.store());

        Profile back;
        ASSERT_TRUE(database.profileStore().load(&back));
        EXPECT_EQ(back.getUserId(), 42u);
        EXPECT_EQ(back.getAddress(), "orv*12345");
        EXPECT_EQ(back.getUserSecretKey(), filledKey(4));
        EXPECT_EQ(back.getContactData().getName().getText(), c.kept);
        EXPECT_EQ(back.getContactData().getFirstText(), std::string(ContactData::kMaxTextLength, 'f'));
        ASSERT_EQ(back.getContactData().getEmails().size(), 1u);
        EXPECT_EQ(back.getContactData().getPicture(), (Bytes{0, 1, 2}));
    }
    EXPECT_TRUE(log.contains("StoreColumns: contact card too long, stored shortened"));
}

} // namespace
