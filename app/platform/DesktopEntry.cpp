#include "platform/DesktopEntry.h"

#include "log/LogPrint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

QString DesktopEntry::execArgument(const QString& argument)
{
    // Inside a quoted Exec argument '"', '`', '$' and '\' take a backslash; a
    // literal '%' is "%%". The value is also a desktop-entry string, whose own
    // escaping doubles every backslash once more (so '\' ends up as four).
    QString quoted;
    quoted.reserve(argument.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            return QString();
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QLatin1String("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QLatin1String("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QLatin1String("%%");
        else
            quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString DesktopEntry::execLine(const QString& argument, const QString& rest)
{
    const QString quoted = execArgument(argument);
    if (quoted.isEmpty())
        return QString();
    return rest.isEmpty() ? quoted : quoted + QLatin1Char(' ') + rest;
}

bool DesktopEntry::write(const QString& filePath, const QStringList& lines)
{
    const QFileInfo info(filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        LogPrint::log("DesktopEntry: write: cannot create folder %s", info.absolutePath().toStdString());
        return false;
    }
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        LogPrint::log("DesktopEntry: write: cannot open %s", filePath.toStdString());
        return false;
    }
    QByteArray text("[Desktop Entry]\n");
    for (const QString& line : lines)
        text += line.toUtf8() + '\n';
    if (file.write(text) != text.size() || !file.commit()) {
        LogPrint::log("DesktopEntry: write: cannot write %s", filePath.toStdString());
        return false;
    }
    return true;
}

QString DesktopEntry::readValue(const QString& filePath, const QString& key)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inMainGroup = false;
    const QString prefix = key + QLatin1Char('=');
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inMainGroup && line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return QString();
}
