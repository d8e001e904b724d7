// The composer on the real main window and client, with the stores on files:
// what the user writes, attaches and sends is checked in the stored messages.
#include "WindowTestSupport.h"

#include "TempDir.h"

#include "client/TivenClientX.h"
#include "composer/AttachItemContact.h"
#include "composer/AttachItemFile.h"
#include "composer/ComposeMessage.h"
#include "composer/ComposeMessageTextEdit.h"
#include "composer/EmoticonChooserDialog.h"
#include "composer/Emoticons.h"
#include "composer/TakeScreenshotDialog.h"
#include "conversation/StreamTab.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItem.h"
#include "shell/AppSettings.h"
#include "media/ElidedLabel.h"
#include "shell/Modal.h"
#include "sidebar/DragDropListView.h"
#include "sidebar/Sidebar.h"
#include "stores/Contact.h"
#include "stores/ContactData.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "window/MainWindow.h"
#include "window/PageMain.h"

#include "ui_AttachItemContact.h"
#include "ui_AttachItemFile.h"
#include "ui_TakeScreenshotDialog.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <memory>

namespace {

WindowTestApp* gApp = nullptr;

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

class ComposerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Modal::clearShown();
        Modal::clearAnswers();
        AppSettings::setInt(AppSettings::kSendKey, AppSettings::kSendKeyCtrlEnter);
        gApp->setApplicationFolder(QDir(q(dir.path())));
        ASSERT_TRUE(gApp->client().openDatabase(dir.file("orv.db")));
        window = std::make_unique<MainWindow>(gApp);
        gApp->window = window.get();
        window->resize(754, 600);
        window->show();
        window->showMainPage();
        QCoreApplication::processEvents();
        page = window->mainPage();
        ASSERT_NE(page, nullptr);
        composer = page->composer();
        bob = getOrCreateContact("bob*12345");
        ASSERT_NE(bob, nullptr);
        page->sidebar()->selectContact(bob, true);
    }
    void TearDown() override
    {
        MainWindow::setForwardMenuChooser(nullptr);
        TakeScreenshotDialog::setGrabber(nullptr);
        gApp->window = nullptr;
        window.reset();
        // The client and its stores serve every test of the process: the next
        // test starts without this one's contacts, groups and devices.
        clearStores();
        gApp->client().close();
    }

    // The conversation's stored messages, oldest first.
    std::vector<Message*> sent(Contact* contact = nullptr)
    {
        std::vector<Message*> list;
        gApp->client().messageStore().loadMessagesForUser(contact ? contact : bob, list, 0, 1000);
        std::sort(list.begin(), list.end(), [](Message* a, Message* b) { return a->getRowId() < b->getRowId(); });
        return list;
    }
    std::string writeFile(const std::string& name, const std::string& content)
    {
        std::string path = dir.file(name);
        QFile f(q(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), qint64(content.size()));
        return path;
    }
    std::string writePicture(const std::string& name, int w, int h, const char* format = "PNG")
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; x += 5)
                image.setPixelColor(x, y, QColor(x % 256, y % 256, 90));
        std::string path = dir.file(name);
        EXPECT_TRUE(image.save(q(path), format));
        return path;
    }
    void type(const QString& text) { QTest::keyClicks(composer->editor(), text); }
    void press(Qt::Key key, Qt::KeyboardModifiers mods)
    {
        QTest::keyClick(composer->editor(), key, mods);
        QCoreApplication::processEvents();
    }
    QStringList chipPaths()
    {
        QStringList paths;
        for (AttachItemFile* chip : composer->fileChips())
            paths << chip->getFilePath();
        return paths;
    }
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TempDir dir;
    std::unique_ptr<MainWindow> window;
    PageMain* page = nullptr;
    ComposeMessage* composer = nullptr;
    Contact* bob = nullptr;
};

struct KeyCase {
    int sendKey;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool sends;
    bool newLine;
};

TEST_F(ComposerTest, SendKeyFollowsTheSetting)
{
    const KeyCase cases[] = {
        {0, Qt::Key_Return, Qt::ControlModifier, true, false},
        {0, Qt::Key_Return, Qt::NoModifier, false, true},
        {0, Qt::Key_Return, Qt::ShiftModifier, false, true},
        {0, Qt::Key_Enter, Qt::KeypadModifier, false, true},
        {0, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, false, false},
        {1, Qt::Key_Return, Qt::NoModifier, true, false},
        {1, Qt::Key_Return, Qt::ShiftModifier, true, false},
        {1, Qt::Key_Return, Qt::AltModifier, true, false},
        {1, Qt::Key_Return, Qt::ControlModifier, false, true},
        {1, Qt::Key_Enter, Qt::KeypadModifier, false, true},
    };
    size_t count = 0;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "sendKey " << c.sendKey << " key " << c.key << " mods " << int(c.mods));
        AppSettings::setInt(AppSettings::kSendKey, c.sendKey);
        composer->setText(QString());
        type(QStringLiteral("hello"));
        press(c.key, c.mods);
        std::vector<Message*> list = sent();
        if (c.sends) {
            ASSERT_EQ(list.size(), ++count);
            EXPECT_EQ(list.back()->getText(), "hello");
            EXPECT_EQ(list.back()->getType(), MessageType::TEXT);
            EXPECT_TRUE(composer->text().isEmpty());
        } else {
            ASSERT_EQ(list.size(), count);
            const QString t = composer->text();
            EXPECT_TRUE(t.startsWith(QStringLiteral("hello")));
            // One new line (a paragraph or a line break), or nothing at all.
            EXPECT_EQ(t.size(), c.newLine ? 6 : 5) << t.toStdString();
            if (c.newLine) {
                EXPECT_TRUE(t[5] == QLatin1Char('\n') || t[5] == QChar(0x2028));
            }
        }
    }
}

