#include "shell/WidgetMap.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSaveFile>
#include <QWidget>

void WidgetMap::startIfRequested(QObject* parent)
{
    const QString path = qEnvironmentVariable(kEnvironmentVariable);
    if (!path.isEmpty())
        new WidgetMap(path, parent);
}

WidgetMap::WidgetMap(const QString& path, QObject* parent) : QObject(parent), mPath(path)
{
    connect(&mTimer, &QTimer::timeout, this, &WidgetMap::write);
    mTimer.start(kIntervalMs);
}

void WidgetMap::write()
{
    QByteArray out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        const QRect g = w->frameGeometry();
        out += "window " + QByteArray::number(g.x()) + ' ' + QByteArray::number(g.y()) + ' ' +
               QByteArray::number(g.width()) + ' ' + QByteArray::number(g.height()) + ' ' +
               w->windowTitle().toUtf8().replace('\n', ' ') + '\n';
    }
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName().isEmpty() || !w->isVisible())
            continue;
        const QPoint p = w->mapToGlobal(QPoint(0, 0));
        out += "widget " + w->objectName().toUtf8() + ' ' + w->metaObject()->className() + ' ' +
               QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y()) + ' ' + QByteArray::number(w->width()) +
               ' ' + QByteArray::number(w->height()) + ' ' + (w->isEnabled() ? '1' : '0') + '\n';
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        if (!text.isEmpty())
            out += "text " + w->objectName().toUtf8() + ' ' + text.toUtf8().replace('\n', ' ') + '\n';
    }
    QSaveFile file(mPath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(out);
        file.commit();
    }
}
