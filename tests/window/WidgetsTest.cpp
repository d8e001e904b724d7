// The small widgets, the registration success dialog and the window and pages
// as far as they work without a service.
#include "WindowTestSupport.h"

#include "composer/ComposeMessage.h"
#include "dialogs/RegisterSuccessDialog.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItem.h"
#include "stores/ContactStore.h"

#include "TempDir.h"
#include "media/ClickableFrame.h"
#include "media/ElidedLabel.h"
#include "media/ImageLabel.h"
#include "shell/AppSettings.h"
#include "shell/Modal.h"
#include "window/InvitationLookup.h"
#include "window/MainWindow.h"
#include "window/PageMain.h"
#include "window/PageWelcome.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

#include <gtest/gtest.h>

#include <thread>

#include <memory>
#include <string>

namespace {

WindowTestApp* gApp = nullptr;

QPixmap picture(int w, int h)
{
    QPixmap p(w, h);
    p.fill(Qt::blue);
    return p;
}

struct ImageCase {
    int pictureW, pictureH, mode;
    float maxScale, maxRatio;
    int wantW, wantH;
};

} // namespace

TEST(ResourcesTest, EveryNameTheProgramLoadsIsThere)
{
    struct Picture {
        const char* name;
        QSize size;
    };
    const Picture pictures[] = {
        {":/images/Orv_logo_medium.png", {560, 180}},
        {":/images/button_page_back.png", {80, 80}},
        {":/images/icon_online.png", {56, 56}},
        {":/images/icon_offline.png", {56, 56}},
        {":/images/icon_menu.png", {56, 56}},
        {":/images/page_icon_add_contact.png", {64, 64}},
        {":/images/page_icon_create_team.png", {64, 64}},
        {":/images/page_icon_devices.png", {64, 64}},
        {":/images/orv_icon.png", {128, 128}},
        {":/images/orv.ico", {128, 128}},
    };
    for (const Picture& p : pictures) {
        QImage image(QString::fromLatin1(p.name));
        EXPECT_FALSE(image.isNull()) << p.name;
        EXPECT_EQ(image.size(), p.size) << p.name;
    }
    for (const char* face : {"Regular", "Italic", "Bold", "Medium"}) {
        QFile font(QStringLiteral(":/fonts/Roboto-%1.ttf").arg(QLatin1String(face)));
        ASSERT_TRUE(font.open(QIODevice::ReadOnly)) << face;
        int id = QFontDatabase::addApplicationFontFromData(font.readAll());
        ASSERT_NE(id, -1) << face;
        EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(QStringLiteral("Roboto"))) << face;
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/fonts/LICENSE")));
    const std::pair<const char*, const char*> sheets[] = {
        {"dialogs", "RegisterSuccessDialog #labelOrvAddress"},
        {"page_welcome", "PageWelcome QLineEdit"},
        {"page_main", "ClickableFrame:hover"},
        {"stream_view", "StreamViewItemInfo #text"},
        {"sidebar", "SidebarTab::tab:hover"},
    };
    for (const auto& sheet : sheets) {
        QFile f(QStringLiteral(":/styles/%1.qss").arg(QLatin1String(sheet.first)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << sheet.first;
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QLatin1String(sheet.second))) << sheet.first;
    }
    for (const char* lang : {"de", "fr"}) {
        QTranslator translator;
        EXPECT_TRUE(translator.load(QStringLiteral(":/translations/orv_%1").arg(QLatin1String(lang)))) << lang;
    }
}

TEST(ImageLabelTest, ScalesIntoTheBoxAndCutsTallPictures)
{
    const ImageCase cases[] = {
        {400, 100, 0, 2.0f, 1.2f, 300, 75}, // fills the width, shown whole
        {100, 400, 1, 2.0f, 1.2f, 300, 360}, // scaled to 300 x 600, cut to 360 rows
        {200, 200, 0, 2.0f, 1.2f, 300, 300}, // square: fills the height
        {100, 400, 0, 2.0f, 1.2f, 75, 90}, // tall, mode 0: fills the height, then cut
    };
    for (const ImageCase& c : cases) {
        ImageLabel label;
        label.resize(300, 300);
        label.setImage(picture(c.pictureW, c.pictureH), c.mode, c.maxScale, c.maxRatio);
        EXPECT_EQ(label.minimumSize(), QSize(c.wantW, c.wantH))
            << c.pictureW << "x" << c.pictureH << " mode " << c.mode;
        EXPECT_EQ(label.maximumSize(), QSize(c.wantW, c.wantH));
    }
}

