#include "media/ClickableFrame.h"

#include <QMouseEvent>

ClickableFrame::ClickableFrame(QWidget* parent) : QFrame(parent)
{
}

void ClickableFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        event->accept();
    QWidget::mousePressEvent(event);
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event)
{
    // The frame gets the release because the press began on it; where the
    // pointer is now does not matter.
    if (event->button() == Qt::LeftButton) {
        Q_EMIT clicked();
        event->accept();
    }
    QWidget::mouseReleaseEvent(event);
}
