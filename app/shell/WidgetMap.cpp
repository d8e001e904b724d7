#include "shell/WidgetMap.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QSaveFile>
#include <QTabBar>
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

namespace {

QByteArray place(const QPoint& p, const QSize& s)
{
    return QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y()) + ' ' + QByteArray::number(s.width()) + ' ' +
           QByteArray::number(s.height());
}

QByteArray oneLine(const QString& text)
{
    return text.toUtf8().replace('\n', ' ');
}

// The rows of the view that are in sight; a list of thousands costs its visible part only.
void writeRows(QAbstractItemView* view, QByteArray& out)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const QRect visible = view->viewport()->rect();
    const QModelIndex first = view->indexAt(visible.topLeft() + QPoint(1, 1));
    const int rows = model->rowCount(view->rootIndex());
    for (int i = first.isValid() ? first.row() : 0; i < rows; ++i) {
        const QModelIndex index = model->index(i, 0, view->rootIndex());
        const QRect r = view->visualRect(index);
        if (r.top() > visible.bottom())
            break;
        if (!r.intersects(visible))
            continue;
        QString text = index.data(Qt::AccessibleTextRole).toString();
        if (text.isEmpty())
            text = index.data(Qt::DisplayRole).toString();
        out += "row " + view->objectName().toUtf8() + ' ' + QByteArray::number(i) + ' ' +
               place(view->viewport()->mapToGlobal(r.topLeft()), r.size()) + ' ' + oneLine(text) + '\n';
    }
}

void writeTabs(QTabBar* bar, QByteArray& out)
{
    for (int i = 0; i < bar->count(); ++i) {
        const QRect r = bar->tabRect(i);
        out += "tab " + bar->objectName().toUtf8() + ' ' + QByteArray::number(i) + ' ' +
               place(bar->mapToGlobal(r.topLeft()), r.size()) + ' ' + oneLine(bar->tabText(i)) + '\n';
    }
}

} // namespace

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
            out += "text " + w->objectName().toUtf8() + ' ' + oneLine(text) + '\n';
        if (auto* view = qobject_cast<QAbstractItemView*>(w))
            writeRows(view, out);
        else if (auto* bar = qobject_cast<QTabBar*>(w))
            writeTabs(bar, out);
    }
    QSaveFile file(mPath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(out);
        file.commit();
    }
}
