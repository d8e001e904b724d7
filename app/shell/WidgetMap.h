#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// For tests that drive the program as a user does (synthesised clicks and
// keys): when the environment names a file in ORV_TEST_WIDGET_MAP, the
// program writes there, a few times a second, where each visible widget with
// an object name is on the screen, one line each:
//   widget <objectName> <class> <x> <y> <width> <height> <enabled 0/1>
//   window <x> <y> <width> <height> <title>
//   text <objectName> <text>        (labels, buttons and text fields, after their widget line)
//   row <view> <row> <x> <y> <width> <height> <text>   (the rows an item view shows)
//   tab <tabBar> <index> <x> <y> <width> <height> <text>
// A row's text is its accessible text, else its display text.
// The visible items of QML dialogs that have an object name are listed the
// same way, in screen coordinates, with their "text" property when it has one.
// The file is replaced whole each time. Nothing happens without the variable.
class WidgetMap : public QObject {
    Q_OBJECT

public:
    static constexpr const char kEnvironmentVariable[] = "ORV_TEST_WIDGET_MAP";
    static constexpr int kIntervalMs = 250;

    // Starts the map when the variable is set; the object lives as long as `parent`.
    static void startIfRequested(QObject* parent);

    explicit WidgetMap(const QString& path, QObject* parent = nullptr);
    void write();

private:
    QString mPath;
    QTimer mTimer;
};
