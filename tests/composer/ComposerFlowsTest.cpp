// Sending from the composer of the real window, registered at the test
// service, to a headless peer, which receives everything intact and answers.
#include "WindowFlowSupport.h"

#include "client/TivenClientX.h"
#include "composer/ComposeMessage.h"
#include "composer/ComposeMessageTextEdit.h"
#include "composer/EmoticonChooserDialog.h"
#include "composer/Emoticons.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "messages/MessageTypes.h"
#include "shell/AppSettings.h"
#include "shell/Modal.h"
#include "sidebar/Sidebar.h"
#include "stores/Contact.h"
#include "stores/ContactStoreDB.h"
#include "window/MainWindow.h"
#include "window/PageMain.h"
#include "window/PageWelcome.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace {

constexpr int kWaitMs = 60000;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ComposerFlows : public WindowFlowTest {
protected:
    ComposerFlows() { waitMs = kWaitMs; }
    void SetUp() override
    {
        WindowFlowTest::SetUp();
        if (window)
            window->showWelcomePage();
    }
    void beforeClientStart() override
    {
        attachFileStore();
        gApp->setApplicationFolder(QDir(QString::fromStdString(home + "/Orv")));
    }
    void registerThroughThePage()
    {
        WindowFlowTest::registerThroughThePage(QStringLiteral("writer"));
        ASSERT_TRUE(waitClientConnected());
    }
};

TEST_F(ComposerFlows, TextFileAndPictureReachThePeerIntactAndItsAnswerArrives)
{
    registerThroughThePage();
    const std::string own = gApp->client().profile().getAddress();
    Account peer = registerAccount(spawn("peer"), "peer");

    // We ask, the peer accepts.
    size_t mark = peer.driver->mark();
    ASSERT_TRUE(gApp->client().addContact(peer.address));
    ASSERT_FALSE(peer.driver->waitEvent({"contact_request address=" + own}, kWaitMs, mark).empty());
    peer.driver->call("accept_contact " + own);
    Contact* contact = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            contact = gApp->client().database().contactStore().findByAddress(peer.address, false);
            return contact && contact->getTrustLevel() >= 50;
        },
        kWaitMs));

    PageMain* page = window->mainPage();
    ComposeMessage* composer = page->composer();
    page->sidebar()->selectContact(contact, true);
    ASSERT_TRUE(composer->isSendEnabled());

    // A text with emoticons, sent with the default key.
    QTest::keyClicks(composer->editor(), QStringLiteral("Hello "));
    QTest::mouseClick(composer->emoticonButton(), Qt::LeftButton);
    QList<QPushButton*> glyphs = composer->emoticonChooser()->findChildren<QPushButton*>();
    ASSERT_GT(glyphs.size(), 10);
    glyphs[0]->click();
    glyphs[10]->click();
    composer->emoticonChooser()->hide();
    QTest::keyClicks(composer->editor(), QStringLiteral(" and more"));
    const QString text = QStringLiteral("Hello ") + glyphs[0]->property("emoji").toString() +
                         glyphs[10]->property("emoji").toString() + QStringLiteral(" and more");
    ASSERT_EQ(composer->text(), text);
    mark = peer.driver->mark();
    QTest::keyClick(composer->editor(), Qt::Key_Return, Qt::ControlModifier);
    std::string got = peer.driver->waitEvent({"received ", "type=1"}, kWaitMs, mark);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(ClientDriver::unhex(ClientDriver::field(got, "text")), text.toStdString());

    // A file and a picture in one go.
    std::string content;
    std::mt19937 rng(11);
    for (int i = 0; i < 120000; i++)
        content.push_back(char(rng()));
    const std::string file = mDir.file("report.bin");
    {
        std::ofstream out(file, std::ios::binary);
        out << content;
    }
    QImage picture(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            picture.setPixelColor(x, y, QColor(x % 256, y % 256, (x + y) % 256));
    const std::string pictureFile = mDir.file("picture.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(pictureFile), "PNG"));
    composer->attachFile(QString::fromStdString(file));
    composer->attachFile(QString::fromStdString(pictureFile));
    QTest::keyClicks(composer->editor(), QStringLiteral("two attachments"));
    mark = peer.driver->mark();
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(composer->fileChips().isEmpty());

    std::string fileMsg = peer.driver->waitEvent({"received ", "type=2"}, kWaitMs, mark);
    std::string imageMsg = peer.driver->waitEvent({"received ", "type=3"}, kWaitMs, mark);
    ASSERT_FALSE(fileMsg.empty());
    ASSERT_FALSE(imageMsg.empty());
    EXPECT_EQ(ClientDriver::unhex(ClientDriver::field(fileMsg, "text")), "");
    EXPECT_EQ(ClientDriver::unhex(ClientDriver::field(imageMsg, "text")), "two attachments");
    for (const auto& sentFile : {std::make_pair(fileMsg, file), std::make_pair(imageMsg, pictureFile)}) {
        const std::string item = ClientDriver::field(sentFile.first, "item");
        std::string done = peer.driver->waitEvent({"transfer_finished", "item=" + item, "state=19"}, kWaitMs, mark);
        ASSERT_FALSE(done.empty()) << item;
        EXPECT_EQ(readFile(ClientDriver::unhex(ClientDriver::field(done, "path"))), readFile(sentFile.second));
    }

    // The peer answers; the answer is stored here.
    ASSERT_FALSE(peer.driver->call("send_text " + own + " " + ClientDriver::hex("got them")).empty());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::vector<Message*> list;
            gApp->client().messageStore().loadMessagesForUser(contact, list, 0, 100);
            for (Message* m : list)
                if (m->isInbound() && m->getText() == "got them")
                    return true;
            return false;
        },
        kWaitMs));
    saveScreenshot(window.get(), QStringLiteral("composer-flow-754x600"));
}

} // namespace

int main(int argc, char** argv)
{
    // The pictures of the composer stay with the build's test output.
    setenv("ORV_SCREENSHOT_DIR", ORV_TEST_OUTPUT_DIR, 0);
    return runWindowFlowTests(argc, argv, [] {
        AppSettings::open();
        fillEmoticonTable();
        PageWelcome::registerRetryMs = 60000;
    });
}