TEST_F(ComposerTest, WithoutASelectionNeitherKeyNorButtonSendsAndTheTextStays)
{
    page->sidebar()->selectContact(nullptr, true);
    EXPECT_FALSE(composer->isSendEnabled());
    type(QStringLiteral("keep me"));
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(composer->text(), QStringLiteral("keep me"));
    composer->sendMessage();
    EXPECT_EQ(composer->text(), QStringLiteral("keep me"));
    EXPECT_TRUE(sent().empty());
    // The devices tab without a device: nothing either.
    page->sidebar()->selectDevice(nullptr, true);
    EXPECT_FALSE(window->sendTextMessage(QStringLiteral("x")));
    EXPECT_TRUE(sent().empty());
}

// The chooser is made when it is first asked for, then kept.
TEST_F(ComposerTest, TheEmoticonChooserIsBuiltAtItsFirstOpen)
{
    EXPECT_EQ(composer->emoticonChooser(), nullptr);
    QTest::mouseClick(composer->emoticonButton(), Qt::LeftButton);
    EmoticonChooserDialog* chooser = composer->emoticonChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    chooser->hide();
    QTest::mouseClick(composer->emoticonButton(), Qt::LeftButton);
    EXPECT_EQ(composer->emoticonChooser(), chooser);
    EXPECT_TRUE(chooser->isVisible());
    chooser->hide();
}

TEST_F(ComposerTest, EmoticonsChosenAboveTheirButtonTravelAsTheSameUnicodeText)
{
    ASSERT_TRUE(isEmoticonTableFilled());
    type(QStringLiteral("I "));
    QTest::mouseClick(composer->emoticonButton(), Qt::LeftButton);
    EmoticonChooserDialog* chooser = composer->emoticonChooser();
    ASSERT_TRUE(chooser->isVisible());
    QPoint g = composer->emoticonButton()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(chooser->pos().x(), g.x() + composer->emoticonButton()->width() - chooser->width() + 5);
    EXPECT_EQ(chooser->pos().y() + chooser->height(), g.y());
    QList<QPushButton*> buttons = chooser->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 163);
    QString glyphs;
    for (int i : {0, 7, 162}) {
        glyphs += buttons[i]->property("emoji").toString();
        buttons[i]->click();
    }
    EXPECT_TRUE(chooser->isVisible()); // stays open between choices
    EXPECT_EQ(composer->text(), QStringLiteral("I ") + glyphs);
    // A glyph from outside the chooser, pasted: plain as well.
    const QString heart = QString::fromUtf8("\xE2\x99\xA5 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA");
    composer->editor()->insertPlainText(heart);
    chooser->hide();
    press(Qt::Key_Return, Qt::ControlModifier);
    std::vector<Message*> list = sent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(q(list[0]->getText()), QStringLiteral("I ") + glyphs + heart);
}

TEST_F(ComposerTest, FilesAndAPictureGoOutInOrderWithTheTextOnTheLast)
{
    std::string notes = writeFile("notes.txt", "first file\n");
    std::string picture = writePicture("photo.png", 1000, 500);
    std::string data = writeFile("data.bin", std::string(3000, '\x07'));
    composer->attachFile(q(notes));
    composer->attachFile(q(picture));
    composer->attachFile(q(data));
    ASSERT_EQ(chipPaths(), (QStringList{q(notes), q(picture), q(data)}));
    type(QStringLiteral("three of them"));
    QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
    flushDeletes();

    std::vector<Message*> list = sent();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->getType(), MessageType::FILE);
    EXPECT_EQ(list[1]->getType(), MessageType::IMAGE);
    EXPECT_EQ(list[2]->getType(), MessageType::FILE);
    EXPECT_EQ(list[0]->getText(), "");
    EXPECT_EQ(list[1]->getText(), "");
    EXPECT_EQ(list[2]->getText(), "three of them");
    const char* names[] = {"notes.txt", "photo.png", "data.bin"};
    const uint64_t sizes[] = {11, uint64_t(QFileInfo(q(picture)).size()), 3000};
    for (int i = 0; i < 3; ++i) {
        TransferItem* t = list[size_t(i)]->getTransferItem();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getFileName(), names[i]);
        EXPECT_EQ(t->getFileSize(false), sizes[i]);
        EXPECT_EQ(t->getState(), TransferState::SEND_WAITING);
    }
    // The picture's preview: a JPEG fitted into 512 x 512, not cut.
    std::vector<uint8_t> preview;
    ASSERT_TRUE(list[1]->getPreviewImage(preview));
    EXPECT_LE(preview.size(), MessageLimits::MESSAGE_PREVIEW_IMAGE_SIZE);
    QImage shown;
    ASSERT_TRUE(shown.loadFromData(preview.data(), int(preview.size()), "JPG"));
    EXPECT_EQ(shown.size(), QSize(512, 256));
    EXPECT_TRUE(composer->fileChips().isEmpty());
    EXPECT_TRUE(composer->text().isEmpty());
}

TEST_F(ComposerTest, ChipsRemovedBeforeSendingAreNotSentAndKindsReplaceEachOther)
{
    std::string a = writeFile("a.txt", "a"), b = writeFile("b.txt", "b"), c = writeFile("c.txt", "c");
    for (const std::string& p : {a, b, c})
        composer->attachFile(q(p));
    AttachItemFile* middle = composer->fileChips()[1];
    QTest::mouseClick(middle->form()->fileRemove, Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(chipPaths(), (QStringList{q(a), q(c)}));

    // A contact replaces every file; a file then replaces the contact.
    Contact* carol = getOrCreateContact("carol*777");
    composer->attachContact(carol);
    flushDeletes();
    EXPECT_TRUE(composer->fileChips().isEmpty());
    ASSERT_EQ(composer->contactChips().size(), 1);
    composer->attachContact(carol);
    EXPECT_EQ(composer->contactChips().size(), 1);
    composer->attachFile(q(a));
    composer->attachFile(q(c));
    EXPECT_TRUE(composer->contactChips().isEmpty());

    composer->sendMessage();
    std::vector<Message*> list = sent();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->getTransferItem()->getFileName(), "a.txt");
    EXPECT_EQ(list[1]->getTransferItem()->getFileName(), "c.txt");
}

