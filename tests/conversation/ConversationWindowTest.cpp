// The conversation in the real main window: the main page opens the selected
// contact's conversation from the client's message store and shows what
// arrives while it is open.

#include "conversation/StreamViewFrame.h"
#include "conversation/StreamViewItem.h"
#include "messages/Message.h"
#include "messages/MessageStore.h"
#include "messages/MessageTypes.h"
#include "sidebar/Sidebar.h"
#include "stores/Contact.h"
#include "stores/ContactData.h"
#include "stores/ContactStore.h"
#include "window/MainWindow.h"
#include "window/PageMain.h"

#include "TempDir.h"
#include "WindowTestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

WindowTestApp* gApp = nullptr;

std::vector<uint8_t> jpeg(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

uint64_t nextItem = 70000;

Message* stored(Contact* c, uint32_t type, uint32_t state, qint64 time, const std::string& text)
{
    auto* m = new Message();
    m->setItemId(++nextItem);
    m->setRange(MessageRange::CONTACT);
    m->setUserId(c->getUserId());
    m->setType(type);
    m->setState(state, false, false);
    m->setCreateTime(static_cast<uint64_t>(time));
    if (!text.empty())
        m->writeFieldString(MessageTag::TEXT, text);
    return m;
}

TEST(ConversationWindow, TheSelectedContactsConversationShowsEveryKindAndNewMessages)
{
    TempDir dir;
    ASSERT_TRUE(gApp->client().openDatabase(dir.file("orv.db")));
    auto window = std::make_unique<MainWindow>(gApp);
    gApp->window = window.get();
    window->resize(900, 700);
    window->show();
    window->showMainPage();
    QCoreApplication::processEvents();
    PageMain* page = window->mainPage();
    ASSERT_NE(page, nullptr);

    Contact* bob = getOrCreateContact("bob*12345");
    ASSERT_NE(bob, nullptr);
    bob->setTrustLevel(50);
    bob->setCardName("Bob");
    ASSERT_TRUE(getContactStore()->store(bob));

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<Message*> all;
    all.push_back(stored(bob, MessageType::TEXT, MessageState::READ, now - 86400000,
                         "Hi! \xf0\x9f\x98\x80 Look at https://example.org/?a=1&b=2"));
    all.push_back(
        stored(bob, MessageType::TEXT, MessageState::DELIVERED, now - 86300000, "<b>not bold</b> \xe2\x9d\xa4"));
    Message* file = stored(bob, MessageType::FILE, MessageState::RECEIVED, now - 3600000, "the report");
    file->addTransferItem(file->getItemId(), "report.pdf", 250000, std::string(), false);
    all.push_back(file);
    Message* picture = stored(bob, MessageType::IMAGE, MessageState::RECEIVED, now - 3500000, "");
    picture->writeFieldBytes(MessageTag::PREVIEW_IMAGE, jpeg(480, 320, QColor(60, 160, 90)));
    picture->addTransferItem(picture->getItemId(), "garden.jpg", 900000, std::string(), false);
    all.push_back(picture);
    ContactData card;
    card.setFirstText("carol*777");
    card.getName().setText("Carol");
    Message* forward = stored(bob, MessageType::CONTACT_FORWARD, MessageState::RECEIVED, now - 3400000, "");
    forward->writeFieldBytes(MessageTag::CONTACT_DATA, card.toBytes());
    all.push_back(forward);
    all.push_back(stored(bob, MessageType::CONTACT_DATA, MessageState::RECEIVED, now - 3300000, ""));
    for (Message* m : all)
        ASSERT_TRUE(getMessageStore()->store(m, true));

    page->sidebar()->selectContact(bob, true);
    QCoreApplication::processEvents();
    StreamViewFrame* view = page->streamView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownContact(), bob);
    EXPECT_EQ(view->itemCount(), all.size());
    for (Message* m : all)
        EXPECT_NE(view->itemOf(m), nullptr) << m->getType();

    // A message received while the conversation is open appears at the bottom.
    Message* arrived = stored(bob, MessageType::TEXT, MessageState::RECEIVED, now, "just now \xf0\x9f\x91\x8d");
    ASSERT_TRUE(getMessageStore()->store(arrived, true));
    window->addMessage(arrived);
    QCoreApplication::processEvents();
    ASSERT_NE(view->itemOf(arrived), nullptr);
    EXPECT_EQ(view->itemCount(), all.size() + 1);

    saveScreenshot(window.get(), QStringLiteral("conversation-main-page"));
    const QString outDir = qEnvironmentVariable("ORV_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(outDir);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(outDir + QStringLiteral("/conversation-main-page.png")));

    gApp->window = nullptr;
    window.reset();
    gApp->client().close();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    WindowTestApp& app = startWindowTestApp(argc, argv);
    gApp = &app;
    return RUN_ALL_TESTS();
}
