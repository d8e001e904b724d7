// A conversation in the real window with a real peer: the window's client
// against the test service, a headless driver client as the contact that
// sends texts with emoticons, a file and a picture.
#include "WindowFlowSupport.h"

#include "conversation/StreamViewFrame.h"
#include "conversation/StreamViewItemFile.h"
#include "conversation/StreamViewItemImage.h"
#include "conversation/StreamViewItemMessage.h"
#include "messages/Message.h"
#include "shell/Modal.h"
#include "sidebar/Sidebar.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "window/MainWindow.h"
#include "window/PageMain.h"
#include "window/PageWelcome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;

class ConversationFlow : public WindowFlowTest {
protected:
    ConversationFlow() { windowSize = QSize(900, 720); }
    void SetUp() override
    {
        WindowFlowTest::SetUp();
        if (window)
            window->showWelcomePage();
    }
};

TEST_F(ConversationFlow, APeersTextsFileAndPictureShowInTheOpenConversation)
{
    ASSERT_NO_FATAL_FAILURE(registerThroughThePage(QStringLiteral("erin")));
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return window->windowTitle().endsWith(QStringLiteral(" - Online")); }, kWaitMs));
    const std::string own = gApp->client().profile().getAddress();

    ClientDriver& peerDriver = spawn("frank");
    Account peer = registerAccount(peerDriver, "frank");
    ASSERT_EQ(peerDriver.call("add_contact " + own), "added=1");
    Contact* frank = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (frank = findContactByAddress(peer.address)) != nullptr; }, kWaitMs));
    ASSERT_TRUE(gApp->client().acceptContactRequest(frank));
    auto trusted = [](const std::string& answer) { return ClientDriver::field(answer, "trust") == "50"; };
    ASSERT_TRUE(peerDriver.waitUntil("contact " + own, trusted, kWaitMs));

    PageMain* page = window->mainPage();
    page->sidebar()->selectContact(frank, true);
    QCoreApplication::processEvents();
    StreamViewFrame* view = page->streamView();
    ASSERT_EQ(view->shownContact(), frank);

    const std::string text = "Hello \xf0\x9f\x98\x80, see https://example.org/a?b=1&c=2 \xe2\x9d\xa4";
    peerDriver.call("send_text " + own + " " + ClientDriver::hex(text));
    const std::string file = mDir.file("notes.txt");
    {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("some notes\n");
    }
    peerDriver.call("send_file " + own + " " + ClientDriver::hex(file));
    const std::string picture = mDir.file("sunset.jpg");
    const std::string preview = mDir.file("sunset-preview.jpg");
    {
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(QColor(230, 120, 40));
        ASSERT_TRUE(image.save(QString::fromStdString(picture), "JPG"));
        ASSERT_TRUE(image.scaled(512, 320).save(QString::fromStdString(preview), "JPG", 50));
    }
    peerDriver.call("send_image " + own + " " + ClientDriver::hex(picture) + " " + ClientDriver::hex("at the beach") +
                    " " + ClientDriver::hex(preview));

    int texts = 0, files = 0, images = 0;
    auto count = [&] {
        texts = files = images = 0;
        for (QObject* child : view->widget()->children()) {
            if (qobject_cast<StreamViewItemMessage*>(child))
                ++texts;
            else if (qobject_cast<StreamViewItemImage*>(child))
                ++images;
            else if (qobject_cast<StreamViewItemFile*>(child))
                ++files;
        }
        return texts >= 1 && files >= 1 && images >= 1;
    };
    ASSERT_TRUE(QTest::qWaitFor(count, kWaitMs)) << texts << " " << files << " " << images;
    for (QObject* child : view->widget()->children()) {
        if (auto* t = qobject_cast<StreamViewItemMessage*>(child)) {
            EXPECT_TRUE(t->textLabel()->text().contains(QStringLiteral(":/images/emoji_one/1f600.png")));
            EXPECT_TRUE(
                t->textLabel()->text().contains(QStringLiteral("<a href=\"https://example.org/a?b=1&amp;c=2\">")));
        } else if (auto* i = qobject_cast<StreamViewItemImage*>(child)) {
            EXPECT_EQ(i->findChild<QLabel*>(QStringLiteral("text"))->text(), QStringLiteral("at the beach"));
            EXPECT_FALSE(i->findChild<QLabel*>(QStringLiteral("imagePreview"))->pixmap(Qt::ReturnByValue).isNull());
        } else if (auto* f = qobject_cast<StreamViewItemFile*>(child)) {
            EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("fileName"))->text(), QStringLiteral("notes.txt"));
        }
    }
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(images, 1);

    const QString outDir = qEnvironmentVariable("ORV_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(outDir);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(outDir + QStringLiteral("/conversation-with-peer.png")));
    saveScreenshot(window.get(), QStringLiteral("conversation-with-peer"));
}

} // namespace

int main(int argc, char** argv)
{
    return runWindowFlowTests(argc, argv);
}