TEST_F(ComposerTest, AForwardedContactGoesWithTheTextAndChipsShowNamesPlainly)
{
    Contact* carol = getOrCreateContact("carol*777");
    ContactData card = carol->getContactData();
    card.getName().setText("<b>Carol</b> & co");
    carol->setContactData(card);
    Contact* dave = getOrCreateContact("dave*888"); // no name: the address twice
    composer->attachContact(dave);
    ASSERT_EQ(composer->contactChips().size(), 1);
    EXPECT_EQ(composer->contactChips()[0]->form()->contactName->text(), QStringLiteral("dave*888"));
    EXPECT_EQ(composer->contactChips()[0]->form()->contactAddress->text(), QStringLiteral("dave*888"));
    composer->attachContact(carol);
    flushDeletes();
    ASSERT_EQ(composer->contactChips().size(), 1);
    Ui::AttachItemContact* form = composer->contactChips()[0]->form();
    EXPECT_EQ(form->contactName->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->contactName->text(), QStringLiteral("<b>Carol</b> & co"));
    EXPECT_FALSE(form->contactIcon->pixmap(Qt::ReturnByValue).isNull());

    type(QStringLiteral("meet carol"));
    press(Qt::Key_Return, Qt::ControlModifier);
    std::vector<Message*> list = sent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->getType(), MessageType::CONTACT_FORWARD);
    EXPECT_EQ(list[0]->getText(), "meet carol");
    ContactData forwarded;
    ASSERT_TRUE(list[0]->getContactData(forwarded));
    EXPECT_EQ(forwarded.getFirstText(), "carol*777");
    EXPECT_TRUE(composer->contactChips().isEmpty());
}

TEST_F(ComposerTest, TextAtTheLimitGoesAndOneByteMoreIsRefusedAndKept)
{
    // 2730 three-byte characters and two ASCII ones: 8192 bytes.
    QString atLimit = QString(2730, QChar(0x20AC)) + QStringLiteral("ab");
    ASSERT_EQ(atLimit.toUtf8().size(), 8192);
    composer->setText(atLimit);
    composer->sendMessage();
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(q(sent()[0]->getText()), atLimit);
    EXPECT_TRUE(Modal::shown().empty());

    const QString over = atLimit + QStringLiteral("c");
    std::string file = writeFile("f.txt", "f");
    for (bool withFile : {false, true}) {
        SCOPED_TRACE(withFile);
        Modal::clearShown();
        composer->setText(over);
        if (withFile)
            composer->attachFile(q(file));
        composer->sendMessage();
        EXPECT_EQ(sent().size(), 1u); // nothing more, not even the file
        ASSERT_EQ(Modal::shown().size(), 1u);
        EXPECT_TRUE(Modal::shown()[0].text.contains(QStringLiteral("too long")))
            << Modal::shown()[0].text.toStdString();
        EXPECT_TRUE(Modal::shown()[0].text.contains(QStringLiteral("8193")));
        EXPECT_EQ(composer->text(), over);
        EXPECT_EQ(composer->fileChips().size(), withFile ? 1 : 0);
    }
}

TEST_F(ComposerTest, FilesGoneSinceAttachingStayAndAreNamedWhileTheOthersGo)
{
    std::string a = writeFile("a.txt", "a"), gone = writeFile("gone.txt", "g"), c = writeFile("c.txt", "c");
    for (const std::string& p : {a, gone, c})
        composer->attachFile(q(p));
    type(QStringLiteral("all three"));
    ASSERT_TRUE(QFile::remove(q(gone)));
    composer->sendMessage();
    flushDeletes();
    std::vector<Message*> list = sent();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->getTransferItem()->getFileName(), "a.txt");
    EXPECT_EQ(list[0]->getText(), "");
    EXPECT_EQ(list[1]->getTransferItem()->getFileName(), "c.txt");
    EXPECT_EQ(list[1]->getText(), "all three");
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_TRUE(Modal::shown()[0].text.contains(q(gone)));
    EXPECT_FALSE(Modal::shown()[0].text.contains(q(a)));
    EXPECT_FALSE(Modal::shown()[0].text.contains(q(c)));
    EXPECT_EQ(chipPaths(), QStringList{q(gone)});
    EXPECT_TRUE(composer->text().isEmpty());

    // The last file gone: the text rides on the last one sent.
    Modal::clearShown();
    composer->resetFiles();
    std::string d = writeFile("d.txt", "d"), gone2 = writeFile("gone2.txt", "g");
    composer->attachFile(q(d));
    composer->attachFile(q(gone2));
    type(QStringLiteral("with d"));
    ASSERT_TRUE(QFile::remove(q(gone2)));
    composer->sendMessage();
    flushDeletes();
    list = sent();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2]->getTransferItem()->getFileName(), "d.txt");
    EXPECT_EQ(list[2]->getText(), "with d");
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_TRUE(Modal::shown()[0].text.contains(q(gone2)));

    // A folder is no file either: none is attached, and a file that became
    // a folder since is not sent, and it is said.
    Modal::clearShown();
    composer->resetFiles();
    composer->attachFile(q(dir.path()));
    EXPECT_TRUE(composer->fileChips().isEmpty());
    composer->attachFile(q(a));
    ASSERT_TRUE(QFile::remove(q(a)));
    ASSERT_TRUE(QDir().mkpath(q(a)));
    composer->sendMessage();
    EXPECT_EQ(sent().size(), 3u);
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_TRUE(Modal::shown()[0].text.contains(q(a)));
}

