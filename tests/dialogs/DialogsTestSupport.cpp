#include "DialogsTestSupport.h"

#include "dialogs/DialogWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>

namespace {
QMutex gMutex;
QStringList gWarnings;
QStringList gAll;
QtMessageHandler gPrevious = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&gMutex);
        gAll << text;
        // The offscreen plugin's note on size hints is about the platform.
        if (type != QtDebugMsg && type != QtInfoMsg && !text.contains(QLatin1String("propagateSizeHints")))
            gWarnings << text;
    }
    if (gPrevious)
        gPrevious(type, context, text);
}
} // namespace

namespace DialogsTest {

void startCapture()
{
    if (!gPrevious)
        gPrevious = qInstallMessageHandler(capture);
    takeAll();
    takeWarnings();
}

QStringList takeWarnings()
{
    QMutexLocker lock(&gMutex);
    QStringList out;
    out.swap(gWarnings);
    return out;
}

QStringList takeAll()
{
    QMutexLocker lock(&gMutex);
    QStringList out;
    out.swap(gAll);
    return out;
}

QQuickItem* item(QQuickItem* under, const QString& objectName)
{
    if (!under)
        return nullptr;
    if (QQuickItem* found = under->findChild<QQuickItem*>(objectName))
        return found;
    // Items made by repeaters and views hang only in the visual tree.
    for (QQuickItem* child : under->childItems()) {
        if (child->objectName() == objectName)
            return child;
        if (QQuickItem* found = item(child, objectName))
            return found;
    }
    return nullptr;
}

void settle(int ms)
{
    QTest::qWait(ms);
    QCoreApplication::processEvents();
}

bool waitStackIdle(DialogWindow& window)
{
    QObject* root = window.rootObject();
    QObject* stack = root ? root->findChild<QObject*>(QStringLiteral("content")) : nullptr;
    if (!stack)
        return false;
    return QTest::qWaitFor([stack] { return !stack->property("busy").toBool(); }, 10000);
}

QImage render(DialogWindow& window, const QString& name)
{
    settle(50);
    QImage image = window.quickWidget()->grabFramebuffer();
    QByteArray dir = qgetenv("ORV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return image;
}

void clickItem(DialogWindow& window, QQuickItem* target)
{
    if (!target)
        return;
    QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window.quickWidget(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QCoreApplication::processEvents();
}

QString writePicture(const QString& name, int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(40, 120, 200));
    p.fillRect(QRect(0, 0, width / 2, height / 2), QColor(220, 80, 40));
    p.end();
    QString path = QDir::homePath() + QLatin1Char('/') + name;
    image.save(path, format);
    return path;
}

} // namespace DialogsTest
