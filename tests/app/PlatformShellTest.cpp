#include "platform/FileReveal.h"
#include "platform/TrayIcon.h"
#include "platform/UnreadBadge.h"
#include "platform/WindowFront.h"

#include "TempDir.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QSignalSpy>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Never destroyed: tearing the offscreen platform down during static
// destruction leaves its font caches behind.
QApplication& application()
{
    static int argc = 1;
    static char arg0[] = "test_platform_shell";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class PlatformShellTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

bool near(int a, int b)
{
    return a - b <= 3 && b - a <= 3;
}

TEST_F(PlatformShellTest, BadgeShowsTheCountUpTo99)
{
    struct Case {
        int count;
        const char* text;
    };
    for (const Case& c : {Case{-3, ""}, Case{0, ""}, Case{5, "5"}, Case{99, "99"}, Case{100, "99"}, Case{150, "99"}}) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(UnreadBadge::text(c.count), QString::fromLatin1(c.text));
        const QImage image = UnreadBadge::render(c.count).convertToFormat(QImage::Format_ARGB32);
        if (c.count <= 0) {
            EXPECT_TRUE(image.isNull());
            continue;
        }
        ASSERT_EQ(image.size(), QSize(64, 64));
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0); // outside the disc
        EXPECT_EQ(qAlpha(image.pixel(62, 62)), 0);
        const QRgb disc = image.pixel(32, 4); // inside, clear of the text
        EXPECT_TRUE(near(qRed(disc), 240) && near(qGreen(disc), 16) && near(qBlue(disc), 16) && near(qAlpha(disc), 180))
            << std::hex << disc;
        int white = 0;
        for (int y = 16; y < 48; ++y)
            for (int x = 8; x < 56; ++x)
                white += qGreen(image.pixel(x, y)) > 200 ? 1 : 0;
        EXPECT_GT(white, 10); // the count is drawn
    }
    EXPECT_EQ(UnreadBadge::render(150), UnreadBadge::render(99));
    EXPECT_NE(UnreadBadge::render(5), UnreadBadge::render(99));
}

TEST_F(PlatformShellTest, BadgeOverlaysTheLowerRightOfTheIcon)
{
    QImage base(32, 32, QImage::Format_ARGB32_Premultiplied);
    base.fill(QColor(0, 0, 255));
    EXPECT_EQ(UnreadBadge::overlay(base, 0), base);
    const QImage badged = UnreadBadge::overlay(base, 7);
    ASSERT_EQ(badged.size(), base.size());
    EXPECT_EQ(badged.pixel(2, 2), base.pixel(2, 2));
    EXPECT_GT(qRed(badged.pixel(24, 24)), 100); // red disc over blue
}

TEST_F(PlatformShellTest, TrayIconMenuActivationAndBalloons)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::blue);
    TrayIcon tray(nullptr, QIcon(pixmap));
    QStringList texts;
    for (QAction* a : tray.menu().actions())
        texts << a->text();
    EXPECT_EQ(texts, QStringList({"Show/Hide", "Exit"}));
    EXPECT_EQ(tray.trayIcon().contextMenu(), &tray.menu());
    EXPECT_EQ(tray.trayIcon().toolTip(), QStringLiteral("Orv"));

    QSignalSpy showHide(&tray, &TrayIcon::signalShowHide);
    QSignalSpy quit(&tray, &TrayIcon::signalQuit);
    QSignalSpy clicked(&tray, &TrayIcon::signalMessageClicked);

    for (auto reason : {QSystemTrayIcon::Unknown, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Trigger})
        Q_EMIT tray.trayIcon().activated(reason);
    for (auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick})
        Q_EMIT tray.trayIcon().activated(reason);
    EXPECT_EQ(showHide.count(), 3);
    tray.menu().actions().at(0)->trigger();
    EXPECT_EQ(showHide.count(), 4);
    EXPECT_EQ(quit.count(), 0);
    tray.menu().actions().at(1)->trigger();
    EXPECT_EQ(quit.count(), 1);

    tray.showMessage("Alice", "hello", 42);
    EXPECT_EQ(tray.lastItemId(), 42u);
    Q_EMIT tray.trayIcon().messageClicked();
    Q_EMIT tray.trayIcon().messageClicked(); // the same balloon again
    tray.showMessage("Contact request", "Bob", 0);
    Q_EMIT tray.trayIcon().messageClicked();
    ASSERT_EQ(clicked.count(), 3);
    EXPECT_EQ(clicked.at(0).at(0).toULongLong(), 42u);
    EXPECT_EQ(clicked.at(1).at(0).toULongLong(), 42u);
    EXPECT_EQ(clicked.at(2).at(0).toULongLong(), 0u);

    const QImage plain = tray.trayIcon().icon().pixmap(64, 64).toImage();
    tray.setUnreadCount(5);
    EXPECT_NE(tray.trayIcon().icon().pixmap(64, 64).toImage(), plain);
    tray.setUnreadCount(0);
    EXPECT_EQ(tray.trayIcon().icon().pixmap(64, 64).toImage(), plain);
}

