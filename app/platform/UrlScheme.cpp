#include "platform/UrlScheme.h"

#include "platform/DesktopEntry.h"

#include "log/LogPrint.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

UrlScheme::UrlScheme(const QString& programPath, QObject* parent, const QString& mimeTool)
    : QObject(parent), mProgramPath(programPath), mMimeTool(mimeTool)
{
}

QString UrlScheme::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/applications/") +
           QLatin1String(kEntryName);
}

// The launcher passes %u as one argument whatever it contains; a field code
// must not stand inside quotes.
QString UrlScheme::execLine() const
{
    return DesktopEntry::execLine(mProgramPath, QStringLiteral("-url %u"));
}

bool UrlScheme::registerScheme()
{
    const QString exec = execLine();
    if (exec.isEmpty()) {
        LogPrint::log("UrlScheme: program path cannot be written: %s", mProgramPath.toStdString());
        return false;
    }
    const bool written =
        DesktopEntry::write(entryPath(), {QStringLiteral("Type=Application"),
                                          QStringLiteral("Name=Orv Secure Messenger"), QStringLiteral("Exec=") + exec,
                                          QStringLiteral("Terminal=false"), QStringLiteral("NoDisplay=true"),
                                          QLatin1String("MimeType=") + QLatin1String(kMimeType) + QLatin1Char(';')});
    if (!written)
        return false;

    const QString tool = QStandardPaths::findExecutable(mMimeTool);
    if (tool.isEmpty())
        return true;
    // The process belongs to the application so that the request completes
    // even when this object goes first.
    QObject* owner = QCoreApplication::instance() ? QCoreApplication::instance() : static_cast<QObject*>(this);
    auto* process = new QProcess(owner);
    const QString name = mMimeTool;
    QPointer<UrlScheme> self(this);
    connect(process, &QProcess::errorOccurred, process, [self, process, name](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        LogPrint::log("UrlScheme: cannot start %s", name.toStdString());
        process->deleteLater();
        if (self)
            Q_EMIT self->signalMimeToolFinished(false);
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
            [self, process, name](int exitCode, QProcess::ExitStatus status) {
                const bool ok = status == QProcess::NormalExit && exitCode == 0;
                if (!ok)
                    LogPrint::log("UrlScheme: %s failed with %d", name.toStdString(), exitCode);
                process->deleteLater();
                if (self)
                    Q_EMIT self->signalMimeToolFinished(ok);
            });
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(tool, {QStringLiteral("default"), QLatin1String(kEntryName), QLatin1String(kMimeType)});
    return true;
}
