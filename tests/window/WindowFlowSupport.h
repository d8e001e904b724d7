#pragma once

#include "WindowTestSupport.h"

#include "ClientTestSupport.h"

#include "window/MainWindow.h"

#include <QCoreApplication>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>

// The application object of a flow test binary; main() sets it.
extern WindowTestApp* gApp;

// The main() of a flow test binary: the application object (none when the
// cases are only listed), what the binary prepares on it, then the cases.
int runWindowFlowTests(int& argc, char** argv, const std::function<void()>& prepare = {});

// The real window on the real client against the test service, with driver
// clients as the other people. The stores and the client are process-wide, so
// a second case in the same process is skipped (ctest runs each on its own).
class WindowFlowTest : public ClientNetwork {
protected:
    // Starts the window's client with its home in the test folder and shows
    // the window.
    void SetUp() override;
    void TearDown() override;
    // Between the folders and the client's start: for a case that needs more
    // of the service or of the application first.
    virtual void beforeClientStart() {}

    // The named widget of the given type shown in the window, if any.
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
    void click(QWidget* w);
    bool waitMainPage();
    bool waitClientConnected();
    // Registers from the register page (shown already or reached from the
    // choice) and waits for the main page.
    void registerThroughThePage(const QString& name);

    int waitMs = 30000;
    QSize windowSize{754, 600};
    std::string home;
    std::unique_ptr<MainWindow> window;
};
