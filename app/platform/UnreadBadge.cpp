#include "platform/UnreadBadge.h"

#include <QFont>
#include <QPainter>

QString UnreadBadge::text(int count)
{
    if (count <= 0)
        return QString();
    return QString::number(count > kMaxShown ? kMaxShown : count);
}

QImage UnreadBadge::render(int count)
{
    if (count <= 0)
        return QImage();
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(255, 255, 255, 64));
    painter.setBrush(QColor(240, 16, 16, 180));
    painter.drawEllipse(0, 0, kSize - 1, kSize - 1);
    painter.setPen(Qt::white);
    // The weight is the value the Windows build passes; on Qt 5's 0..99 scale
    // it selects the heaviest face available.
    painter.setFont(QFont(QStringLiteral("Roboto"), 22, 500));
    painter.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text(count));
    return image;
}

QImage UnreadBadge::overlay(const QImage& base, int count)
{
    if (count <= 0 || base.isNull())
        return base;
    QImage result = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int side = qMax(1, qMin(result.width(), result.height()) * 5 / 8);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(result.width() - side, result.height() - side, side, side), render(count));
    return result;
}