TEST_F(ComposerTest, APictureClaimingAnAbsurdSizeIsNotDecodedAndGoesAsAFile)
{
    // A PNG header for 60000 x 60000 pixels in 69 bytes.
    const unsigned char bomb[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                  0x44, 0x52, 0x00, 0x00, 0xea, 0x60, 0x00, 0x00, 0xea, 0x60, 0x08, 0x02, 0x00, 0x00,
                                  0x00, 0x0f, 0xb0, 0xe2, 0x15, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78,
                                  0x9c, 0x63, 0x60, 0x80, 0x01, 0x00, 0x00, 0x0a, 0x00, 0x01, 0x7f, 0x80, 0x74, 0x5e,
                                  0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    std::string path = writeFile("huge.png", std::string(reinterpret_cast<const char*>(bomb), sizeof(bomb)));
    composer->attachFile(q(path));
    ASSERT_EQ(composer->fileChips().size(), 1);
    EXPECT_FALSE(composer->fileChips()[0]->form()->fileIcon->pixmap(Qt::ReturnByValue).isNull());
    composer->sendMessage();
    std::vector<Message*> list = sent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->getType(), MessageType::FILE);
}

TEST_F(ComposerTest, AContactTheClientRefusesIsReportedAndKept)
{
    Contact* carol = getOrCreateContact("carol*777");
    ContactData card = carol->getContactData();
    card.setPicture(std::vector<uint8_t>(MessageLimits::LIMIT_PROFILE_IMAGE_SIZE + 1, 0xff));
    carol->setContactData(card);
    composer->attachContact(carol);
    type(QStringLiteral("about carol"));
    composer->sendMessage();
    EXPECT_TRUE(sent().empty());
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_TRUE(Modal::shown()[0].text.contains(QStringLiteral("carol*777")));
    EXPECT_EQ(composer->contactChips().size(), 1);
    EXPECT_EQ(composer->text(), QStringLiteral("about carol"));
}

TEST_F(ComposerTest, EmptyListsCountAsNotGiven)
{
    QStringList none;
    std::vector<Contact*> nobody;
    MainWindow::SendResult r = window->sendMessage(QStringLiteral("just text"), &none, &nobody);
    EXPECT_TRUE(r.any);
    EXPECT_TRUE(r.textSent);
    r = window->sendMessage(QString(), &none, &nobody);
    EXPECT_FALSE(r.any);
    std::vector<Message*> list = sent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->getType(), MessageType::TEXT);
    EXPECT_EQ(list[0]->getText(), "just text");
    // Whitespace is text; an empty editor sends nothing.
    composer->setText(QStringLiteral("  "));
    composer->sendMessage();
    composer->sendMessage();
    list = sent();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->getText(), "  ");
}

TEST_F(ComposerTest, PastedFilesAttachOnlyWhenTheyAreReadableFilesAndTheRestIsPlainText)
{
    QList<QUrl> urls;
    for (int i = 0; i < 12; ++i)
        urls << QUrl::fromLocalFile(q(writeFile("f" + std::to_string(i) + ".txt", "x")));
    QMimeData files;
    files.setUrls(urls);
    composer->editor()->insertFromMimeData(&files);
    ASSERT_EQ(composer->fileChips().size(), 10);
    EXPECT_EQ(composer->fileChips()[9]->getFilePath(), q(dir.file("f9.txt")));
    EXPECT_TRUE(composer->text().isEmpty());
    composer->resetFiles();

    // A folder, a missing file and a web link: no chip, the names go in as text.
    QMimeData odd;
    odd.setUrls({QUrl::fromLocalFile(q(dir.path())), QUrl::fromLocalFile(q(dir.file("missing.txt"))),
                 QUrl(QStringLiteral("https://example.org/x"))});
    composer->editor()->insertFromMimeData(&odd);
    EXPECT_TRUE(composer->fileChips().isEmpty());
    EXPECT_TRUE(composer->text().contains(QStringLiteral("https://example.org/x")));
    // A file we may not read is not attached (root reads everything).
    std::string locked = writeFile("locked.txt", "secret");
    QFile::setPermissions(q(locked), QFileDevice::Permissions());
    QMimeData unreadable;
    unreadable.setUrls({QUrl::fromLocalFile(q(locked))});
    composer->editor()->insertFromMimeData(&unreadable);
    EXPECT_EQ(composer->fileChips().size(), QFileInfo(q(locked)).isReadable() ? 1 : 0);
    composer->resetFiles();

    // Markup stays out: pasted HTML is its text.
    composer->setText(QString());
    QMimeData html;
    html.setHtml(QStringLiteral("<b>bold</b> <img src=\"file:///etc/passwd\"> <a href=\"http://x\">link</a>"));
    composer->editor()->insertFromMimeData(&html);
    EXPECT_EQ(composer->text().trimmed(), QStringLiteral("bold  link").trimmed());
    EXPECT_FALSE(composer->editor()->toHtml().contains(QStringLiteral("<img")));
    EXPECT_FALSE(composer->editor()->toHtml().contains(QStringLiteral("font-weight:600")));
}

TEST_F(ComposerTest, FilesDroppedOnTheConversationAttachOnlyWhenReadable)
{
    auto* tab = page->findChild<StreamTab*>();
    ASSERT_NE(tab, nullptr);
    std::string file = writeFile("dropped.txt", "d");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(q(dir.path())), QUrl::fromLocalFile(q(dir.file("none.txt"))),
                  QUrl::fromLocalFile(q(file))});
    ASSERT_TRUE(tab->hasConversation());
    EXPECT_TRUE(tab->attachDropped(&data));
    EXPECT_EQ(chipPaths(), QStringList{q(file)});
}

