#include "app/OrvAppWindows.h"

#include "log/LogPrint.h"
#include "platform/Autostart.h"
#include "platform/FileReveal.h"
#include "platform/TrayIcon.h"
#include "platform/UrlScheme.h"
#include "platform/WindowFront.h"
#include "window/MainWindow.h"
#include "shell/Modal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>

#include <algorithm>

OrvAppWindows::OrvAppWindows(int& argc, char** argv, const Timings& timings) : OrvApp(argc, argv, timings)
{
    mBadgeTimer.setSingleShot(true);
    mBadgeTimer.setInterval(kBadgeDelayMs);
    connect(&mBadgeTimer, &QTimer::timeout, this, &OrvAppWindows::redrawBadge);
}

OrvAppWindows::~OrvAppWindows() = default;

void OrvAppWindows::createTrayIcon()
{
    if (mpTray)
        return;
    mpTray = std::make_unique<TrayIcon>();
    connect(mpTray.get(), &TrayIcon::signalShowHide, this, &OrvAppWindows::onTrayIconShowHide);
    connect(mpTray.get(), &TrayIcon::signalQuit, this, &OrvAppWindows::onTrayIconQuit);
    connect(mpTray.get(), &TrayIcon::signalMessageClicked, this, &OrvAppWindows::onTrayIconMessageClicked);
}

bool OrvAppWindows::hasTrayIcon() const
{
    return mpTray && QSystemTrayIcon::isSystemTrayAvailable();
}

void OrvAppWindows::onTrayIconShowHide()
{
    if (MainWindow* window = mainWindow())
        WindowFront::toggle(window);
}

void OrvAppWindows::onTrayIconQuit()
{
    QCoreApplication::quit();
}

void OrvAppWindows::onTrayIconMessageClicked(quint64 itemId)
{
    if (MainWindow* window = mainWindow(); window && itemId != 0)
        QMetaObject::invokeMethod(window, "openConversationById", Q_ARG(qulonglong, itemId));
    bringToFront();
}

void OrvAppWindows::updateUnreadBadge()
{
    if (!mBadgeTimer.isActive())
        mBadgeTimer.start();
}

int OrvAppWindows::countUnread()
{
    return client().isDatabaseOpen() ? client().messageStore().countUnreadAll() : 0;
}

void OrvAppWindows::redrawBadge()
{
    int count = countUnread();
    if (mpTray)
        mpTray->setUnreadCount(count);
}

void OrvAppWindows::setAutostart(bool on)
{
    if (!Autostart(QCoreApplication::applicationFilePath()).setEnabled(on))
        LogPrint::log("OrvApp: autostart entry not %s", on ? "written" : "removed");
}

void OrvAppWindows::registerUrlScheme()
{
    auto* scheme = new UrlScheme(QCoreApplication::applicationFilePath(), this);
    connect(scheme, &UrlScheme::signalMimeToolFinished, scheme, &QObject::deleteLater);
    if (!scheme->registerScheme()) {
        LogPrint::log("OrvApp: URL scheme entry not written");
        scheme->deleteLater();
    }
}

QString OrvAppWindows::trayTitle(const QString& title)
{
    // A notification's summary is plain text, but a balloon drawn by the
    // toolkit guesses the format; angle brackets cannot start a tag there.
    QString out = title;
    out.replace(QLatin1Char('<'), QChar(0x2039));
    out.replace(QLatin1Char('>'), QChar(0x203A));
    return out;
}

QString OrvAppWindows::trayText(const QString& text, TrayIcon::BalloonReader reader)
{
    // The cut never splits a character that the eye sees as one (a surrogate
    // pair, an accent with its letter, a joined emoji).
    int end = text.size();
    for (int i = 0, lines = 1; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines > kBalloonMaxLines) {
            end = i;
            break;
        }
    }
    end = std::min(end, kBalloonMaxChars);
    QString body = text;
    if (end < text.size()) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(end);
        if (!graphemes.isAtBoundary())
            graphemes.toPreviousBoundary();
        body = text.left(std::max(0, graphemes.position()));
        while (!body.isEmpty() && body.back().isSpace())
            body.chop(1);
        body += QChar(0x2026);
    }
    return reader == TrayIcon::BalloonReader::MarkupServer ? body.toHtmlEscaped() : body;
}

void OrvAppWindows::showTrayMessage(const QString& title, const QString& text, uint64_t itemId)
{
    if (mpTray)
        mpTray->showMessage(trayTitle(title), trayText(text, TrayIcon::balloonReader()), itemId);
}

void OrvAppWindows::showFileInExplorer(const QString& path)
{
    auto* reveal = new FileReveal(this);
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    // Queued: the box waits for the user, which must not happen inside the
    // reveal's own signal.
    QPointer<FileReveal> guard(reveal);
    connect(
        reveal, &FileReveal::signalRevealed, this,
        [guard, folder](bool, bool opened) {
            if (guard)
                guard->deleteLater();
            if (!opened)
                Modal::message(tr("The folder \"%1\" could not be opened.").arg(folder), tr("Show in Folder"));
        },
        Qt::QueuedConnection);
    if (!reveal->showFile(path)) {
        reveal->deleteLater();
        Modal::message(tr("The file \"%1\" is not there any more.").arg(QDir::toNativeSeparators(path)),
                       tr("Show in Folder"));
    }
}
