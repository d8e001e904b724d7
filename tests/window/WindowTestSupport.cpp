#include "WindowTestSupport.h"

#include "dialogs/RegisterSuccessDialog.h"
#include "shell/Modal.h"
#include "shell/Resources.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/GroupStore.h"
#include "window/MainWindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::mutex gLogMutex;
QStringList gLog;
QtMessageHandler gPreviousHandler = nullptr;

void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        gLog << text;
    }
    if (gPreviousHandler)
        gPreviousHandler(type, context, text);
}

} // namespace

void WindowTestApp::mainWindowResetWelcomeStatus()
{
    if (window)
        window->resetWelcomeStatus();
}

void WindowTestApp::mainWindowWelcomeFailed(bool deviceJoin)
{
    if (window)
        window->welcomeFailed(deviceJoin);
}

void WindowTestApp::mainWindowContinueWelcome()
{
    if (!window)
        return;
    window->updateWindowTitle();
    window->continueWelcome();
}

void WindowTestApp::showRegisterSuccessDialog(const QString& address)
{
    RegisterSuccessDialog dialog(window, address.toStdString());
    if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelOrvAddress")))
        successAddresses.push_back(label->text());
    Modal::exec(dialog);
}

void WindowTestApp::mainWindowAddMessage(Message* m)
{
    if (window)
        window->addMessage(m);
}

void WindowTestApp::mainWindowUpdateMessage(Message* m)
{
    if (window)
        window->updateMessage(m);
}

void startLogCapture()
{
    gPreviousHandler = qInstallMessageHandler(captureLog);
}

bool logHas(const QString& text)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    for (const QString& line : gLog)
        if (line.contains(text))
            return true;
    return false;
}

void loadLook()
{
    initOrvResources();
    QString sheet;
    for (const char* name : {"dialogs", "page_welcome", "page_main", "stream_view", "sidebar"}) {
        QFile f(QStringLiteral(":/styles/%1.qss").arg(QLatin1String(name)));
        if (f.open(QIODevice::ReadOnly))
            sheet += QString::fromUtf8(f.readAll());
    }
    qApp->setStyleSheet(sheet);
    for (const char* face : {"Regular", "Italic", "Bold", "Medium"})
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/Roboto-%1.ttf").arg(QLatin1String(face)));
}

WindowTestApp& startWindowTestApp(int& argc, char** argv, const OrvApp::Timings& timings)
{
    // Settings and data of the test stay in a folder of its own.
    std::string home = QDir::tempPath().toStdString() + "/orv-window-test-XXXXXX";
    if (!mkdtemp(&home[0]))
        std::abort();
    setenv("HOME", home.c_str(), 1);
    // Test discovery runs the binary without the test's environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    static WindowTestApp* app = new WindowTestApp(argc, argv, timings);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Button, QColor(225, 225, 225));
    palette.setColor(QPalette::ButtonText, QColor(64, 64, 64));
    QApplication::setPalette(palette);
    loadLook();
    Modal::setTestMode(true);
    return *app;
}

int runWindowTests(int argc, char** argv, WindowTestApp*& app)
{
    // The application keeps the count it was made with.
    static int count = 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    count = argc;
    app = &startWindowTestApp(count, argv);
    return RUN_ALL_TESTS();
}

void saveScreenshot(QWidget* widget, const QString& name)
{
    const char* dir = std::getenv("ORV_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    // Pages added to a shown window appear, and lay out, one turn later.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    widget->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

void clearStores()
{
    std::vector<Contact*> contacts;
    listContacts(contacts);
    for (Contact* c : contacts)
        getContactStore()->remove(c);
    std::vector<Group*> groups;
    listGroups(groups);
    for (Group* g : groups)
        getGroupStore()->remove(g);
    std::vector<Device*> devices;
    listDevices(devices);
    for (Device* d : devices)
        getDeviceStore()->remove(d);
}

void keepNextBoxAnswerOk(ShownBox& shown)
{
    Modal::pushAction([&shown](QDialog& d) {
        auto& box = static_cast<QMessageBox&>(d);
        for (QAbstractButton* b : box.buttons())
            shown.buttons << b->text();
        shown.informative = box.informativeText();
        Modal::clickButton(d, QStringLiteral("Ok"));
    });
}