TEST_F(ComposerTest, PastedPicturesAreStoredUnderNewNamesAndAttached)
{
    QMimeData small;
    small.setImageData(QImage(15, 200, QImage::Format_RGB32));
    composer->editor()->insertFromMimeData(&small);
    EXPECT_TRUE(composer->fileChips().isEmpty());

    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QMimeData one;
    one.setImageData(picture);
    one.setText(QStringLiteral("caption"));
    composer->editor()->insertFromMimeData(&one);
    composer->editor()->insertFromMimeData(&one);
    ASSERT_EQ(composer->fileChips().size(), 2);
    const QString first = composer->fileChips()[0]->getFilePath();
    const QString second = composer->fileChips()[1]->getFilePath();
    EXPECT_NE(first, second);
    const QString images = gApp->transferFolder(1).absolutePath();
    for (const QString& path : {first, second}) {
        EXPECT_EQ(QFileInfo(path).absolutePath(), images);
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("Image_")));
        EXPECT_TRUE(path.endsWith(QStringLiteral(".png")));
        QImage back(path, "PNG");
        EXPECT_EQ(back.size(), QSize(16, 16));
    }
    EXPECT_EQ(composer->text(), QStringLiteral("captioncaption"));

    // An earlier file of the same name is never replaced.
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QString a = window->saveScreenshot(&red, QStringLiteral("Fixed"), false);
    QImage blue(30, 30, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QString b = window->saveScreenshot(&blue, QStringLiteral("Fixed"), false);
    EXPECT_EQ(QFileInfo(a).fileName(), QStringLiteral("Fixed.png"));
    EXPECT_EQ(QFileInfo(b).fileName(), QStringLiteral("Fixed-2.png"));
    EXPECT_EQ(QImage(a).size(), QSize(20, 20));
    EXPECT_EQ(QImage(b).size(), QSize(30, 30));

    composer->sendMessage();
    std::vector<Message*> list = sent();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->getType(), MessageType::IMAGE);
    EXPECT_EQ(list[1]->getText(), "captioncaption");
}

TEST_F(ComposerTest, AScreenshotIsAttachedWhileTheWindowHidesAndAnEmptyGrabAttachesNothing)
{
    QImage screen(320, 200, QImage::Format_RGB32);
    screen.fill(QColor(200, 50, 50));
    bool windowHidden = false;
    TakeScreenshotDialog::setGrabber([&](QScreen*) {
        windowHidden = !window->isVisible();
        return screen;
    });
    auto clickWhenShown = [](const char* button) {
        QTimer::singleShot(50, [button] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TakeScreenshotDialog*>(w))
                    if (auto* b = d->findChild<QToolButton*>(QLatin1String(button)))
                        b->click();
        });
    };
    clickWhenShown("takeShot");
    composer->takeScreenshot();
    EXPECT_TRUE(windowHidden);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(composer->fileChips().size(), 1);
    const QString path = composer->fileChips()[0]->getFilePath();
    // Minutes and milliseconds, no seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Screen_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d_\\d{3}\\.png$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch())
        << QFileInfo(path).fileName().toStdString();
    EXPECT_EQ(QImage(path).size(), QSize(320, 200));

    // Cancel changes nothing; an empty grab attaches nothing.
    clickWhenShown("cancel");
    composer->takeScreenshot();
    EXPECT_TRUE(window->isVisible());
    TakeScreenshotDialog::setGrabber([](QScreen*) { return QImage(); });
    clickWhenShown("takeShot");
    composer->takeScreenshot();
    EXPECT_EQ(composer->fileChips().size(), 1);

    composer->sendMessage();
    std::vector<Message*> list = sent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->getType(), MessageType::IMAGE);
    EXPECT_EQ(q(list[0]->getTransferItem()->getFileName()), QFileInfo(path).fileName());
}

TEST_F(ComposerTest, TheEditorGrowsWithItsLinesUpToTwenty)
{
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines << QStringLiteral("line %1").arg(i);
    EXPECT_EQ(composer->editor()->height(), 85);
    composer->setText(lines.mid(0, 5).join(QLatin1Char('\n')));
    EXPECT_EQ(composer->editor()->height(), 99);
    composer->setText(lines.join(QLatin1Char('\n')));
    EXPECT_EQ(composer->editor()->height(), 354);
    composer->setText(lines.mid(0, 3).join(QLatin1Char('\n')));
    EXPECT_EQ(composer->editor()->height(), 85);
}

// Lines that wrap count as the lines they are laid out in, typed or set,
// and when the window narrows, so the editor shows them without scrolling.
TEST_F(ComposerTest, WrappedLinesGrowTheEditorAsLineBreaksDo)
{
    ComposeMessageTextEdit* editor = composer->editor();
    QString paragraph;
    for (int i = 0; i < 60; ++i)
        paragraph += QStringLiteral("word%1 ").arg(i);
    auto laidOutLines = [&] {
        int n = 0;
        for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
            n += std::max(1, b.layout()->lineCount());
        return n;
    };
    composer->setText(paragraph);
    QCoreApplication::processEvents();
    const int wide = laidOutLines();
    ASSERT_GE(wide, 5) << "the paragraph must wrap into more lines than the base height holds";
    EXPECT_EQ(editor->height(), std::min(wide, 20) * 17 + 14);
    EXPECT_EQ(editor->verticalScrollBar()->maximum(), 0);
    // Typed, the editor grows as the text wraps.
    composer->setText(QString());
    type(paragraph);
    QCoreApplication::processEvents();
    EXPECT_EQ(laidOutLines(), wide);
    EXPECT_EQ(editor->height(), std::min(wide, 20) * 17 + 14);
    // A narrower window wraps into more lines, and the editor follows.
    composer->setText(paragraph);
    window->resize(620, 600);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_GT(laidOutLines(), wide);
    EXPECT_EQ(editor->height(), std::min(laidOutLines(), 20) * 17 + 14);
    window->resize(754, 600);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->height(), std::min(laidOutLines(), 20) * 17 + 14);
}

