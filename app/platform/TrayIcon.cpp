#include "platform/TrayIcon.h"

#include "platform/UnreadBadge.h"

#include "log/LogPrint.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>

TrayIcon::TrayIcon(QObject* parent, const QIcon& icon) : QObject(parent), mBaseIcon(icon)
{
    mTrayIcon.setIcon(mBaseIcon);
    mTrayIcon.setToolTip(QCoreApplication::translate("OrvAppWindows", "Orv"));

    mpActionExit = new QAction(QStringLiteral("Exit"), &mTrayIcon);
    mpActionShowHide = new QAction(QStringLiteral("Show/Hide"), &mTrayIcon);
    connect(mpActionExit, &QAction::triggered, this, &TrayIcon::onTrayIconQuit);
    connect(mpActionShowHide, &QAction::triggered, this, [this] { onTrayIconShowHide(); });

    mMenu.addAction(mpActionShowHide);
    mMenu.addAction(mpActionExit);
    mTrayIcon.setContextMenu(&mMenu);

    connect(&mTrayIcon, &QSystemTrayIcon::activated, this, &TrayIcon::onTrayIconShowHide);
    connect(&mTrayIcon, &QSystemTrayIcon::messageClicked, this, &TrayIcon::onTrayIconMessageClicked);

    mTrayIcon.setVisible(true);
}

TrayIcon::~TrayIcon()
{
    mTrayIcon.setContextMenu(nullptr);
}

void TrayIcon::showMessage(const QString& title, const QString& text, quint64 itemId)
{
    mLastItemId = itemId;
    mTrayIcon.showMessage(title, text, QSystemTrayIcon::NoIcon, kMessageShowMs);
}

namespace {
TrayIcon::BalloonReader askBalloonReader()
{
    using BalloonReader = TrayIcon::BalloonReader;
    // A desktop that does not answer within this time gets the safe guess.
    static constexpr int kAnswerMs = 500;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!names || !names->isServiceRegistered(watcher))
        return BalloonReader::Toolkit;
    QDBusMessage ask =
        QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    QDBusReply<QDBusVariant> host = bus.call(ask, QDBus::Block, kAnswerMs);
    if (!host.isValid() || !host.value().variant().toBool())
        return BalloonReader::Toolkit;
    const QString server = QStringLiteral("org.freedesktop.Notifications");
    QDBusReply<QStringList> capabilities =
        bus.call(QDBusMessage::createMethodCall(server, QStringLiteral("/org/freedesktop/Notifications"), server,
                                                QStringLiteral("GetCapabilities")),
                 QDBus::Block, kAnswerMs);
    return capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"))
               ? BalloonReader::MarkupServer
               : BalloonReader::PlainServer;
}
} // namespace

TrayIcon::BalloonReader TrayIcon::balloonReader()
{
    // Asking blocks the GUI thread for up to two bus round trips; a burst of
    // notifications asks once, and a desktop that changes is seen again soon.
    static constexpr qint64 kAnswerKeptMs = 10000;
    static QElapsedTimer asked;
    static BalloonReader answer = BalloonReader::Toolkit;
    if (!asked.isValid() || asked.elapsed() >= kAnswerKeptMs) {
        answer = askBalloonReader();
        asked.start();
    }
    return answer;
}

void TrayIcon::setUnreadCount(int count)
{
    mUnreadCount = count > 0 ? count : 0;
    if (mUnreadCount == 0 || mBaseIcon.isNull()) {
        mTrayIcon.setIcon(mBaseIcon);
        return;
    }
    const QImage base = mBaseIcon.pixmap(UnreadBadge::kSize, UnreadBadge::kSize).toImage();
    mTrayIcon.setIcon(QIcon(QPixmap::fromImage(UnreadBadge::overlay(base, mUnreadCount))));
}

void TrayIcon::onTrayIconShowHide(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Unknown:
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
        Q_EMIT signalShowHide();
        break;
    case QSystemTrayIcon::Context:
    case QSystemTrayIcon::MiddleClick:
        break;
    }
}

void TrayIcon::onTrayIconQuit()
{
    Q_EMIT signalQuit();
}

void TrayIcon::onTrayIconMessageClicked()
{
    LogPrint::log("Trac Icon Message clicked");
    Q_EMIT signalMessageClicked(mLastItemId);
}
