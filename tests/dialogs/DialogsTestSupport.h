#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class DialogWindow;
class QObject;
class QQuickItem;

namespace DialogsTest {

// Messages of the toolkit (QML warnings and errors included) from now on.
void startCapture();
QStringList takeWarnings();
QStringList takeAll();

// The item with that object name under the item (or under the window's page).
QQuickItem* item(QQuickItem* under, const QString& objectName);
// Lets the scene settle: queued calls, picture loads and animations.
void settle(int ms = 100);
// Waits until the QML window's page stack has no transition running.
bool waitStackIdle(DialogWindow& window);
// Renders the dialog offscreen and keeps it in ORV_SCREENSHOT_DIR.
QImage render(DialogWindow& window, const QString& name);
// Clicks the item in its scene.
void clickItem(DialogWindow& window, QQuickItem* item);
QString writePicture(const QString& name, int width, int height, const char* format = "PNG");

// The texts under the item that a user does not see whole: elided, or
// reaching outside an item that holds them (a box, a button, the page). Texts
// inside views are checked for elision only: views scroll and clip.
QStringList textsThatDoNotFit(QQuickItem* root);

} // namespace DialogsTest
