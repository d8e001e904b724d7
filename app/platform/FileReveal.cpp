#include "platform/FileReveal.h"

#include "log/LogPrint.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

FileReveal::FileReveal(QObject* parent, const FileRevealSettings& settings) : QObject(parent), mSettings(settings)
{
}

QString FileReveal::fileUri(const QString& canonicalPath)
{
    return QLatin1String("file://") + QString::fromLatin1(QUrl::toPercentEncoding(canonicalPath, "/"));
}

bool FileReveal::showFile(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) {
        LogPrint::log("FileReveal: file not found: %s", path.toStdString());
        return false;
    }
    const QString tool = QStandardPaths::findExecutable(mSettings.busTool);
    if (tool.isEmpty()) {
        Q_EMIT signalRevealed(false, openFolder(canonical));
        return true;
    }
    // The process belongs to the application so that the request finishes
    // (and falls back) even when this object goes first.
    QObject* owner = QCoreApplication::instance() ? QCoreApplication::instance() : static_cast<QObject*>(this);
    auto* process = new QProcess(owner);
    QPointer<FileReveal> self(this);
    connect(process, &QProcess::errorOccurred, process, [self, process, canonical](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        revealed(self, false, openFolder(canonical));
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
            [self, process, canonical](int exitCode, QProcess::ExitStatus status) {
                process->deleteLater();
                if (status == QProcess::NormalExit && exitCode == 0)
                    revealed(self, true, true);
                else
                    revealed(self, false, openFolder(canonical));
            });
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(tool, {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                          QStringLiteral("--reply-timeout=%1").arg(mSettings.replyWaitMs),
                          QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
                          QStringLiteral("/org/freedesktop/FileManager1"),
                          QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                          QLatin1String("array:string:") + fileUri(canonical), QStringLiteral("string:")});
    return true;
}

void FileReveal::revealed(const QPointer<FileReveal>& self, bool byFileManager, bool opened)
{
    if (self)
        Q_EMIT self->signalRevealed(byFileManager, opened);
}

bool FileReveal::openFolder(const QString& canonicalPath)
{
    const QString folder = QFileInfo(canonicalPath).absolutePath();
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    if (!opened)
        LogPrint::log("FileReveal: cannot open folder %s", folder.toStdString());
    return opened;
}
