// What stops the client's start before anything is opened: an unusable
// configuration, an unknown service id, a service key that cannot be used.
// Each failure names its own reason. And where the client marks read.
#include "client/TivenClientX.h"
#include "config/BuildSettings.h"
#include "db/SQLiteDB.h"
#include "messages/Message.h"
#include "service/ServiceSettings.h"
#include "stores/Contact.h"

#include "TempDir.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> gLog;

void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    gLog.push_back(text.toStdString());
}

bool logged(const std::string& part)
{
    for (const std::string& l : gLog)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

class ClientInitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLog.clear();
        mPrevious = qInstallMessageHandler(collect);
        BuildSettings::clear();
    }
    void TearDown() override
    {
        qInstallMessageHandler(mPrevious);
        ::unsetenv(BuildSettings::kEnvironmentVariable);
        BuildSettings::clear();
    }

    // init must refuse before it opens (and so creates) the database.
    void expectRefused(const std::string& reason)
    {
        TivenClientX client;
        std::string db = mDir.file("client.db");
        EXPECT_FALSE(client.init(16, nullptr, db, mDir.file("transfers")));
        EXPECT_TRUE(logged(reason)) << reason;
        std::ifstream opened(db);
        EXPECT_FALSE(opened.good()) << "nothing opened";
    }

    TempDir mDir;
    QtMessageHandler mPrevious = nullptr;
};

TEST_F(ClientInitTest, UnknownServiceId)
{
    expectRefused("TivenClientX::init: undefined ServiceId");
}

TEST_F(ClientInitTest, UnusableKeyIsReportedAsSuch)
{
    BuildSettings::set(ServiceSettings::kServiceId1, "16");
    for (const std::string& key : {std::string(), std::string(63, 'a'), std::string(66, 'a'), std::string(64, 'g')}) {
        SCOPED_TRACE(key.size());
        gLog.clear();
        if (key.empty())
            BuildSettings::clear(), BuildSettings::set(ServiceSettings::kServiceId1, "16");
        else
            BuildSettings::set("service.key.16", key);
        expectRefused("TivenClientX::init: no usable service key for ServiceId 16");
        EXPECT_TRUE(logged(key.empty() ? "ServiceSettings: service.key.16 is missing"
                                       : "ServiceSettings: service.key.16 is not a 32-byte key"));
        EXPECT_FALSE(logged("undefined ServiceId"));
    }
}

TEST_F(ClientInitTest, UnusableConfigurationStopsTheStart)
{
    ::setenv(BuildSettings::kEnvironmentVariable, mDir.file("missing.conf").c_str(), 1);
    ASSERT_FALSE(BuildSettings::loadFile(""));
    // A valid id and key from before must not let the start go on.
    expectRefused("TivenClientX::init: configuration not usable: cannot read " + mDir.file("missing.conf"));
}

} // namespace

namespace {

// Where and for which records the change listener hears of a marking.
class ThreadListener : public Message::ChangeListener {
public:
    void onMessageStateChanged(Message* m) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        items.push_back(m->getItemId());
    }
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<uint64_t> items;
};

// The window marks a conversation read: the work leaves its thread, so that it
// never waits for the disk or the packet ring, and the records it shows change.
// Offline, the log is not filled with one line per message.
TEST(ClientReadMarks, MarkingAConversationReadRunsOffTheCallersThread)
{
    TempDir dir;
    TivenClientX client;
    ASSERT_TRUE(client.openDatabase(dir.file("client.db")));
    ASSERT_TRUE(client.database().connection().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO messages(range, client_id, user_id, group_id, item_id, message_state, create_time, "
        "transfer_time, message_type, version, data) SELECT 3, 0, 5, 0, 7000 + i, 16, i, i, 1, 4, x'' FROM n;"));
    // The page on screen.
    std::vector<Message*> shown;
    ASSERT_TRUE(client.messageStore().loadMessagesForUser(uint64_t(5), shown, 0, MessageStoreDB::kPageSize));
    ASSERT_EQ(shown.size(), size_t(MessageStoreDB::kPageSize));
    ThreadListener listener;
    Message::setChangeListener(&listener);
    gLog.clear();
    QtMessageHandler previous = qInstallMessageHandler(collect);
    Contact contact;
    contact.setUserId(5);
    client.markContactMessagesRead(&contact);
    client.waitForReadWork();
    qInstallMessageHandler(previous);
    Message::setChangeListener(nullptr);
    // Offline the receipts cannot go: one line says so for all of them.
    size_t unsentLines = 0;
    for (const std::string& line : gLog)
        unsentLines += line.find("CMD_CLIENT_MESSAGE_READ not sent") != std::string::npos;
    EXPECT_EQ(unsentLines, 1u);
    EXPECT_EQ(client.messageStore().countUnreadForUser(uint64_t(5)), 0);
    for (Message* m : shown)
        EXPECT_EQ(m->getState(), MessageState::READ);
    EXPECT_EQ(listener.items.size(), shown.size());
    ASSERT_EQ(listener.threads.size(), 1u);
    EXPECT_NE(*listener.threads.begin(), std::this_thread::get_id());
}

} // namespace
