#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class QAction;

// The notification-area icon with its menu ("Show/Hide", "Exit"), message
// balloons and the unread badge. What the actions do with the main window and
// the application is left to the owner through the signals.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    static constexpr int kMessageShowMs = 10000;

    // Who shows a balloon decides how its body is read: the toolkit's own
    // balloon and a plain notification server show it as it is, a server with
    // the "body-markup" capability reads it as markup.
    enum class BalloonReader { Toolkit, PlainServer, MarkupServer };
    // The toolkit hands balloons to a notification server only while a
    // status-notifier host is registered on the session bus.
    static BalloonReader balloonReader();

    explicit TrayIcon(QObject* parent = nullptr, const QIcon& icon = QIcon(QStringLiteral(":/images/orv.ico")));
    ~TrayIcon() override;

    // Remembers the item id (0 for notices without a message) and shows the
    // balloon without an icon.
    void showMessage(const QString& title, const QString& text, quint64 itemId);
    // Draws the count onto the icon; 0 or less shows the plain icon.
    void setUnreadCount(int count);

    quint64 lastItemId() const { return mLastItemId; }
    int unreadCount() const { return mUnreadCount; }
    QSystemTrayIcon& trayIcon() { return mTrayIcon; }
    QMenu& menu() { return mMenu; }

Q_SIGNALS:
    void signalShowHide();
    void signalQuit();
    // The balloon was clicked; `itemId` is the one of the last balloon shown.
    void signalMessageClicked(quint64 itemId);

public Q_SLOTS:
    void onTrayIconShowHide(QSystemTrayIcon::ActivationReason reason = QSystemTrayIcon::Unknown);
    void onTrayIconQuit();
    void onTrayIconMessageClicked();

private:
    // The tray icon owns the actions; the menu only lists them, so it goes first.
    QSystemTrayIcon mTrayIcon;
    QMenu mMenu;
    QIcon mBaseIcon;
    QAction* mpActionExit = nullptr;
    QAction* mpActionShowHide = nullptr;
    quint64 mLastItemId = 0;
    int mUnreadCount = 0;
};