// The darkest pixel the editor's viewport shows, as a grey level (0 black).
int darkestInEditor(ComposeMessageTextEdit* editor)
{
    editor->viewport()->update();
    QCoreApplication::processEvents();
    const QImage shot = editor->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int darkest = 255;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    return darkest;
}

// The hint in the empty editor is greyed, the way the style draws hints, and
// does not pass for typed text.
// From the window's minimum width up every control of the composer is whole:
// the window's, the sidebar's and the composer's minimum widths agree.
TEST_F(ComposerTest, EveryControlIsWholeFromTheMinimumWidthUp)
{
    ASSERT_EQ(window->minimumWidth(), 580);
    QWidget* controls[] = {composer->attachButton(), composer->editor(), composer->emoticonButton(),
                           composer->sendButton()};
    // A chip with a long file name does not widen the composer beyond the window.
    composer->attachFile(q(writeFile("quarterly-report-of-the-whole-company-final-version-2.pdf", "%PDF")));
    for (int width : {580, 600, 640, 690, 754, 1000}) {
        window->resize(width, 600);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ASSERT_EQ(window->width(), width);
        for (QWidget* w : controls) {
            const QRect inWindow(w->mapTo(window.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(window->rect().contains(inWindow))
                << width << " " << w->objectName().toStdString() << " at " << inWindow.x() << "+" << inWindow.width();
            // Nothing of it is hidden under its parents' edges.
            EXPECT_EQ(w->visibleRegion().boundingRect(), w->rect()) << width << " " << w->objectName().toStdString();
        }
        EXPECT_GE(composer->sendButton()->width(), 36) << width;
        EXPECT_GE(composer->emoticonButton()->width(), 32) << width;
        EXPECT_GE(composer->attachButton()->width(), 40) << width;
        EXPECT_GE(composer->editor()->width(), 100) << width;
        EXPECT_GE(composer->width(), composer->minimumWidth()) << width;
    }
    window->resize(580, 600);
    QCoreApplication::processEvents();
    saveScreenshot(window.get(), QStringLiteral("composer-minimum-width"));
    // There the chip's long name ends in an ellipsis rather than cut off.
    ASSERT_EQ(composer->fileChips().size(), 1);
    auto* name = composer->fileChips().first()->findChild<ElidedLabel*>(QStringLiteral("fileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("quarterly-report-of-the-whole-company-final-version-2.pdf"));
    EXPECT_TRUE(name->elidedText().endsWith(QChar(0x2026))) << name->elidedText().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->elidedText()), name->width());
    // With nothing selected the introduction's three tiles are whole too.
    page->sidebar()->selectContact(nullptr, true);
    QCoreApplication::processEvents();
    for (const char* name : {"frameAddContact", "frameCreateGroup", "frameSyncDevices"}) {
        auto* tile = page->findChild<QWidget*>(name);
        ASSERT_NE(tile, nullptr) << name;
        ASSERT_TRUE(tile->isVisible()) << name;
        EXPECT_EQ(tile->visibleRegion().boundingRect(), tile->rect()) << name;
        for (QLabel* label : tile->findChildren<QLabel*>())
            EXPECT_EQ(label->visibleRegion().boundingRect(), label->rect()) << name;
    }
}

TEST_F(ComposerTest, ThePlaceholderLooksLikeAHintNotLikeTypedText)
{
    ComposeMessageTextEdit* editor = composer->editor();
    ASSERT_EQ(editor->placeholderText(), QStringLiteral("Enter message to send"));
    composer->setText(QString());
    const int hint = darkestInEditor(editor);
    saveScreenshot(composer, QStringLiteral("composer-placeholder"));
    composer->setText(editor->placeholderText());
    const int typed = darkestInEditor(editor);
    saveScreenshot(composer, QStringLiteral("composer-typed"));
    composer->setText(QString());
    EXPECT_LT(typed, 70) << "typed text is drawn in the sheet's text colour";
    EXPECT_GT(hint, typed + 60) << "hint " << hint << ", typed text " << typed;
    EXPECT_LT(hint, 235) << "the hint is still legible";
    // The sheet's text colour stays; the hint has the style's hint colour.
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(0x20, 0x20, 0x20));
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        EXPECT_EQ(editor->palette().color(group, QPalette::PlaceholderText),
                  QApplication::palette(editor).color(group, QPalette::PlaceholderText))
            << group;
}

TEST_F(ComposerTest, ClicksIntoTheComposerMarkTheConversationTouched)
{
    int touched = 0;
    QObject::connect(composer, &ComposeMessage::signalTouched, [&] { ++touched; });
    QTest::mouseClick(composer->editor()->viewport(), Qt::LeftButton);
    QTest::mousePress(composer->attachButton(), Qt::LeftButton);
    EXPECT_EQ(touched, 2);
}

TEST_F(ComposerTest, TheAttachDialogAttachesItsChoiceAndCancelChangesNothing)
{
    std::string a = writeFile("chosen.txt", "c");
    ComposeMessage::setNextAttachFileAnswer(q(a));
    QTest::mouseClick(composer->attachButton(), Qt::LeftButton);
    EXPECT_EQ(chipPaths(), QStringList{q(a)});
    ComposeMessage::setNextAttachFileAnswer(QString());
    QTest::mouseClick(composer->attachButton(), Qt::LeftButton);
    EXPECT_EQ(chipPaths(), QStringList{q(a)});
}

// After the file dialog, the emoticon chooser, a paste or a drop the keyboard
// is in the editor, so what the user types next is the message.
TEST_F(ComposerTest, TheKeyboardComesBackToTheEditor)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ComposeMessageTextEdit* editor = composer->editor();
    auto typeWhereTheKeyboardIs = [](const QString& text) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClicks(QApplication::focusWidget(), text);
    };
    // The paperclip: a space typed afterwards must not open the dialog again.
    std::string archive = writeFile("archive.zip", "PK");
    ComposeMessage::setNextAttachFileAnswer(q(archive));
    QTest::mouseClick(composer->attachButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    ComposeMessage::setNextAttachFileAnswer(q(dir.file("never-opened.txt")));
    typeWhereTheKeyboardIs(QStringLiteral("Here is the archive"));
    EXPECT_EQ(composer->text(), QStringLiteral("Here is the archive"));
    EXPECT_EQ(chipPaths(), QStringList{q(archive)});
    ComposeMessage::setNextAttachFileAnswer(QString());
    QTest::mouseClick(composer->attachButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), editor);

    // The chooser: the glyph goes in at the cursor, and the keyboard is the
    // editor's again once the chooser closes.
    composer->setText(QString());
    typeWhereTheKeyboardIs(QStringLiteral("ab"));
    QTest::keyClick(editor, Qt::Key_Left);
    QTest::mouseClick(composer->emoticonButton(), Qt::LeftButton);
    EmoticonChooserDialog* chooser = composer->emoticonChooser();
    ASSERT_TRUE(chooser->isVisible());
    QPushButton* first = chooser->findChildren<QPushButton*>().value(0);
    ASSERT_NE(first, nullptr);
    QTest::mouseClick(first, Qt::LeftButton);
    const QString glyph = first->property("emoji").toString();
    EXPECT_EQ(composer->text(), QStringLiteral("a") + glyph + QStringLiteral("b"));
    chooser->hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), editor);
    typeWhereTheKeyboardIs(QStringLiteral("c"));
    EXPECT_EQ(composer->text(), QStringLiteral("a") + glyph + QStringLiteral("cb"));

    // A drop on the conversation's row, with the keyboard in the sidebar.
    page->sidebar()->contactsList()->setFocus();
    ASSERT_NE(QApplication::focusWidget(), editor);
    std::string dropped = writeFile("dropped.txt", "d");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(q(dropped))});
    EXPECT_TRUE(window->attachMimeData(&data));
    EXPECT_EQ(QApplication::focusWidget(), editor);
    // A paste of text keeps it there.
    QMimeData text;
    text.setText(QStringLiteral("!"));
    editor->insertFromMimeData(&text);
    EXPECT_EQ(QApplication::focusWidget(), editor);
}

