#include "media/ElidedLabel.h"

#include <QPainter>
#include <QResizeEvent>

ElidedLabel::ElidedLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags)
{
}

void ElidedLabel::setText(const QString& text)
{
    QLabel::setText(text);
    updateElidedText(width());
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::updateElidedText(int width)
{
    mElidedText = fontMetrics().elidedText(text(), mElideMode, width, Qt::TextShowMnemonic);
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    if (mElideMode == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawText(QRect(0, 0, width(), height()), int(alignment()), mElidedText);
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateElidedText(event->size().width());
}
