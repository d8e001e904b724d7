#pragma once

#include <QObject>
#include <QString>

// Makes the desktop hand "orv:" links to the program: a desktop entry
// "orv.desktop" in the user's applications folder ($XDG_DATA_HOME/applications)
// declaring x-scheme-handler/orv, whose command is the quoted program path,
// "-url" and the link as one argument. When xdg-mime is installed it is asked
// to make the entry the scheme's default handler; without it the entry alone
// is written.
class UrlScheme : public QObject {
    Q_OBJECT

public:
    static constexpr const char kEntryName[] = "orv.desktop";
    static constexpr const char kMimeType[] = "x-scheme-handler/orv";

    explicit UrlScheme(const QString& programPath, QObject* parent = nullptr,
                       const QString& mimeTool = QStringLiteral("xdg-mime"));

    // Writes the entry (replacing an earlier one, so the registration follows
    // the program when it moves), then starts the default-handler request
    // without waiting for it. False when the entry could not be written.
    bool registerScheme();

    QString entryPath() const;
    QString execLine() const;

Q_SIGNALS:
    // The default-handler request ended (or could not start: `ok` false).
    void signalMimeToolFinished(bool ok);

private:
    QString mProgramPath;
    QString mMimeTool;
};
