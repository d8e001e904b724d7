#include "app/OrvAppWindows.h"
#include "platform/TrayIcon.h"
#include "shell/InstanceChannel.h"
#include "window/MainWindow.h"
#include "shell/Modal.h"

#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class TestWindowsApp : public OrvAppWindows {
public:
    using OrvAppWindows::OrvAppWindows;
    int recounts = 0;
    int unread = 0;
    void makeTray() { createTrayIcon(); }
    void makeWindow()
    {
        if (!mainWindow())
            createMainWindow();
    }

protected:
    int countUnread() override
    {
        ++recounts;
        return unread;
    }
};

TestWindowsApp& app()
{
    static int argc = 1;
    static char name[] = "orv";
    static char* argv[] = {name, nullptr};
    static TestWindowsApp* instance = new TestWindowsApp(argc, argv);
    return *instance;
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Runs first (gtest keeps file order): the tray must not exist before this
// process knows it is the instance.
TEST(OrvAppWindows, AStartThatOnlyForwardsShowsNoTray)
{
    TempDir runtime;
    QDir().mkpath(QString::fromStdString(runtime.path()) + "/run");
    QFile::setPermissions(QString::fromStdString(runtime.path()) + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path() + "/run"));
    app();
    InstanceChannel running;
    int shown = 0;
    QObject::connect(&running, &InstanceChannel::signalShowWindow, [&] { ++shown; });
    ASSERT_TRUE(running.startServer());
    EXPECT_EQ(app().trayIcon(), nullptr);
    EXPECT_FALSE(app().init());
    EXPECT_EQ(app().initExitCode(), 0);
    EXPECT_EQ(app().trayIcon(), nullptr);
    EXPECT_EQ(app().mainWindow(), nullptr);
    pump(300);
    EXPECT_EQ(shown, 1);
}

TEST(OrvAppWindows, BadgeIsRecountedOncePerBurst)
{
    TestWindowsApp& a = app();
    a.makeTray();
    ASSERT_NE(a.trayIcon(), nullptr);
    for (int burst = 0; burst < 3; ++burst) {
        a.recounts = 0;
        a.unread = 7 + burst;
        for (int i = 0; i < 500; ++i)
            a.updateUnreadBadge();
        pump(OrvAppWindows::kBadgeDelayMs * 4);
        EXPECT_EQ(a.recounts, 1) << burst;
        EXPECT_EQ(a.trayIcon()->unreadCount(), 7 + burst);
    }
    a.unread = 0;
    a.updateUnreadBadge();
    pump(OrvAppWindows::kBadgeDelayMs * 4);
    EXPECT_EQ(a.trayIcon()->unreadCount(), 0);
}