TEST(ImageLabelTest, SecondPictureUsesTheFirstBox)
{
    ImageLabel label;
    label.resize(300, 300);
    label.setImage(picture(400, 100), 0, 2.0f, 1.2f);
    ASSERT_EQ(label.maximumSize(), QSize(300, 75));
    label.setImage(picture(200, 200), 0, 2.0f, 1.2f);
    EXPECT_EQ(label.maximumSize(), QSize(300, 300));
    label.setImage(QPixmap(), 0, 2.0f, 1.2f); // an empty picture shows nothing and keeps the box
    EXPECT_EQ(label.maximumSize(), QSize(300, 300));
}

TEST(ClickableFrameTest, LeftReleaseClicksOnceRightDoesNot)
{
    QWidget top;
    top.resize(300, 200);
    ClickableFrame frame(&top);
    frame.setGeometry(10, 10, 100, 100);
    top.show();
    QSignalSpy spy(&frame, &ClickableFrame::clicked);
    QTest::mousePress(&frame, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // Released outside: the frame still receives it and clicks.
    QTest::mouseRelease(&frame, Qt::LeftButton, Qt::NoModifier, QPoint(250, 150));
    EXPECT_EQ(spy.count(), 1);
    QTest::mouseClick(&frame, Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(spy.count(), 1);
}

TEST(ElidedLabelTest, CutsToItsWidthAndShowsAllWhenWide)
{
    QWidget top;
    top.resize(1000, 40);
    ElidedLabel label(&top);
    label.resize(100, 20);
    top.show();
    const QString text = QStringLiteral("A rather long name that does not fit into a hundred pixels");
    label.setText(text);
    EXPECT_TRUE(label.elidedText().endsWith(QChar(0x2026))) << label.elidedText().toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.elidedText()), 100);
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    label.resize(label.fontMetrics().horizontalAdvance(text) + 20, 20);
    EXPECT_EQ(label.elidedText(), text);
}