// A name that is no file makes no chip: the chip would promise what cannot
// be sent.
TEST_F(ComposerTest, OnlyAFileThatIsThereMakesAChip)
{
    std::string real = writeFile("real.txt", "r");
    QDir().mkpath(q(dir.file("folder")));
    for (const std::string& path : {dir.file("missing.txt"), dir.file("folder"), std::string()}) {
        ComposeMessage::setNextAttachFileAnswer(q(path));
        QTest::mouseClick(composer->attachButton(), Qt::LeftButton);
        composer->attachFile(q(path));
        window->attachFile(q(path));
    }
    EXPECT_TRUE(composer->fileChips().isEmpty());
    composer->attachFile(q(real));
    EXPECT_EQ(chipPaths(), QStringList{q(real)});
}

TEST_F(ComposerTest, ForwardChoosesATargetSelectsItAndFillsTheComposer)
{
    Contact* zed = getOrCreateContact("zed*1");
    Contact* amy = getOrCreateContact("Amy*2");
    Contact* cat = getOrCreateContact("cat*3");
    std::string file = writeFile("forward.txt", "fwd");
    Message* original = gApp->client().sendFile(bob, "look at this", file);
    ASSERT_NE(original, nullptr);

    QStringList names;
    MainWindow::setForwardMenuChooser([&](QMenu& menu) -> QAction* {
        QList<QAction*> subs = menu.actions();
        EXPECT_EQ(subs.size(), 3);
        EXPECT_EQ(subs[0]->text(), QStringLiteral("Send To &Contact"));
        EXPECT_EQ(subs[1]->text(), QStringLiteral("Send To &Group"));
        EXPECT_EQ(subs[2]->text(), QStringLiteral("Send To &Device"));
        for (QAction* a : subs[0]->menu()->actions())
            names << a->text();
        for (QAction* a : subs[0]->menu()->actions())
            if (a->text() == QStringLiteral("cat*3"))
                return a;
        return nullptr;
    });
    page->onMessageForward(original);
    EXPECT_EQ(names, (QStringList{"Amy*2", "bob*12345", "cat*3", "zed*1"}));
    EXPECT_EQ(page->sidebar()->currentContact(), cat);
    EXPECT_EQ(composer->text(), QStringLiteral("look at this"));
    EXPECT_EQ(chipPaths(), QStringList{q(file)});
    composer->sendMessage();
    std::vector<Message*> toCat = sent(cat);
    ASSERT_EQ(toCat.size(), 1u);
    EXPECT_EQ(toCat[0]->getText(), "look at this");
    EXPECT_EQ(toCat[0]->getTransferItem()->getFileName(), "forward.txt");
    (void)zed;
    (void)amy;

    // Dismissed: nothing changes.
    MainWindow::setForwardMenuChooser([](QMenu&) -> QAction* { return nullptr; });
    std::vector<Contact*> c;
    std::vector<Group*> g;
    std::vector<Device*> d;
    EXPECT_FALSE(window->showForwardMenu(c, g, d));
    EXPECT_TRUE(c.empty());
}

