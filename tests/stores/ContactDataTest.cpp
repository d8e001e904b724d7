#include "stores/ContactData.h"

#include "streams/TypedBinaryMemoryStream.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const ContactData& card)
{
    Bytes out;
    TypedBinaryMemoryStream s(&out, true);
    EXPECT_TRUE(card.write(s));
    return out;
}

ContactData fullCard()
{
    ContactData card;
    card.setFirstText("orv*777");
    card.getName() = ContactData::StringField(7, "Zoë Ünal");
    card.getEmails().emplace_back(1, "zoe@example.org");
    card.getEmails().emplace_back(2, std::string(1024, 'e'));
    card.getPhones().emplace_back(3, 4, "+49 30 123");
    card.getPhones().emplace_back(255, 0, "0");
    Bytes picture(65535);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(i * 7);
    card.setPicture(picture);
    return card;
}

TEST(ContactData, EmptyCardIsTheVersionByteAlone)
{
    ContactData card;
    EXPECT_EQ(bytesOf(card), Bytes{3});
    ContactData back;
    back.getName().setText("old");
    back.getName().clear();
    EXPECT_TRUE(back.read(Bytes{3}));
    EXPECT_EQ(back, ContactData());
}

TEST(ContactData, WriterLayout)
{
    ContactData al;
    al.getName().setText("Al");
    EXPECT_EQ(bytesOf(al), (Bytes{0x03, 0x02, 0x00, 0x05, 0x00, 0x00, 0x02, 0x41, 0x6C}));

    // Empty entries are not written; every record in its order.
    ContactData card;
    card.setFirstText("F");
    card.getEmails().emplace_back(1, "");
    card.getEmails().emplace_back(2, "e");
    card.getPhones().emplace_back(5, 6, "");
    card.getPhones().emplace_back(8, 9, "p");
    card.setPicture(Bytes{0xAA, 0x00});
    EXPECT_EQ(bytesOf(card), (Bytes{3, //
                                    1, 0, 3, 0,    1,   'F', //
                                    3, 0, 4, 2,    0,   1,   'e', //
                                    4, 0, 5, 8,    9,   0,   1,   'p', //
                                    5, 0, 2, 0xAA, 0x00}));
}

TEST(ContactData, RoundTripAtTheLimits)
{
    ContactData card = fullCard();
    Bytes bytes = bytesOf(card);
    ContactData back;
    ASSERT_TRUE(back.read(bytes));
    EXPECT_EQ(back, card);
    EXPECT_EQ(back.getPhones()[1].getKind(), 255);
    EXPECT_EQ(bytesOf(back), bytes);
}

TEST(ContactData, WriterRefusesWhatTheReaderCannotTake)
{
    ContactData longName;
    longName.getName().setText(std::string(1025, 'n'));
    ContactData longPhone;
    longPhone.getPhones().emplace_back(0, 0, std::string(1025, '1'));
    ContactData bigPicture;
    bigPicture.setPicture(Bytes(65536, 1));
    for (const ContactData* card : {&longName, &longPhone, &bigPicture}) {
        Bytes out;
        TypedBinaryMemoryStream s(&out, true);
        EXPECT_FALSE(card->write(s));
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(card->toBytes().empty());
    }
}

TEST(ContactData, ReaderPassesOverUnknownRecordsAndVersions)
{
    Bytes bytes = {3, 1, 0, 3, 0, 1, 'F', 9, 0, 2, 0xDE, 0xAD, 5, 0, 3, 1, 2, 3};
    ContactData card;
    ASSERT_TRUE(card.read(bytes));
    EXPECT_EQ(card.getFirstText(), "F");
    EXPECT_EQ(card.getPicture(), (Bytes{1, 2, 3}));

    bytes[0] = 7;
    ContactData other;
    ASSERT_TRUE(other.read(bytes));
    EXPECT_EQ(other, card);

    // A record longer than the fields it holds: the rest is a newer writer's,
    // and the next record is still found.
    Bytes longer = {3, 2, 0, 6, 4, 0, 1, 'N', 0xEE, 0xEE, 3, 0, 4, 1, 0, 1, 'e'};
    ContactData third;
    ASSERT_TRUE(third.read(longer));
    EXPECT_EQ(third.getName(), ContactData::StringField(4, "N"));
    ASSERT_EQ(third.getEmails().size(), 1u);
    EXPECT_EQ(third.getEmails()[0], ContactData::EmailField(1, "e"));
}

TEST(ContactData, ReadingReplacesOnlyWhatIsThere)
{
    ContactData card = fullCard();
    ContactData before = card;
    ASSERT_TRUE(card.read(Bytes{3, 3, 0, 4, 0, 0, 1, 'x'}));
    EXPECT_EQ(card.getName(), before.getName());
    EXPECT_EQ(card.getFirstText(), before.getFirstText());
    EXPECT_EQ(card.getPicture(), before.getPicture());
    ASSERT_EQ(card.getEmails().size(), 1u);
    EXPECT_EQ(card.getEmails()[0].getText(), "x");
    EXPECT_TRUE(card.getPhones().empty());
}

TEST(ContactData, MalformedCardsAreRefusedAndChangeNothing)
{
    // A name record of length 1028: kind, string length 1025, 1025 bytes.
    Bytes overlong = {3, 2, 0x04, 0x04, 0, 0x04, 0x01};
    overlong.resize(overlong.size() + 1025, 'a');
    struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"no version byte", {}},
        {"cut record header", {3, 1, 0}},
        {"record longer than the card", {3, 5, 0, 4, 1, 2}},
        {"string longer than its record", {3, 1, 0, 2, 0, 5, 'a', 'b', 'c', 'd', 'e'}},
        {"string cut inside its record", {3, 1, 0, 4, 0, 5, 'a', 'b'}},
        {"name record without its fields", {3, 2, 0, 0}},
        {"phone record without its string", {3, 4, 0, 2, 1, 1}},
        {"negative string length", {3, 1, 0, 4, 0x80, 0x00, 'a', 'b'}},
        {"text above 1024 bytes", overlong},
    };
    for (const auto& c : cases) {
        ContactData card = fullCard();
        EXPECT_FALSE(card.read(c.bytes)) << c.name;
        EXPECT_EQ(card, fullCard()) << c.name;
    }
}

TEST(ContactData, FieldClearThroughTheBase)
{
    ContactData::PhoneField phone(3, 4, "123");
    ContactData::StringField name(5, "n");
    ContactData::Field* fields[] = {&phone, &name};
    for (ContactData::Field* f : fields)
        f->clear();
    EXPECT_EQ(phone, ContactData::PhoneField());
    EXPECT_EQ(name, ContactData::StringField());
}

} // namespace
