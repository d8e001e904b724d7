#pragma once

#include <QString>

// Starts the program minimised when the user logs in: an XDG autostart entry
// "orv.desktop" in the user's autostart folder ($XDG_CONFIG_HOME/autostart),
// whose command is the quoted program path and "-m".
class Autostart {
public:
    explicit Autostart(const QString& programPath);

    // Writes the entry when on, removes it when off. False when the file could
    // not be written or removed; the previous state then stays.
    bool setEnabled(bool on) const;
    // True when the entry exists and is not hidden.
    bool isEnabled() const;

    QString entryPath() const;
    // The Exec value written; empty when the program path cannot be written.
    QString execLine() const;

private:
    QString mProgramPath;
};