TEST_F(PlatformShellTest, WindowFrontShowsRestoresAndToggles)
{
    WindowFront::bringToFront(nullptr);
    WindowFront::toggle(nullptr);

    QWidget window;
    WindowFront::bringToFront(&window);
    EXPECT_TRUE(window.isVisible());
    WindowFront::toggle(&window);
    EXPECT_FALSE(window.isVisible());
    WindowFront::toggle(&window);
    EXPECT_TRUE(window.isVisible());

    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    WindowFront::bringToFront(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());

    // Maximised or full screen, it comes back in the normal state as well.
    window.showMaximized();
    WindowFront::bringToFront(&window);
    EXPECT_FALSE(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    window.showFullScreen();
    WindowFront::bringToFront(&window);
    EXPECT_FALSE(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    EXPECT_TRUE(window.isVisible());

    window.showMinimized();
    WindowFront::toggle(&window); // a minimised window counts as visible
    EXPECT_FALSE(window.isVisible());
}

// Stands in for the desktop's URL handler.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

class FileRevealTest : public PlatformShellTest {
protected:
    void SetUp() override
    {
        PlatformShellTest::SetUp();
        QDesktopServices::setUrlHandler("file", &mCatcher, "open");
        mFile = QString::fromStdString(mDir.file("a, b c.txt"));
        QFile f(mFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

    // Reveals the file and waits for the outcome: {byFileManager, opened}.
    QList<QVariant> reveal(const FileRevealSettings& settings)
    {
        FileReveal reveal(nullptr, settings);
        QSignalSpy spy(&reveal, &FileReveal::signalRevealed);
        EXPECT_TRUE(reveal.showFile(mFile));
        QElapsedTimer timer;
        timer.start();
        while (spy.isEmpty() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(spy.count(), 1);
        return spy.isEmpty() ? QList<QVariant>() : spy.at(0);
    }

    TempDir mDir;
    UrlCatcher mCatcher;
    QString mFile;
};

TEST_F(FileRevealTest, WithoutTheBusToolTheFolderIsOpened)
{
    FileRevealSettings settings;
    settings.busTool = "orv-no-such-bus-tool";
    const QList<QVariant> result = reveal(settings);
    ASSERT_EQ(result.size(), 2);
    EXPECT_FALSE(result.at(0).toBool());
    EXPECT_TRUE(result.at(1).toBool());
    ASSERT_EQ(mCatcher.urls.size(), 1);
    EXPECT_EQ(mCatcher.urls.at(0), QUrl::fromLocalFile(QString::fromStdString(mDir.path())));
}

TEST_F(FileRevealTest, WithoutASessionBusTheFolderIsOpened)
{
    FileRevealSettings settings;
    if (QStandardPaths::findExecutable(settings.busTool).isEmpty())
        GTEST_SKIP() << "dbus-send is not installed";
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + QString::fromStdString(mDir.file("no-bus"))));
    const QList<QVariant> result = reveal(settings);
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    ASSERT_EQ(result.size(), 2);
    EXPECT_FALSE(result.at(0).toBool());
    ASSERT_EQ(mCatcher.urls.size(), 1);
    EXPECT_EQ(mCatcher.urls.at(0), QUrl::fromLocalFile(QString::fromStdString(mDir.path())));
}

TEST_F(FileRevealTest, MissingFileAndUriEncoding)
{
    FileReveal reveal;
    EXPECT_FALSE(reveal.showFile(QString::fromStdString(mDir.file("missing.txt"))));
    EXPECT_TRUE(mCatcher.urls.isEmpty());
    // No ',' may survive: the bus tool splits its array argument there.
    EXPECT_EQ(FileReveal::fileUri(QString::fromUtf8("/tmp/a, b/Grüße.txt")),
              QStringLiteral("file:///tmp/a%2C%20b/Gr%C3%BC%C3%9Fe.txt"));
}

} // namespace

#include "PlatformShellTest.moc"
