#pragma once

#include "app/OrvApp.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class MainWindow;

// The application object as the widget tests need it: the real OrvApp with
// its window hooks going to the real MainWindow, and the machine (proxies,
// firewall, desktop) kept out.
class WindowTestApp : public OrvApp {
public:
    using OrvApp::OrvApp;

    void updateUnreadBadge() override {}
    void setAutostart(bool) override {}
    void registerUrlScheme() override {}
    void showFileInExplorer(const QString& path) override { revealed.push_back(path); }
    std::vector<QString> revealed;
    void showTrayMessage(const QString& title, const QString& text, uint64_t itemId) override
    {
        balloons.push_back({title, text, itemId});
    }

    struct Balloon {
        QString title;
        QString text;
        uint64_t itemId;
    };
    std::vector<Balloon> balloons;

    MainWindow* window = nullptr;
    std::vector<QString> successAddresses;

protected:
    QList<QNetworkProxy> systemProxies() override { return {}; }
    bool isFirewallOpen() override { return true; }
    int askAllowFirewall() override { return 2; }
    bool hasMainWindow() const override { return window != nullptr; }
    void mainWindowResetWelcomeStatus() override;
    void mainWindowWelcomeFailed(bool deviceJoin) override;
    void mainWindowContinueWelcome() override;
    void showRegisterSuccessDialog(const QString& address) override;
    void mainWindowAddMessage(Message* m) override;
    void mainWindowUpdateMessage(Message* m) override;
};

// Process set-up for a widget test binary: a private home for settings, the
// resources, style sheets and fonts, and dialogs answered without a user.
// Answers the application object.
WindowTestApp& startWindowTestApp(int& argc, char** argv, const OrvApp::Timings& timings = OrvApp::Timings());

// The main of a widget test binary whose tests reach the application object
// through `app`; listing the tests starts no application.
int runWindowTests(int argc, char** argv, WindowTestApp*& app);

// What a message box showed: its buttons' texts and its informative text.
struct ShownBox {
    QStringList buttons;
    QString informative;
};
// The next message box is kept in `shown` and answered with Ok.
void keepNextBoxAnswerOk(ShownBox& shown);

// Removes every contact, group and device from the client's stores, which
// serve every test of the process.
void clearStores();

// Keeps the program's log lines (the Qt messages) from now on, passing them
// on to the handler there was.
void startLogCapture();
// Whether a kept log line contains the text.
bool logHas(const QString& text);

// The whole application style sheet as the program loads it.
void loadLook();

// Saves a picture of the widget into ORV_SCREENSHOT_DIR (when set) as name.png.
void saveScreenshot(QWidget* widget, const QString& name);