TEST_F(ComposerTest, AnOwnDeviceIsATargetToo)
{
    Device device;
    device.setClientId(777);
    device.setName("notebook");
    ASSERT_TRUE(getDeviceStore()->store(&device));
    Device* stored = findDevice(777);
    ASSERT_NE(stored, nullptr);
    page->sidebar()->selectDevice(stored, true);
    type(QStringLiteral("to myself"));
    press(Qt::Key_Return, Qt::ControlModifier);
    std::vector<Message*> list;
    gApp->client().messageStore().loadMessagesForClient(stored, list, 0, 10);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->getRange(), MessageRange::OWN_DEVICE);
    EXPECT_EQ(list[0]->getText(), "to myself");
}

TEST_F(ComposerTest, EveryForwardMenuPictureExists)
{
    for (int type = 0; type <= 4; ++type)
        for (int os = 0; os <= 3; ++os)
            EXPECT_TRUE(QFile::exists(MainWindow::deviceIconPath(type, os))) << type << " " << os;
    getOrCreateContact("amy*2");
    Group* group = getOrCreateGroup(4242);
    ASSERT_NE(group, nullptr);
    group->setName("team");
    Device device;
    device.setClientId(778);
    device.setName("tablet");
    device.setClientType(1);
    ASSERT_TRUE(getDeviceStore()->store(&device));
    int seen = 0;
    const QImage teamPicture = QIcon(QStringLiteral(":/images/avatar_team.png")).pixmap(QSize(16, 16)).toImage();
    ASSERT_FALSE(teamPicture.isNull());
    MainWindow::setForwardMenuChooser([&](QMenu& menu) -> QAction* {
        for (QAction* sub : menu.actions())
            for (QAction* a : sub->menu()->actions()) {
                ++seen;
                EXPECT_FALSE(a->icon().pixmap(QSize(16, 16)).isNull()) << a->text().toStdString();
                // A group without a picture of its own shows the team picture.
                if (a->text() == QStringLiteral("team")) {
                    EXPECT_EQ(a->icon().pixmap(QSize(16, 16)).toImage(), teamPicture);
                }
            }
        return nullptr;
    });
    std::vector<Contact*> c;
    std::vector<Group*> g;
    std::vector<Device*> d;
    EXPECT_FALSE(window->showForwardMenu(c, g, d));
    EXPECT_GE(seen, 3);
}

TEST_F(ComposerTest, ComposerWithChipsLooksRight)
{
    composer->attachFile(q(writePicture("holiday-photo.jpg", 800, 600, "JPG")));
    composer->attachFile(q(writeFile("quarterly-report.pdf", "%PDF-1.4\n")));
    type(QStringLiteral("Two files for you "));
    composer->editor()->insertPlainText(QString::fromUtf8("\xF0\x9F\x98\x80"));
    QCoreApplication::processEvents();
    AttachItemFile* photo = composer->fileChips()[0];
    EXPECT_FALSE(photo->form()->fileIcon->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(photo->form()->fileName->text(), QStringLiteral("holiday-photo.jpg"));
    EXPECT_EQ(photo->form()->fileName->textFormat(), Qt::PlainText);
    EXPECT_FALSE(composer->fileChips()[1]->form()->fileIcon->pixmap(Qt::ReturnByValue).isNull());
    // Every chip gets its full height: nothing is squeezed off the strip.
    for (AttachItemFile* chip : composer->fileChips())
        EXPECT_GE(chip->height(), 44) << chip->height();
    EXPECT_GE(composer->editor()->height(), 85);
    saveScreenshot(composer, QStringLiteral("composer-with-chips"));
    saveScreenshot(window.get(), QStringLiteral("main-composer-754x600"));
    window->resize(1280, 900);
    saveScreenshot(window.get(), QStringLiteral("main-composer-1280x900"));
    for (AttachItemFile* chip : composer->fileChips())
        EXPECT_GE(chip->height(), 44) << chip->height();

    TakeScreenshotDialog shot;
    shot.show();
    EXPECT_EQ(shot.size(), QSize(251, 72));
    EXPECT_TRUE(shot.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(shot.form()->takeShot->text(), QStringLiteral("Take\nScreenshot"));
    saveScreenshot(&shot, QStringLiteral("screenshot-dialog"));
    QTest::mouseClick(composer->emoticonButton(), Qt::LeftButton);
    saveScreenshot(composer->emoticonChooser(), QStringLiteral("emoticon-chooser"));
}

TEST(ComposerResourcesTest, ThePicturesOfTheComposerAndTheScreenshotDialogAreCompiledIn)
{
    const std::pair<const char*, QSize> pictures[] = {{":/images/button_attach_file.png", {80, 80}},
                                                      {":/images/button_emoticon.png", {64, 64}},
                                                      {":/images/button_send.png", {72, 72}},
                                                      {":/images/button_cancel.png", {48, 48}},
                                                      {":/images/button_screen_shot_white.png", {56, 56}},
                                                      {":/images/icon_file_default.png", {}},
                                                      {":/images/avatar_contact.png", {}}};
    for (const auto& p : pictures) {
        QImage image(QString::fromLatin1(p.first));
        ASSERT_FALSE(image.isNull()) << p.first;
        if (p.second.isValid()) {
            EXPECT_EQ(image.size(), p.second) << p.first;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // The pictures of the composer stay with the build's test output.
    setenv("ORV_SCREENSHOT_DIR", ORV_TEST_OUTPUT_DIR, 0);
    WindowTestApp& app = startWindowTestApp(argc, argv);
    gApp = &app;
    AppSettings::open();
    fillEmoticonTable();
    return RUN_ALL_TESTS();
}
