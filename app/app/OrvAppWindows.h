#pragma once

#include "app/OrvApp.h"

#include <QTimer>

#include <memory>

class TrayIcon;

// The application class that main builds: OrvApp with the desktop's parts
// (tray icon and its balloons, the unread badge, autostart, the URL scheme,
// revealing a file).
class OrvAppWindows : public OrvApp {
    Q_OBJECT

public:
    // Bursts of received messages and read markers recount the unread
    // messages once, this long after the first of them.
    static constexpr int kBadgeDelayMs = 250;

    OrvAppWindows(int& argc, char** argv, const Timings& timings = Timings());
    ~OrvAppWindows() override;

    void updateUnreadBadge() override;
    void setAutostart(bool on) override;
    void registerUrlScheme() override;
    void showTrayMessage(const QString& title, const QString& text, uint64_t itemId) override;
    void showFileInExplorer(const QString& path) override;

    TrayIcon* trayIcon() const { return mpTray.get(); }
    // Balloon texts as they go to the tray: the desktop may read them as markup.
    static QString trayTitle(const QString& title);
    static QString trayText(const QString& text);

public Q_SLOTS:
    void onTrayIconShowHide();
    void onTrayIconQuit();
    void onTrayIconMessageClicked(quint64 itemId);

protected:
    void createTrayIcon() override;
    bool hasTrayIcon() const override;
    // The recount itself, when the burst is over.
    virtual int countUnread();
    void redrawBadge();

private:
    std::unique_ptr<TrayIcon> mpTray;
    QTimer mBadgeTimer;
};
