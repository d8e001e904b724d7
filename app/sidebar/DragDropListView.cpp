#include "sidebar/DragDropListView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>

DragDropListView::DragDropListView(QWidget* parent) : QListView(parent)
{
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void DragDropListView::mousePressEvent(QMouseEvent* event)
{
    QModelIndex index = indexAt(event->pos());
    QAbstractItemView::mousePressEvent(event);
    if (!index.isValid()) {
        clearSelection();
        if (selectionModel())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Select);
        Q_EMIT clearedSelection();
    }
}

void DragDropListView::mouseDoubleClickEvent(QMouseEvent*)
{
    Q_EMIT doubleClickedList();
}

void DragDropListView::dragEnterEvent(QDragEnterEvent* event)
{
    QListView::dragEnterEvent(event);
    event->acceptProposedAction();
}

void DragDropListView::dragMoveEvent(QDragMoveEvent* event)
{
    QListView::dragMoveEvent(event);
    if (dropIndicatorPosition() == QAbstractItemView::OnItem)
        event->acceptProposedAction();
    else
        event->ignore();
}
