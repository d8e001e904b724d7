// The conversation in the real main window: the main page opens the selected
// contact's conversation from the client's message store and shows what
// arrives while it is open.

#include "conversation/StreamViewFrame.h"
#include "conversation/StreamViewItem.h"
#include "conversation/StreamViewItemFile.h"
#include "messages/Message.h"
#include "messages/MessageStore.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItem.h"
#include "shell/Modal.h"
#include "sidebar/Sidebar.h"
#include "stores/Contact.h"
#include "stores/ContactData.h"
#include "stores/ContactStore.h"
#include "window/MainWindow.h"
#include "window/PageMain.h"

#include "ui_StreamItemFile.h"

#include "TempDir.h"
#include "WindowTestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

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

// The window, a contact with a conversation and a second contact to switch to.
class ConversationBoxes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gApp->client().openDatabase(dir.file("orv.db")));
        window = std::make_unique<MainWindow>(gApp);
        gApp->window = window.get();
        window->resize(900, 700);
        window->show();
        window->showMainPage();
        QCoreApplication::processEvents();
        page = window->mainPage();
        ASSERT_NE(page, nullptr);
        // Fresh records for each database.
        static int round = 0;
        ++round;
        bob = trusted("bob*3" + std::to_string(round));
        carol = trusted("carol*4" + std::to_string(round));
        Modal::clearAnswers();
        Modal::clearShown();
        gApp->revealed.clear();
    }
    void TearDown() override
    {
        Modal::clearAnswers();
        gApp->window = nullptr;
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gApp->client().close();
    }
    static Contact* trusted(const std::string& address)
    {
        Contact* c = getOrCreateContact(address);
        c->setTrustLevel(50);
        EXPECT_TRUE(getContactStore()->store(c));
        return c;
    }
    // A file bob sent and this user received, shown in his conversation; on
    // disk when present.
    Message* receivedFile(bool present, const std::string& name)
    {
        Message* m = stored(bob, MessageType::FILE, MessageState::RECEIVED, QDateTime::currentMSecsSinceEpoch(), "");
        const std::string path = dir.file(name);
        if (present) {
            QFile f(QString::fromStdString(path));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("content");
        }
        m->addTransferItem(m->getItemId(), name, 7, std::string(), false);
        EXPECT_TRUE(getMessageStore()->store(m, true));
        TransferItem* item = m->getTransferItem();
        item->setFileLocation(path);
        item->setState(TransferState::RECV_SUCCESS, true);
        page->sidebar()->selectContact(bob, true);
        QCoreApplication::processEvents();
        return m;
    }
    QWidget* iconOf(Message* m)
    {
        auto* item = qobject_cast<StreamViewItemFile*>(page->streamView()->itemOf(m));
        return item ? item->form()->icon : nullptr;
    }
    size_t shownTitled(const QString& title)
    {
        size_t n = 0;
        for (const Modal::Shown& s : Modal::shown())
            n += s.title == title;
        return n;
    }

    TempDir dir;
    std::unique_ptr<MainWindow> window;
    PageMain* page = nullptr;
    Contact* bob = nullptr;
    Contact* carol = nullptr;
};

TEST_F(ConversationBoxes, TheMissingFileBoxSurvivesAnotherConversationOpenedMeanwhile)
{
    Message* m = receivedFile(false, "received-and-gone.txt");
    QWidget* icon = iconOf(m);
    ASSERT_NE(icon, nullptr);
    QPointer<StreamViewItem> item = page->streamView()->itemOf(m);
    Modal::pushAction([&](QDialog& box) {
        // Selecting carol clears bob's conversation under the item's press.
        page->sidebar()->selectContact(carol, true);
        EXPECT_TRUE(Modal::clickButton(box, QStringLiteral("No")));
    });
    QTest::mousePress(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(shownTitled(QStringLiteral("Open Missing File")), 1u);
    EXPECT_EQ(page->streamView()->shownContact(), carol);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(item.isNull());
}

TEST_F(ConversationBoxes, AFileNoProgramOpensIsSaidAndItsFolderOffered)
{
    Message* m = receivedFile(true, "notes.unknownkind");
    const QString path = QString::fromStdString(m->getTransferItem()->getFileLocation(true));
    // No launcher can be found on an empty search path.
    const QByteArray searchPath = qgetenv("PATH");
    qputenv("PATH", dir.file("no-programs").c_str());
    struct Case {
        const char* button;
        bool switchMeanwhile;
    };
    for (const Case& c : {Case{"Show in Folder", false}, Case{"Close", false}, Case{"Show in Folder", true}}) {
        SCOPED_TRACE(testing::Message() << c.button << " " << c.switchMeanwhile);
        page->sidebar()->selectContact(bob, true);
        QCoreApplication::processEvents();
        QWidget* icon = iconOf(m);
        ASSERT_NE(icon, nullptr);
        Modal::clearShown();
        gApp->revealed.clear();
        QString text;
        Modal::pushAction([&](QDialog& box) {
            text = qobject_cast<QMessageBox*>(&box) ? qobject_cast<QMessageBox*>(&box)->text() : QString();
            if (c.switchMeanwhile)
                page->sidebar()->selectContact(carol, true);
            EXPECT_TRUE(Modal::clickButton(box, QString::fromLatin1(c.button)));
        });
        QTest::mouseDClick(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(shownTitled(QStringLiteral("Open File")), 1u);
        EXPECT_EQ(text, QStringLiteral("No program could open the file \"notes.unknownkind\"."));
        if (QLatin1String(c.button) == QLatin1String("Show in Folder"))
            EXPECT_EQ(gApp->revealed, std::vector<QString>{path});
        else
            EXPECT_TRUE(gApp->revealed.empty());
    }
    qputenv("PATH", searchPath);
}

} // namespace

int main(int argc, char** argv)
{
    return runWindowTests(argc, argv, gApp);
}
