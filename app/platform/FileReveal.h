#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

// Shows a file in the user's file manager with the file selected: the
// freedesktop FileManager1 "ShowItems" call on the session bus, made through
// dbus-send with its arguments as a list (no shell). When the bus, the tool or
// a file manager answering the call is missing, the containing folder is
// opened through the desktop's URL handler instead, without a selection.
struct FileRevealSettings {
    QString busTool = QStringLiteral("dbus-send");
    int replyWaitMs = 5000; // a file manager started by the bus needs a moment
};

class FileReveal : public QObject {
    Q_OBJECT

public:
    explicit FileReveal(QObject* parent = nullptr, const FileRevealSettings& settings = FileRevealSettings());

    // False when the file does not exist; otherwise the request is under way
    // (it completes even when this object goes first) and signalRevealed
    // reports how it ended.
    bool showFile(const QString& path);

    // The file URI as passed to the file manager: every byte but unreserved
    // characters and '/' percent-encoded, so that no ',' can split the list.
    static QString fileUri(const QString& canonicalPath);

Q_SIGNALS:
    // `byFileManager` false: the folder was handed to the URL handler
    // (`opened` tells whether it accepted it).
    void signalRevealed(bool byFileManager, bool opened);

private:
    static bool openFolder(const QString& canonicalPath);
    static void revealed(const QPointer<FileReveal>& self, bool byFileManager, bool opened);

    FileRevealSettings mSettings;
};
