#include "WindowFlowSupport.h"

#include "config/BuildSettings.h"
#include "media/ClickableFrame.h"
#include "messages/TransferItem.h"
#include "service/ServiceSettings.h"
#include "shell/Modal.h"
#include "window/PageMain.h"
#include "window/PageWelcome.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

WindowTestApp* gApp = nullptr;

namespace {
bool gClientUsed = false;
}

int runWindowFlowTests(int& argc, char** argv, const std::function<void()>& prepare)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    gApp = &startWindowTestApp(argc, argv);
    if (prepare)
        prepare();
    // The application object stays to the end: Qt's platform plugin keeps
    // allocations past its destruction.
    return RUN_ALL_TESTS();
}

void WindowFlowTest::SetUp()
{
    if (gClientUsed)
        GTEST_SKIP() << "one client per process: run each case on its own (ctest does)";
    gClientUsed = true;
    ClientNetwork::SetUp();
    home = mDir.file("home");
    QDir().mkpath(QString::fromStdString(home + "/Orv/Data/Transfers"));
    setTransferDocumentRoot(home + "/Orv");
    beforeClientStart();
    BuildSettings::loadFile(mConfigPath);
    gApp->connectOwnSlots();
    gApp->client().init(ServiceSettings::serviceId(0), gApp, home + "/Orv/Data/Orv.db", home + "/Orv/Data/Transfers");
    Modal::clearShown();
    Modal::clearAnswers();
    window = std::make_unique<MainWindow>(gApp);
    gApp->window = window.get();
    window->resize(windowSize);
    window->show();
}

void WindowFlowTest::TearDown()
{
    if (!window)
        return;
    gApp->window = nullptr;
    window.reset();
    gApp->client().shutdown();
    ClientNetwork::TearDown();
}

void WindowFlowTest::click(QWidget* w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

bool WindowFlowTest::waitMainPage()
{
    return QTest::qWaitFor([this] { return window->mainPage() != nullptr; }, waitMs);
}

bool WindowFlowTest::waitClientConnected()
{
    return QTest::qWaitFor([] { return gApp->client().isConnected(); }, waitMs);
}

void WindowFlowTest::registerThroughThePage(const QString& name)
{
    if (window->welcomePage()->shownPage() != PageWelcome::Shown::Register)
        click(shown<ClickableFrame>("groupNewUser"));
    QLineEdit* edit = shown<QLineEdit>("userNameEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
    click(shown<QPushButton>("buttonRegister"));
    ASSERT_TRUE(waitMainPage());
}
