#pragma once

#include "app/OrvApp.h"
#include "platform/TrayIcon.h"

#include <QTimer>

#include <memory>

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
    // A balloon's body is cut after this many lines or characters; the whole
    // text stays in the conversation.
    static constexpr int kBalloonMaxLines = 4;
    static constexpr int kBalloonMaxChars = 180;

    // Balloon texts as they go to the tray: only a notification server that
    // reads markup gets the body escaped.
    static QString trayTitle(const QString& title);
    static QString trayText(const QString& text, TrayIcon::BalloonReader reader);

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
    struct BadgeRelay;
    // While the store still writes, the recount runs on its writer right
    // after those writes instead of waiting for them here.
    bool recountAfterWrites();

    std::unique_ptr<TrayIcon> mpTray;
    QTimer mBadgeTimer;
    std::shared_ptr<BadgeRelay> mpBadgeRelay;
    bool mBadgeRecounting = false;
    bool mBadgeAgain = false;
};
