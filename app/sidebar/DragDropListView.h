#pragma once

#include <QListView>

// A sidebar list: drops land only on a row, a press on the empty area clears
// the selection, and a double click is reported through a signal of its own.
class DragDropListView : public QListView {
    Q_OBJECT
public:
    explicit DragDropListView(QWidget* parent = nullptr);

Q_SIGNALS:
    void clearedSelection();
    void doubleClickedList();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
};
