#include "conversation/MessageTextLabel.h"

#include <QCoreApplication>
#include <QPaintEvent>

MessageTextLabel::MessageTextLabel(QWidget* parent) : QLabel(parent)
{
}

int MessageTextLabel::heightForWidth(int width) const
{
    if (minimumWidth() > 0 && width <= minimumWidth() && wordWrap() && !text().isEmpty())
        return sizeHint().height();
    return QLabel::heightForWidth(width);
}

void MessageTextLabel::paintEvent(QPaintEvent* pEvent)
{
    QLabel::paintEvent(pEvent);
    // A label whose text was set or resized lays its text out when painted,
    // and that asks for the whole label to be painted once more, at the next
    // turn of the event loop. When this paint covered all of the label in
    // sight, it drew that layout already: the second round would draw the
    // same pixels.
    if ((visibleRegion() - pEvent->region()).isEmpty())
        QCoreApplication::removePostedEvents(this, QEvent::UpdateLater);
}
