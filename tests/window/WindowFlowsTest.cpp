// The welcome flows and the window's reactions, on the real client against
// the test service. Each case runs in a process of its own: the stores and the
// client are process-wide.
#include "WindowFlowSupport.h"

#include "media/ClickableFrame.h"
#include "shell/Modal.h"
#include "window/MainWindow.h"
#include "window/PageMain.h"
#include "window/PageWelcome.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kWaitMs = 30000;

class WindowFlows : public WindowFlowTest {
protected:
    void SetUp() override
    {
        WindowFlowTest::SetUp();
        if (window)
            window->showWelcomePage();
    }
    QString consoleText() { return window->mainPage()->console()->toPlainText(); }
    std::string ownAddress() { return gApp->client().profile().getAddress(); }

    void registerThroughThePage(const QString& name)
    {
        click(shown<ClickableFrame>("groupNewUser"));
        ASSERT_EQ(window->welcomePage()->shownPage(), PageWelcome::Shown::Register);
        QLineEdit* edit = shown<QLineEdit>("userNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(name);
        QPushButton* button = shown<QPushButton>("buttonRegister");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        ASSERT_TRUE(Modal::shown().empty());
        // Pending: a second click must not register a second time.
        EXPECT_FALSE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        ASSERT_TRUE(waitMainPage());
    }
};

} // namespace

TEST_F(WindowFlows, RegisterLandsOnTheMainPageWithTheAssignedAddress)
{
    registerThroughThePage(QStringLiteral("abc"));
    EXPECT_EQ(mService->stats().registerStarts, 1);
    EXPECT_EQ(window->welcomePage(), nullptr);
    ASSERT_EQ(gApp->successAddresses.size(), 1u);
    const QString address = QString::fromStdString(ownAddress());
    EXPECT_FALSE(address.isEmpty());
    EXPECT_EQ(gApp->successAddresses[0], address);
    EXPECT_TRUE(address.startsWith(QStringLiteral("abc*"))) << address.toStdString();
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Orv - ") + address + QStringLiteral(" - ")));

    // The services start after the registration: the window follows the state.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return window->windowTitle().endsWith(QStringLiteral(" - Online")); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([this] { return mService->stats().versionQueries == 1; }, kWaitMs));
    // The title and the console lines come from separate reports: wait for
    // each line rather than read the console once the title has changed.
    auto consoleGets = [this](const QString& line) {
        return QTest::qWaitFor([&] { return consoleText().contains(line); }, kWaitMs);
    };
    EXPECT_TRUE(consoleGets(QStringLiteral("\nConnectionStateChanged: CONNECTED")));
    EXPECT_TRUE(consoleGets(QStringLiteral("\nTiven Server: 127.0.0.1")));
    EXPECT_TRUE(consoleGets(QStringLiteral("\nConnect Local IP: ")));
    saveScreenshot(window.get(), QStringLiteral("main-registered-754x600"));

    // The connection button drops the connection, the next click brings it back;
    // the second connected state sends no second version query.
    window->connectionAction()->trigger();
    EXPECT_TRUE(consoleGets(QStringLiteral("\ndisconnect")));
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return window->windowTitle().endsWith(QStringLiteral(" - Offline")); }, kWaitMs));
    EXPECT_TRUE(consoleGets(QStringLiteral("\nConnectionStateChanged: DISCONNECTED")));
    window->connectionAction()->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return window->windowTitle().endsWith(QStringLiteral(" - Online")); }, kWaitMs));
    QTest::qWait(500);
    EXPECT_EQ(mService->stats().versionQueries, 1);

    // A connection error reported by the client becomes its console line.
    Q_EMIT gApp->signalConnectionError(3);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return consoleText().contains(QStringLiteral("\nConnectionError: 3 ... shuting down connection!")); },
        kWaitMs));
}

