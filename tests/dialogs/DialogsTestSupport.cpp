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

namespace {
bool inherits(const QObject* o, const char* className)
{
    for (const QMetaObject* m = o->metaObject(); m; m = m->superClass())
        if (qstrcmp(m->className(), className) == 0)
            return true;
    return false;
}

bool shown(const QQuickItem* i)
{
    return i->isVisible() && i->opacity() > 0;
}

void collectUnfit(QQuickItem* root, QQuickItem* i, bool inView, QStringList& out)
{
    if (!shown(i))
        return;
    bool text = inherits(i, "QQuickText");
    bool input = inherits(i, "QQuickTextInput");
    QString content = (text || input) ? i->property("text").toString() : QString();
    if (!content.isEmpty()) {
        QString what = QStringLiteral("\"%1\"").arg(content.left(40));
        if (text && i->property("truncated").toBool())
            out << what + QStringLiteral(" is elided");
        if (!inView) {
            qreal w = i->width(), h = i->height();
            qreal needW = i->property("contentWidth").toReal() + i->property("leftPadding").toReal() +
                          i->property("rightPadding").toReal();
            qreal needH = i->property("contentHeight").toReal() + i->property("topPadding").toReal() +
                          i->property("bottomPadding").toReal();
            QRectF need(0, 0, text ? qMax(w, needW) : w, qMax(h, needH));
            if (need.height() > h && (i->property("verticalAlignment").toInt() & Qt::AlignVCenter))
                need.moveTop((h - need.height()) / 2);
            QRectF scene = i->mapRectToScene(need);
            for (QQuickItem* a = i->parentItem(); a; a = a->parentItem()) {
                if (a->width() > 0 && a->height() > 0) {
                    QRectF box =
                        a->mapRectToScene(QRectF(0, 0, a->width(), a->height())).adjusted(-0.5, -0.5, 0.5, 0.5);
                    if (!box.contains(scene)) {
                        out << what + QStringLiteral(" (%1,%2 %3x%4) reaches out of %5 \"%6\" (%7,%8 %9x%10)")
                                          .arg(scene.x())
                                          .arg(scene.y())
                                          .arg(scene.width())
                                          .arg(scene.height())
                                          .arg(QString::fromLatin1(a->metaObject()->className()), a->objectName())
                                          .arg(box.x())
                                          .arg(box.y())
                                          .arg(box.width())
                                          .arg(box.height());
                        break;
                    }
                }
                if (a == root)
                    break;
            }
        }
    }
    bool view = inView || inherits(i, "QQuickFlickable");
    for (QQuickItem* child : i->childItems())
        collectUnfit(root, child, view, out);
}
} // namespace

QStringList textsThatDoNotFit(QQuickItem* root)
{
    QStringList out;
    if (root)
        collectUnfit(root, root, false, out);
    return out;
}

} // namespace DialogsTest
