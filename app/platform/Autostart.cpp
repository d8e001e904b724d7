#include "platform/Autostart.h"

#include "platform/DesktopEntry.h"

#include "log/LogPrint.h"

#include <QFile>
#include <QStandardPaths>

Autostart::Autostart(const QString& programPath) : mProgramPath(programPath)
{
}

QString Autostart::entryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/autostart/orv.desktop");
}

QString Autostart::execLine() const
{
    return DesktopEntry::execLine(mProgramPath, QStringLiteral("-m"));
}

bool Autostart::setEnabled(bool on) const
{
    const QString path = entryPath();
    if (!on) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            LogPrint::log("Autostart: cannot remove %s", path.toStdString());
            return false;
        }
        return true;
    }
    const QString exec = execLine();
    if (exec.isEmpty()) {
        LogPrint::log("Autostart: program path cannot be written: %s", mProgramPath.toStdString());
        return false;
    }
    return DesktopEntry::write(path, {QStringLiteral("Type=Application"), QStringLiteral("Name=Orv"),
                                      QStringLiteral("Exec=") + exec, QStringLiteral("Terminal=false"),
                                      QStringLiteral("X-GNOME-Autostart-enabled=true")});
}

bool Autostart::isEnabled() const
{
    const QString path = entryPath();
    return QFile::exists(path) && DesktopEntry::readValue(path, QStringLiteral("Hidden")) != QLatin1String("true");
}
