#include "shell/WidgetMap.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSaveFile>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

namespace {
QByteArray oneLine(const QString& text)
{
    return text.toUtf8().replace('\n', ' ');
}

QByteArray place(const QPoint& p, const QSize& s)
{
    return QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y()) + ' ' + QByteArray::number(s.width()) + ' ' +
           QByteArray::number(s.height());
}

QByteArray widgetLine(const QString& name, const char* className, const QRect& r, bool enabled)
{
    return "widget " + name.toUtf8() + ' ' + className + ' ' + place(r.topLeft(), r.size()) + ' ' +
           (enabled ? '1' : '0') + '\n';
}

// The items of a QML scene, in screen coordinates of the widget that shows it.
void writeItems(QByteArray& out, QQuickWidget* view, QQuickItem* item)
{
    if (!item || !item->isVisible())
        return;
    if (!item->objectName().isEmpty() && item->width() > 0 && item->height() > 0) {
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QPoint topLeft = view->mapToGlobal(scene.topLeft().toPoint());
        out += widgetLine(item->objectName(), item->metaObject()->className(), QRect(topLeft, scene.size().toSize()),
                          item->isEnabled());
        const QVariant text = item->property("text");
        if (text.userType() == QMetaType::QString && !text.toString().isEmpty())
            out += "text " + item->objectName().toUtf8() + ' ' + oneLine(text.toString()) + '\n';
    }
    for (QQuickItem* child : item->childItems())
        writeItems(out, view, child);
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
        out += "window " + place(g.topLeft(), g.size()) + ' ' + oneLine(w->windowTitle()) + '\n';
    }
    for (QWidget* w : QApplication::allWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* view = qobject_cast<QQuickWidget*>(w))
            writeItems(out, view, view->rootObject());
        if (w->objectName().isEmpty())
            continue;
        out += widgetLine(w->objectName(), w->metaObject()->className(), QRect(w->mapToGlobal(QPoint(0, 0)), w->size()),
                          w->isEnabled());
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto* line = qobject_cast<QLineEdit*>(w))
            text = line->text();
        else if (auto* edit = qobject_cast<QTextEdit*>(w))
            text = edit->toPlainText();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            text = plain->toPlainText();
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
