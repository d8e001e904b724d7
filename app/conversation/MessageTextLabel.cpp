#include "conversation/MessageTextLabel.h"

MessageTextLabel::MessageTextLabel(QWidget* parent) : QLabel(parent)
{
}

int MessageTextLabel::heightForWidth(int width) const
{
    if (minimumWidth() > 0 && width <= minimumWidth() && wordWrap() && !text().isEmpty())
        return sizeHint().height();
    return QLabel::heightForWidth(width);
}