// A registration that ends without success gives the Register button back,
// and a second try then goes through.
TEST_F(WindowFlows, FailedRegistrationMakesRegisterUsableAgain)
{
    mService->setFault(TestService::Fault::CloseAfterRegisterStart);
    click(shown<ClickableFrame>("groupNewUser"));
    shown<QLineEdit>("userNameEdit")->setText(QStringLiteral("carol"));
    QPushButton* button = shown<QPushButton>("buttonRegister");
    ASSERT_NE(button, nullptr);
    // Checked before the event loop runs: the refusal may come back at once.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, kWaitMs));
    EXPECT_EQ(window->mainPage(), nullptr);
    EXPECT_EQ(gApp->client().profile().getUserId(), 0u);

    mService->setFault(TestService::Fault::None);
    click(button);
    ASSERT_TRUE(waitMainPage());
    EXPECT_TRUE(QString::fromStdString(ownAddress()).startsWith(QStringLiteral("carol*")));
}

TEST_F(WindowFlows, LongestNameThatFitsTheCardRegisters)
{
    // 500 two-byte characters: the longest name whose address the client
    // can still read back.
    const QString name = QString(500, QChar(0xE9));
    registerThroughThePage(name);
    EXPECT_EQ(gApp->client().profile().getContactData().getName().getText(), name.toStdString());
    EXPECT_EQ(gApp->successAddresses.size(), 1u);
}

TEST_F(WindowFlows, AddDeviceWaitsForConfirmationThenShowsTheMainPage)
{
    ClientDriver& first = spawn("first");
    Account account = registerAccount(first, "alice");
    size_t mark = first.mark();

    click(shown<ClickableFrame>("groupAddDevice"));
    shown<QLineEdit>("userOrvEdit")->setText(QString::fromStdString(account.address));
    click(shown<QPushButton>("buttonAddDevice"));
    ASSERT_EQ(window->welcomePage()->shownPage(), PageWelcome::Shown::AddingDevice);
    EXPECT_EQ(shown<QLabel>("labelPageTitle")->text(),
              QStringLiteral("Adding Device to '%1'").arg(QString::fromStdString(account.address)));
    EXPECT_EQ(shown<QLabel>("labelStatus")->text(), QStringLiteral("Waiting for Confirmation..."));
    saveScreenshot(window.get(), QStringLiteral("welcome-waiting-754x600"));

    // The window's own event loop must keep running meanwhile: the join
    // starts from the application's queued registration report.
    std::string request;
    (void)QTest::qWaitFor(
        [&] {
            request = first.waitEvent({"device_join_request"}, 20, mark);
            return !request.empty();
        },
        kWaitMs);
    ASSERT_FALSE(request.empty());
    // Still waiting while the other device has not answered.
    QCoreApplication::processEvents();
    EXPECT_NE(window->welcomePage(), nullptr);
    first.call("approve_device " + std::to_string(ClientDriver::numField(request, "client")));

    ASSERT_TRUE(waitMainPage());
    EXPECT_EQ(ownAddress(), account.address);
    EXPECT_EQ(gApp->client().profile().getUserId(), account.userId);
    EXPECT_TRUE(gApp->successAddresses.empty()); // the greeting is for new addresses only
    EXPECT_TRUE(window->windowTitle().startsWith(QStringLiteral("Orv - ") + QString::fromStdString(account.address)));
}

TEST_F(WindowFlows, CancelOnTheWaitingPageGoesBackToTheChoice)
{
    ClientDriver& first = spawn("first");
    Account account = registerAccount(first, "alice");

    click(shown<ClickableFrame>("groupAddDevice"));
    shown<QLineEdit>("userOrvEdit")->setText(QString::fromStdString(account.address));
    click(shown<QPushButton>("buttonAddDevice"));
    ASSERT_EQ(window->welcomePage()->shownPage(), PageWelcome::Shown::AddingDevice);
    click(shown<QPushButton>("buttonCancel"));
    EXPECT_EQ(window->welcomePage()->shownPage(), PageWelcome::Shown::Choice);
    EXPECT_NE(shown<ClickableFrame>("groupNewUser"), nullptr);
    // The buttons of the pages before are gone once the event loop ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window->findChildren<QPushButton*>(QStringLiteral("buttonCancel")).isEmpty());
    QTest::qWait(1000);
    EXPECT_EQ(window->mainPage(), nullptr);
    EXPECT_EQ(gApp->client().profile().getUserId(), 0u);
}

int main(int argc, char** argv)
{
    return runWindowFlowTests(argc, argv, [] { PageWelcome::registerRetryMs = 60000; });
}