TEST(RegisterSuccessDialogTest, ShowsTheAddressAsItCame)
{
    const std::string address = "orv*<b>12345</b>";
    RegisterSuccessDialog dialog(nullptr, address);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Orv Setup Successful"));
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelOrvAddress"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromStdString(address));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->margin(), 20);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("buttonOK"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("Start using Orv!"));
    EXPECT_TRUE(ok->isDefault());
    dialog.show();
    saveScreenshot(&dialog, QStringLiteral("register-success-377x285"));
    dialog.resize(700, 500);
    saveScreenshot(&dialog, QStringLiteral("register-success-700x500"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A message box closing while the main window is hidden (in the tray) must
// not count as the last window closing: that would quit the program.
TEST(ModalTest, ClosingADialogWhileTheWindowIsHiddenDoesNotQuit)
{
    QWidget mainWindow;
    mainWindow.show();
    mainWindow.hide();
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    Modal::clearShown();
    // Qt applies its last-window rule only inside the application's event loop.
    QTimer::singleShot(0, [] {
        Modal::setTestMode(false);
        QTimer::singleShot(200, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        Modal::message(QStringLiteral("x"));
        Modal::setTestMode(true);
        QTimer::singleShot(100, [] { QCoreApplication::exit(7); });
    });
    EXPECT_EQ(qApp->exec(), 7);
    EXPECT_EQ(lastClosed.count(), 0);
    // Outside test mode nothing is recorded.
    EXPECT_TRUE(Modal::shown().empty());
}

TEST(ModalTest, QueuedAnswersClickButtonsInOrderAndTextsStayPlain)
{
    Modal::clearShown();
    Modal::pushAnswer(1);
    QMessageBox box;
    box.setText(QStringLiteral("question"));
    box.addButton(QStringLiteral("Yes"), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::RejectRole);
    Modal::exec(box);
    EXPECT_EQ(box.clickedButton(), no);
    Modal::message(QStringLiteral("<b>not bold</b>"));
    ASSERT_EQ(Modal::shown().size(), 2u);
    EXPECT_EQ(Modal::shown()[1].text, QStringLiteral("<b>not bold</b>"));
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Modal::clearShown();
        Modal::clearAnswers();
        window = std::make_unique<MainWindow>(gApp);
        gApp->window = window.get();
    }
    void TearDown() override
    {
        gApp->window = nullptr;
        window.reset();
    }
    PageWelcome* welcome()
    {
        window->showWelcomePage();
        window->resize(754, 600);
        window->show();
        return window->welcomePage();
    }
    template <typename T>
    T* find(const char* name)
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // A child by name among the widgets still shown (the old partial page
    // waits for deletion).
    template <typename T>
    T* shown(const char* name)
    {
        // Widgets added to a shown page appear one event-loop turn later.
        QCoreApplication::processEvents();
        for (T* w : window->findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(window.get()) && w->window() == window.get())
                return w;
        return nullptr;
    }
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowTest, FormAndFirstTitle)
{
    EXPECT_EQ(window->size(), QSize(754, 600));
    EXPECT_EQ(window->minimumSize(), QSize(580, 0));
    auto* bar = find<QToolBar>("mainToolBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isMovable());
    EXPECT_EQ(bar->iconSize(), QSize(28, 28));
    window->updateWindowTitle();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orv - Offline"));
}

// The client reports a full disk from whichever thread stored; the title says
// so beside "Online" or "Offline" until a store succeeds again.
TEST_F(WindowTest, AFullDiskIsShownInTheTitleUntilAStoreSucceeds)
{
    window->updateWindowTitle();
    const QString normal = window->windowTitle();
    for (bool full : {true, true, false}) {
        std::thread writer([full] { gApp->onStorageFull(full); });
        writer.join();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(window->windowTitle(),
                  full ? normal + QStringLiteral(" - Disk full: messages cannot be stored until space is freed")
                       : normal);
    }
}

TEST_F(WindowTest, ConsoleBeforeTheMainPageGoesToTheLog)
{
    window->writeConsole(QStringLiteral("early line 4711"));
    EXPECT_TRUE(logHas(QStringLiteral("Console: early line 4711")));
}

TEST_F(WindowTest, ChoicePageLeadsToRegisterAndBack)
{
    PageWelcome* page = welcome();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->shownPage(), PageWelcome::Shown::Choice);
    EXPECT_EQ(find<QLabel>("labelVersion")->text(), QStringLiteral("Version 0.9.1"));
    EXPECT_FALSE(find<QPushButton>("buttonBack")->isVisible());
    EXPECT_TRUE(find<QLabel>("labelClaim")->isVisible());
    saveScreenshot(window.get(), QStringLiteral("welcome-choice-754x600"));
    window->resize(580, 420);
    QCoreApplication::processEvents();
    saveScreenshot(window.get(), QStringLiteral("welcome-choice-580x420"));
    window->resize(1400, 1000);
    QCoreApplication::processEvents();
    saveScreenshot(window.get(), QStringLiteral("welcome-choice-1400x1000"));
    window->resize(754, 600);

    click(shown<ClickableFrame>("groupNewUser"));
    EXPECT_EQ(page->shownPage(), PageWelcome::Shown::Register);
    EXPECT_TRUE(find<QPushButton>("buttonBack")->isVisible());
    EXPECT_FALSE(find<QLabel>("labelClaim")->isVisible());
    EXPECT_FALSE(shown<QLabel>("labelPageTitle"));
    saveScreenshot(window.get(), QStringLiteral("welcome-register-754x600"));
    window->resize(580, 420);
    saveScreenshot(window.get(), QStringLiteral("welcome-register-580x420"));
    // A small window keeps the texts whole and apart: it does not shrink below the page.
    QLabel* description = shown<QLabel>("labelNameDescc");
    QPushButton* registerButton = shown<QPushButton>("buttonRegister");
    ASSERT_TRUE(description && registerButton);
    EXPECT_GE(description->height(), description->heightForWidth(description->width()));
    EXPECT_LE(description->geometry().bottom(), registerButton->geometry().top());
    window->resize(754, 600);
    click(find<QPushButton>("buttonBack"));
    EXPECT_EQ(page->shownPage(), PageWelcome::Shown::Choice);
}

TEST_F(WindowTest, ShortAndOverLongNamesAreRefused)
{
    PageWelcome* page = welcome();
    page->showInvitation(QString(), QString());
    struct Case {
        QString name;
        QString box;
    };
    const Case cases[] = {
        {QStringLiteral("ab"), QStringLiteral("Please enter a name with at least 3 characters")},
        {QString(), QStringLiteral("Please enter a name with at least 3 characters")},
        // Two characters of four bytes each: still two characters.
        {QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"),
         QStringLiteral("Please enter a name with at least 3 characters")},
        {QString(1001, QLatin1Char('x')), QStringLiteral("Please enter a shorter name")},
        {QString(1025, QLatin1Char('x')), QStringLiteral("Please enter a shorter name")},
        // 501 characters, 1002 bytes of UTF-8.
        {QString(501, QChar(0xE9)), QStringLiteral("Please enter a shorter name")},
    };
    for (const Case& c : cases) {
        Modal::clearShown();
        auto* edit = shown<QLineEdit>("userNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(c.name);
        auto* button = shown<QPushButton>("buttonRegister");
        click(button);
        ASSERT_EQ(Modal::shown().size(), 1u) << c.name.size();
        EXPECT_EQ(Modal::shown()[0].text, c.box);
        // Nothing was sent: the button stays usable and the text stays.
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(edit->text(), c.name);
    }
}

TEST_F(WindowTest, AddressChecksAndFreshForm)
{
    PageWelcome* page = welcome();
    click(shown<ClickableFrame>("groupAddDevice"));
    ASSERT_EQ(page->shownPage(), PageWelcome::Shown::AddDevice);
    saveScreenshot(window.get(), QStringLiteral("welcome-add-device-754x600"));
    for (const char* address : {"orv*123", "orv12345", ""}) {
        Modal::clearShown();
        shown<QLineEdit>("userOrvEdit")->setText(QString::fromLatin1(address));
        click(shown<QPushButton>("buttonAddDevice"));
        ASSERT_EQ(Modal::shown().size(), 1u) << address;
        EXPECT_EQ(Modal::shown()[0].text, QStringLiteral("Invalid Orv address"));
        EXPECT_EQ(page->shownPage(), PageWelcome::Shown::AddDevice);
    }
    click(find<QPushButton>("buttonBack"));
    click(shown<ClickableFrame>("groupAddDevice"));
    EXPECT_EQ(shown<QLineEdit>("userOrvEdit")->text(), QString());
}

// Each form's field has the keyboard when the form shows, and Return in it
// presses the form's button.
TEST_F(WindowTest, WelcomeFieldsTakeTheKeyboardAndReturnPressesTheirButton)
{
    PageWelcome* page = welcome();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    struct Case {
        const char* tile;
        const char* field;
        QString typed;
        QString box;
    };
    const Case cases[] = {
        {"groupNewUser", "userNameEdit", QStringLiteral("ab"),
         QStringLiteral("Please enter a name with at least 3 characters")},
        {"groupAddDevice", "userOrvEdit", QStringLiteral("orv*123"), QStringLiteral("Invalid Orv address")},
    };
    for (const Case& c : cases) {
        click(shown<ClickableFrame>(c.tile));
        QCoreApplication::processEvents();
        auto* field = shown<QLineEdit>(c.field);
        ASSERT_NE(field, nullptr) << c.field;
        EXPECT_EQ(QApplication::focusWidget(), field) << c.field;
        // Keys go where the keyboard is.
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        EXPECT_EQ(field->text(), c.typed);
        Modal::clearShown();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(Modal::shown().size(), 1u) << c.field;
        EXPECT_EQ(Modal::shown()[0].text, c.box);
        click(find<QPushButton>("buttonBack"));
        ASSERT_EQ(page->shownPage(), PageWelcome::Shown::Choice);
    }
    // An invitation's register page has the name field ready as well.
    page->showInvitation(QStringLiteral("orv*1235"), QString());
    EXPECT_EQ(QApplication::focusWidget(), shown<QLineEdit>("userNameEdit"));
}

TEST_F(WindowTest, InvitationLinesShowOutsideTextsPlainly)
{
    PageWelcome* page = welcome();
    page->showInvitation(QStringLiteral("orv*<i>evil</i>"), QString());
    QLabel* title = shown<QLabel>("labelPageTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("You have been invited by <b>orv*&lt;i&gt;evil&lt;/i&gt;</b>."));
    EXPECT_EQ(shown<QLabel>("labelEnterUserName")->text(),
              QStringLiteral("To make contact please enter<br/> a username"));
    saveScreenshot(window.get(), QStringLiteral("welcome-invited-754x600"));
    page->showInvitation(QStringLiteral("orv*1"), QStringLiteral("inv123"));
    title = shown<QLabel>("labelPageTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().startsWith(QStringLiteral("You have been invited to the group <b>")));
    EXPECT_EQ(shown<QLabel>("labelEnterUserName")->text(),
              QStringLiteral("Please enter a username<br/> to join the group"));
}

TEST_F(WindowTest, GroupInvitationNamesTheGroupPlainly)
{
    PageWelcome* page = welcome();
    QString askedFor;
    setInvitationLookupForTest([&](const QString& id) {
        askedFor = id;
        return QStringLiteral("<img src=x>Team & Co");
    });
    page->showInvitation(QStringLiteral("orv*1"), QStringLiteral("inv123"));
    setInvitationLookupForTest(nullptr);
    EXPECT_EQ(askedFor, QStringLiteral("inv123"));
    QLabel* title = shown<QLabel>("labelPageTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(),
              QStringLiteral("You have been invited to the group <b>&lt;img src=x&gt;Team &amp; Co</b>."));
}

// The lookup waits in a nested event loop; what runs meanwhile may replace
// the page or take it away altogether.
TEST_F(WindowTest, PageReplacedOrDeletedDuringTheInvitationLookup)
{
    PageWelcome* page = welcome();
    setInvitationLookupForTest([&](const QString&) {
        page->showAddingDevice(QStringLiteral("orv*12345"));
        return QStringLiteral("Team");
    });
    page->showInvitation(QString(), QStringLiteral("inv1"));
    EXPECT_EQ(page->shownPage(), PageWelcome::Shown::AddingDevice);
    EXPECT_EQ(shown<QLabel>("labelPageTitle")->text(), QStringLiteral("Adding Device to 'orv*12345'"));

    setInvitationLookupForTest([&](const QString&) {
        window->continueWelcome();
        return QStringLiteral("Team");
    });
    page->showInvitation(QString(), QStringLiteral("inv2"));
    setInvitationLookupForTest(nullptr);
    EXPECT_EQ(window->welcomePage(), nullptr);
    EXPECT_NE(window->mainPage(), nullptr);
}

TEST_F(WindowTest, AddingDevicePageAndItsStatus)
{
    PageWelcome* page = welcome();
    page->showAddingDevice(QStringLiteral("orv*<b>1</b>"));
    EXPECT_EQ(shown<QLabel>("labelPageTitle")->text(), QStringLiteral("Adding Device to 'orv*<b>1</b>'"));
    EXPECT_EQ(shown<QLabel>("labelPageTitle")->textFormat(), Qt::PlainText);
    page->setStatusText(QStringLiteral("something else"));
    window->resetWelcomeStatus();
    EXPECT_EQ(shown<QLabel>("labelStatus")->text(), QStringLiteral("Waiting for Confirmation..."));
    saveScreenshot(window.get(), QStringLiteral("welcome-adding-device-754x600"));

    // Cancel rebuilds the page from inside its own click.
    click(shown<QPushButton>("buttonCancel"));
    EXPECT_EQ(page->shownPage(), PageWelcome::Shown::Choice);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<QPushButton*>(QStringLiteral("buttonCancel")).isEmpty());
}

TEST_F(WindowTest, MainPageToolBarConsoleAndDebugTabs)
{
    window->show();
    window->showMainPage();
    PageMain* page = window->mainPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isSetUp());
    ASSERT_NE(window->connectionAction(), nullptr);
    ASSERT_NE(window->menuAction(), nullptr);
    EXPECT_TRUE(window->connectionAction()->text().isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orv - Offline"));
    EXPECT_EQ(page->center()->currentIndex(), PageMain::kCenterAbout);
    EXPECT_FALSE(page->tabSelector()->tabBar()->isVisible());
    EXPECT_EQ(page->tabSelector()->count(), 3);
    EXPECT_EQ(qobject_cast<Sidebar::Listener*>(page), static_cast<Sidebar::Listener*>(page));

    const QString console = page->console()->toPlainText();
    EXPECT_TRUE(console.startsWith(QStringLiteral("Orv Version: 913\nClient Name: "))) << console.toStdString();
    EXPECT_TRUE(console.contains(QStringLiteral("\nLocale: ")));
    EXPECT_TRUE(console.contains(QStringLiteral("\nDevicePixelRatio: ")));

    saveScreenshot(window.get(), QStringLiteral("main-754x600"));
    window->resize(580, 420);
    QCoreApplication::processEvents();
    saveScreenshot(window.get(), QStringLiteral("main-580x420"));
    window->resize(1400, 1000);
    QCoreApplication::processEvents();
    saveScreenshot(window.get(), QStringLiteral("main-1400x1000"));
    window->resize(754, 600);

    // Ctrl+D shows the tab bar, twice hides it again.
    page->slotToggleDebug();
    EXPECT_FALSE(page->tabSelector()->tabBar()->isHidden());
    page->center()->setCurrentIndex(PageMain::kCenterStream);
    page->tabSelector()->setCurrentIndex(PageMain::kTabDebug);
    QCoreApplication::processEvents();
    saveScreenshot(window.get(), QStringLiteral("main-debug-754x600"));
    page->slotToggleDebug();
    EXPECT_TRUE(page->tabSelector()->tabBar()->isHidden());

    // A cleared selection while the Debug tab is current: the introduction,
    // Send disabled, back to the Stream tab, and the read marker restarted.
    page->onContactSelected(nullptr);
    EXPECT_EQ(page->center()->currentIndex(), PageMain::kCenterAbout);
    EXPECT_FALSE(page->composer()->isSendEnabled());
    EXPECT_EQ(page->tabSelector()->currentIndex(), PageMain::kTabStream);
    EXPECT_TRUE(page->readMarkerTimer().isActive());
    EXPECT_TRUE(page->readMarkerTimer().isSingleShot());
    EXPECT_EQ(page->readMarkerTimer().interval(), 500);
}

// The press and release come through the window as the windowing system
// delivers them, aimed at each panel's centre (over its text).
TEST_F(WindowTest, IntroductionPanelsClickThroughTheWindow)
{
    window->resize(754, 600);
    window->show();
    window->showMainPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    PageMain* page = window->mainPage();
    ASSERT_EQ(page->center()->currentIndex(), PageMain::kCenterAbout);
    for (const char* name : {"frameAddContact", "frameCreateGroup", "frameSyncDevices"}) {
        auto* frame = window->findChild<ClickableFrame*>(QLatin1String(name));
        ASSERT_NE(frame, nullptr) << name;
        ASSERT_TRUE(frame->isVisible()) << name;
        // The page's own reaction opens a modal dialog or a browser; only the click matters here.
        QObject::disconnect(frame, &ClickableFrame::clicked, page, nullptr);
        QSignalSpy spy(frame, &ClickableFrame::clicked);
        const QPoint at = frame->mapTo(window.get(), frame->rect().center());
        QWidget* hit = window->childAt(at);
        ASSERT_TRUE(hit == frame || frame->isAncestorOf(hit))
            << name << " is covered by " << (hit ? hit->metaObject()->className() : "nothing") << " "
            << (hit ? hit->objectName().toStdString() : std::string());
        QTest::mouseMove(window->windowHandle(), at);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.count(), 1) << name;
    }
}

// The welcome choices answer a click anywhere on them, their texts included,
// delivered through the window as the windowing system does.
TEST_F(WindowTest, WelcomeChoicesClickThroughTheirTexts)
{
    struct Case {
        const char* frame;
        const char* label;
        PageWelcome::Shown opens;
    };
    const Case cases[] = {
        {"groupNewUser", "labelNewUser", PageWelcome::Shown::Register},
        {"groupNewUser", "labelNewUserDescription", PageWelcome::Shown::Register},
        {"groupAddDevice", "labelAddDevice", PageWelcome::Shown::AddDevice},
        {"groupAddDevice", "labelAddDeviceDescription", PageWelcome::Shown::AddDevice},
    };
    PageWelcome* page = welcome();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const Case& c : cases) {
        page->showWelcome();
        QCoreApplication::processEvents();
        ASSERT_EQ(page->shownPage(), PageWelcome::Shown::Choice);
        QLabel* label = shown<QLabel>(c.label);
        ASSERT_NE(label, nullptr) << c.label;
        ASSERT_EQ(label->parentWidget()->objectName(), QLatin1String(c.frame));
        const QPoint at = label->mapTo(window.get(), label->rect().center());
        ASSERT_EQ(window->childAt(at), label) << c.label << " is not what the pointer meets";
        QTest::mouseMove(window->windowHandle(), at);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        // The choice opens its page one turn later.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(page->shownPage(), c.opens) << c.label;
    }
}

TEST_F(WindowTest, DebugShortcutIsCtrlD)
{
    window->show();
    window->showMainPage();
    PageMain* page = window->mainPage();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(page->isDebugVisible());
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(page->isDebugVisible());
}

TEST_F(WindowTest, ConsoleAppendsAndKeepsABoundedNumberOfLines)
{
    window->showMainPage();
    PageMain* page = window->mainPage();
    window->connect(); // not connected: "connect... " then "OK" on the same line
    EXPECT_TRUE(page->console()->toPlainText().endsWith(QStringLiteral("\nconnect... OK")));
    for (int i = 0; i < PageMain::kConsoleMaxBlocks + 500; ++i)
        window->writeConsole(QStringLiteral("\nline %1").arg(i));
    EXPECT_LE(page->console()->blockCount(), PageMain::kConsoleMaxBlocks);
    EXPECT_TRUE(
        page->console()->toPlainText().endsWith(QStringLiteral("\nline %1").arg(PageMain::kConsoleMaxBlocks + 499)));
}

TEST_F(WindowTest, ClientEventLines)
{
    window->showMainPage();
    QPlainTextEdit* console = window->mainPage()->console();
    window->slotConnectionError(17);
    EXPECT_TRUE(console->toPlainText().endsWith(QStringLiteral("\nConnectionError: 17 ... shuting down connection!")));

    TransferItem item;
    item.setFileName("report.pdf");
    item.setItemId(0xABCDE00000000005ULL);
    struct Case {
        int state;
        const char* text;
    };
    const Case cases[] = {
        {0, "SEND_WAITING"}, {6, "SEND_ERROR"}, {19, "RECV_SUCCESS"}, {20, "RECV_PAUSED "}, {5, "<unknown>"}};
    for (const Case& c : cases) {
        item.setState(c.state, false);
        window->slotTransferItemChange(&item);
        EXPECT_TRUE(console->toPlainText().endsWith(QStringLiteral("\nTransferItem Change: report.pdf ") +
                                                    QString::fromLatin1(c.text)))
            << c.state;
    }
    EXPECT_EQ(PageMain::transferStateName(20), QStringLiteral("RECV_PAUSED"));
    window->slotTransferItemProgress(&item, 0.5f, 1536000);
    EXPECT_TRUE(console->toPlainText().endsWith(QStringLiteral("\nTransferItem Progress: 5   0.50  1.5 MB/s")))
        << console->toPlainText().right(60).toStdString();
    const QString before = console->toPlainText();
    window->slotTransferItemProgress(nullptr, 0.5f, 10);
    EXPECT_EQ(console->toPlainText(), before);
}

TEST_F(WindowTest, AnUnreachableWebHostIsAFailedCheckNotUpToDate)
{
    ShownBox box;
    keepNextBoxAnswerOk(box);
    window->menuCheckUpdate();
    ASSERT_EQ(Modal::shown().size(), 1u);
    EXPECT_EQ(Modal::shown()[0].title, QStringLiteral("Update Check Failed"));
    EXPECT_EQ(Modal::shown()[0].text, QStringLiteral("Orv could not check for an update."));
    EXPECT_FALSE(box.informative.isEmpty());
    box.buttons.sort();
    EXPECT_EQ(box.buttons, (QStringList{QStringLiteral("More Info"), QStringLiteral("Ok")}));
}

TEST_F(WindowTest, CloseHidesToTrayOnlyWhenThereIsOne)
{
    ASSERT_TRUE(AppSettings::open());
    struct Case {
        bool minimize, tray, closes;
    };
    const Case cases[] = {{true, true, false}, {true, false, true}, {false, true, true}, {false, false, true}};
    for (const Case& c : cases) {
        AppSettings::setBool(AppSettings::kMinimizeToTray, c.minimize);
        window->setTrayAvailable(c.tray);
        window->show();
        EXPECT_EQ(window->close(), c.closes) << c.minimize << c.tray;
        EXPECT_FALSE(window->isVisible());
    }
}

// Kept last: it opens a database for the process-wide stores.
TEST_F(WindowTest, TransferListFollowsTheSelectedContactOnlyWhileShown)
{
    TempDir dir;
    ASSERT_TRUE(gApp->client().openDatabase(dir.file("orv.db")));
    window->show();
    window->showMainPage();
    QCoreApplication::processEvents(); // the page appears one turn later
    PageMain* page = window->mainPage();
    QStandardItemModel* model = page->transferModel();
    ASSERT_EQ(model->columnCount(), 5);
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("File"));
    EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Status"));
    EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Size"));

    Contact* bob = getOrCreateContact("bob*12345");
    ASSERT_NE(bob, nullptr);
    TransferItem stored;
    stored.setItemId(42);
    stored.setRange(MessageRange::CONTACT);
    stored.setReceiverId(bob->getUserId());
    stored.setFileName("notes.txt");
    stored.setFileSize(1536000);
    stored.setState(TransferState::RECV_PAUSED, false);
    ASSERT_TRUE(gApp->client().transferItemStore().store(&stored));

    page->sidebar()->selectContact(bob, true);
    EXPECT_EQ(page->center()->currentIndex(), PageMain::kCenterStream);
    EXPECT_TRUE(page->composer()->isSendEnabled());

    // The Transfer tab coming up fills the list for the selected contact.
    page->tabSelector()->setCurrentIndex(PageMain::kTabTransfer);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("IN"));
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("notes.txt"));
    // The row carries the store's own record.
    auto* item =
        reinterpret_cast<TransferItem*>(model->index(0, 2).data(PageMain::kTransferItemRole).value<quintptr>());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getItemId(), 42u);
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("RECV_PAUSED"));
    EXPECT_EQ(model->index(0, 4).data().toString(), QStringLiteral("1.5 MB"));
    saveScreenshot(window.get(), QStringLiteral("main-transfers-754x600"));

    // A change while the list is shown rebuilds it ...
    item->setState(TransferState::RECV_ACTIVE, false);
    window->slotTransferItemChange(item);
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("RECV_ACTIVE"));
    // ... while the Stream tab is shown it is left alone.
    page->tabSelector()->setCurrentIndex(PageMain::kTabStream);
    item->setState(TransferState::RECV_SUCCESS, false);
    window->slotTransferItemChange(item);
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("RECV_ACTIVE"));

    // Hidden to the tray, the list waits; shown again it tells the state of now.
    page->tabSelector()->setCurrentIndex(PageMain::kTabTransfer);
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("RECV_SUCCESS"));
    window->hide();
    item->setState(TransferState::RECV_PAUSED, false);
    window->slotTransferItemChange(item);
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("RECV_SUCCESS"));
    window->show();
    EXPECT_EQ(model->index(0, 3).data().toString(), QStringLiteral("RECV_PAUSED"));

    // A group alone loads nothing.
    page->tabSelector()->setCurrentIndex(PageMain::kTabTransfer);
    page->upateTransfers(nullptr, nullptr, nullptr);
    EXPECT_EQ(model->rowCount(), 0);

    window.reset();
    gApp->window = nullptr;
    gApp->client().close();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    startLogCapture();
    WindowTestApp& app = startWindowTestApp(argc, argv);
    gApp = &app;
    // The application object stays to the end: Qt's platform plugin keeps
    // allocations past its destruction.
    return RUN_ALL_TESTS();
}
