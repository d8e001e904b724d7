#pragma once

#include <QString>
#include <QStringList>

// Writes freedesktop desktop entry files (the Linux form of the registry values
// that start the program). Values are escaped so that an argument such as a
// program path with spaces, quotes or backslashes stays one argument and
// cannot add to the command.
class DesktopEntry {
public:
    // One argument of an Exec value, quoted and escaped; empty when the
    // argument holds control characters, which an Exec value cannot carry.
    static QString execArgument(const QString& argument);

    // `argument` quoted for the Exec value, then `rest` unchanged (fixed options
    // and field codes such as %u). Empty when the argument cannot be written.
    static QString execLine(const QString& argument, const QString& rest);

    // Writes "[Desktop Entry]" and the lines as given, replacing the file at
    // once (a failed write leaves the previous file). Creates the folder.
    static bool write(const QString& filePath, const QStringList& lines);

    // The value of `key` in the file's main group; empty when absent.
    static QString readValue(const QString& filePath, const QString& key);
};
