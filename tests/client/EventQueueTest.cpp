#include "client/EventQueue.h"
#include "client/ClientTimings.h"
#include "client/Event.h"
#include "client/EventBuilder.h"
#include "client/EventStore.h"
#include "client/TivenClient.h"
#include "stores/ContactStore.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<std::string> readList(const std::vector<uint8_t>& list)
{
    std::vector<uint8_t> copy(list);
    TypedBinaryMemoryStream in(&copy, false);
    std::vector<std::string> out;
    uint8_t n = in.readUInt8();
    for (uint8_t i = 0; i < n; i++)
        out.push_back(in.readString(1024));
    return out;
}
} // namespace

TEST(EventBuilderTest, MemberListsKeepTheFirstHundredAddresses)
{
    struct Case {
        size_t given;
        size_t kept;
    } cases[] = {{0, 0}, {1, 1}, {100, 100}, {150, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::vector<std::string> addresses;
        for (size_t i = 0; i < c.given; i++)
            addresses.push_back("user*" + std::to_string(10000 + i));
        Event* e = EventBuilder::groupInvite(77, "g", addresses);
        ASSERT_EQ(e->getType(), EventType::EVENT_GROUP_INVITE);
        EXPECT_TRUE(e->isPending());
        EXPECT_EQ(getEventStore()->find(e->getType(), e->getId()), e);
        std::vector<uint8_t> list;
        e->readFieldBytes(EventTag::MEMBER_LIST, list);
        std::vector<std::string> kept = readList(list);
        ASSERT_EQ(kept.size(), c.kept);
        if (c.kept) {
            EXPECT_EQ(kept.back(), addresses[c.kept - 1]);
        }
    }
}

TEST(EventBuilderTest, RegistrationUpdateWritesExtraDataOnlyWhenGiven)
{
    Event* plain = EventBuilder::registrationUpdate("pc", 3, 2, nullptr, true);
    EXPECT_FALSE(plain->hasField(EventTag::EXTRA_DATA));
    EXPECT_EQ(plain->readFieldString(EventTag::CLIENT_NAME), "pc");
    EXPECT_EQ(plain->readFieldUInt8(EventTag::FLAG), 1);
    std::vector<uint8_t> extra(300, 9);
    Event* withExtra = EventBuilder::registrationUpdate("pc", 3, 2, &extra, false);
    std::vector<uint8_t> stored;
    EXPECT_EQ(withExtra->readFieldBytes(EventTag::EXTRA_DATA, stored), 255);
}

TEST(EventBuilderTest, AMessageQueuedAgainGetsItsEventBackPending)
{
    Message message;
    message.setItemId(0x1234);
    message.setCreateTime(99);
    Event* first = EventBuilder::message(&message);
    EXPECT_EQ(first->getId(), 0x1234u);
    EXPECT_EQ(first->getTime(), 99u);
    first->setState(EventState::EVENT_STATE_FAILED);
    Event* again = EventBuilder::message(&message);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(again->isPending());
}

TEST(EventQueueTest, SettlingMapsTheServiceStates)
{
    EventQueue queue;
    struct Case {
        int32_t serverState;
        int32_t state;
    } cases[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 0}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverState);
        Event* e = EventBuilder::groupLeave(1);
        queue.ackEvent(e, c.serverState);
        EXPECT_EQ(e->getState(), c.state);
        // A settled event stays as it is.
        queue.ackEvent(e, 1);
        EXPECT_EQ(e->getState(), c.state);
    }
}

TEST(EventQueueTest, FrontEventGatesTheQueueUntilSettledOrDue)
{
    EventQueue queue;
    Event* first = EventBuilder::groupLeave(1);
    Event* second = EventBuilder::groupLeave(2);
    queue.push(first);
    queue.push(first);
    queue.push(second);
    EXPECT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.nextDue(1000000), first);
    first->setLastSend(1000000);
    // Not due again before its resend time, and the second waits behind it.
    EXPECT_EQ(queue.nextDue(1000000 + 15000), nullptr);
    EXPECT_EQ(queue.nextDue(1000000 + 15001), first);
    queue.ackEvent(first, 1);
    EXPECT_EQ(queue.nextDue(1000000 + 15001), second);
    EXPECT_EQ(queue.size(), 1u);
    second->setState(EventState::EVENT_STATE_FAILED);
    EXPECT_EQ(queue.nextDue(2000000), nullptr);
    EXPECT_EQ(queue.size(), 0u);
    // A settled event is not queued again.
    queue.push(first);
    EXPECT_EQ(queue.size(), 0u);
}

TEST(EventQueueTest, AnEventThatCannotBeQueuedNowStaysPendingForASoonRetry)
{
    ClientTimings timings;
    timings.events.ringFullRetryMs = 250;
    ClientTimings::set(timings);
    TivenClient client; // never connected: the connection refuses every command
    Contact* contact = getOrCreateContact("peer*12345");
    contact->setTrustLevel(20);
    Event* request = EventBuilder::contactRequest("peer*12345");
    EXPECT_FALSE(client.sendEvent(request));
    EXPECT_TRUE(request->isPending());
    EXPECT_EQ(request->getRetryAfterMs(), 250);
    EXPECT_NE(request->getLastSend(), 0u);

    // Without anything to send (no such contact) the event fails for good.
    Event* orphan = EventBuilder::contactRequest("nobody*1");
    EXPECT_FALSE(client.sendEvent(orphan));
    EXPECT_EQ(orphan->getState(), EventState::EVENT_STATE_FAILED);
    // A failed event is not sent again.
    EXPECT_FALSE(client.sendEvent(orphan));
    ClientTimings::reset();
}