TEST(OrvAppWindows, BalloonTextsCannotCarryMarkup)
{
    using Reader = TrayIcon::BalloonReader;
    struct Case {
        QString title, text;
        Reader reader;
        QString expectTitle, expectText;
    };
    const QString markup = "<b>hi</b> & <a href=\"u\">x</a>";
    const Case cases[] = {
        {"Message from bob", "hello", Reader::Toolkit, "Message from bob", "hello"},
        // The toolkit's own balloon and a plain server show the body as it is.
        {"Message from <img src=x>", markup, Reader::Toolkit,
         QString("Message from ") + QChar(0x2039) + "img src=x" + QChar(0x203A), markup},
        {"Tom", "Tom & Jerry", Reader::PlainServer, "Tom", "Tom & Jerry"},
        {"Tom", "Tom & Jerry", Reader::MarkupServer, "Tom", "Tom &amp; Jerry"},
        {"x", markup, Reader::MarkupServer, "x", "&lt;b&gt;hi&lt;/b&gt; &amp; &lt;a href=&quot;u&quot;&gt;x&lt;/a&gt;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OrvAppWindows::trayTitle(c.title), c.expectTitle);
        EXPECT_EQ(OrvAppWindows::trayText(c.text, c.reader), c.expectText) << c.text.toStdString();
    }
    // No notification server on the test's bus: the toolkit draws the balloon.
    EXPECT_EQ(TrayIcon::balloonReader(), Reader::Toolkit);
    app().makeTray();
    app().showTrayMessage("t", "x", 42);
    EXPECT_EQ(app().trayIcon()->lastItemId(), 42u);
}

TEST(OrvAppWindows, LongBalloonBodyIsCutAtACharacter)
{
    using Reader = TrayIcon::BalloonReader;
    const QString ellipsis(QChar(0x2026));
    const int max = OrvAppWindows::kBalloonMaxChars;
    // Short texts and texts of exactly the limits stay whole.
    const QString whole = QString(max, 'a');
    EXPECT_EQ(OrvAppWindows::trayText(whole, Reader::Toolkit), whole);
    const QString fourLines = "one\ntwo\nthree\nfour";
    EXPECT_EQ(OrvAppWindows::trayText(fourLines, Reader::Toolkit), fourLines);
    // Too many lines: the fifth and later go.
    EXPECT_EQ(OrvAppWindows::trayText(fourLines + "\nfive\nsix", Reader::Toolkit), fourLines + ellipsis);
    // Too long: cut at the limit, trailing blanks dropped.
    EXPECT_EQ(OrvAppWindows::trayText(QString(max - 1, 'a') + " bcd", Reader::Toolkit),
              QString(max - 1, 'a') + ellipsis);
    // A surrogate pair or a letter with its accent across the limit stays
    // whole or goes as a whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QString cut = OrvAppWindows::trayText(QString(max - 1, 'a') + emoji + "tail", Reader::Toolkit);
    EXPECT_EQ(cut, QString(max - 1, 'a') + ellipsis);
    const QString accented = QString("e") + QChar(0x0301);
    cut = OrvAppWindows::trayText(QString(max - 1, 'a') + accented + "tail", Reader::Toolkit);
    EXPECT_EQ(cut, QString(max - 1, 'a') + ellipsis);
    // The cut is made on the text, the escape after it: no broken entity.
    cut = OrvAppWindows::trayText(QString(max - 1, 'a') + "&&&&", Reader::MarkupServer);
    EXPECT_EQ(cut, QString(max - 1, 'a') + "&amp;" + ellipsis);
    // A long message of many words stays a few lines long.
    QString essay;
    for (int i = 0; i < 400; ++i)
        essay += "word ";
    cut = OrvAppWindows::trayText(essay, Reader::PlainServer);
    EXPECT_LE(cut.size(), max + 1);
    EXPECT_TRUE(cut.endsWith(ellipsis));
    EXPECT_TRUE(essay.startsWith(cut.chopped(1)));
}

// Where no file manager and no URL handler can show the folder, the user is
// told so with the folder's path, as when the file has gone.
TEST(OrvAppWindows, AFolderNothingCanShowIsSaid)
{
    TestWindowsApp& a = app();
    TempDir dir;
    const QString kept = QString::fromStdString(dir.file("kept.txt"));
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QByteArray searchPath = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(dir.file("no-programs")));
    Modal::setTestMode(true);
    Modal::clearShown();
    a.showFileInExplorer(kept);
    a.showFileInExplorer(QString::fromStdString(dir.file("gone.txt")));
    QElapsedTimer t;
    t.start();
    while (Modal::shown().size() < 2 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    qputenv("PATH", searchPath);
    const std::vector<Modal::Shown> shown = Modal::shown();
    Modal::clearShown();
    Modal::setTestMode(false);
    ASSERT_EQ(shown.size(), 2u);
    std::vector<QString> texts;
    for (const Modal::Shown& s : shown) {
        EXPECT_EQ(s.title, QStringLiteral("Show in Folder"));
        texts.push_back(s.text);
    }
    std::sort(texts.begin(), texts.end());
    const QString folder = QString::fromStdString(dir.path());
    EXPECT_EQ(texts, (std::vector<QString>{
                         QStringLiteral("The file \"%1/gone.txt\" is not there any more.").arg(folder),
                         QStringLiteral("The folder \"%1\" could not be opened.").arg(folder),
                     }));
}

TEST(OrvAppWindows, TrayShowHideAndQuit)
{
    TestWindowsApp& a = app();
    a.makeTray();
    a.makeWindow();
    MainWindow* window = a.mainWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    pump(50);
    // The tray's click: a visible window hides, a hidden one comes back.
    a.trayIcon()->onTrayIconShowHide(QSystemTrayIcon::Trigger);
    pump(50);
    EXPECT_FALSE(window->isVisible());
    a.trayIcon()->onTrayIconShowHide(QSystemTrayIcon::Context);
    pump(50);
    EXPECT_FALSE(window->isVisible());
    a.trayIcon()->onTrayIconShowHide(QSystemTrayIcon::DoubleClick);
    pump(50);
    EXPECT_TRUE(window->isVisible());
    // A balloon without a message only brings the window back.
    window->hide();
    a.onTrayIconMessageClicked(0);
    pump(50);
    EXPECT_TRUE(window->isVisible());

    // "Exit" ends the event loop.
    bool ended = false;
    QTimer::singleShot(0, [&] { a.trayIcon()->onTrayIconQuit(); });
    QTimer::singleShot(10000, [&] { QCoreApplication::exit(1); });
    ended = a.exec() == 0;
    EXPECT_TRUE(ended);
}

} // namespace
