#include "sidebar/SidebarTabWidget.h"

#include <QPainter>
#include <QStyleOptionTab>

#include <algorithm>

SidebarTab::SidebarTab(QWidget* parent) : QTabBar(parent)
{
}

void SidebarTab::setTabCount(int index, int count)
{
    setTabText(index, count == 0 ? QString() : QString::number(count));
}

QRect SidebarTab::badgeRect(int index) const
{
    QStyleOptionTab option;
    initStyleOption(&option, index);
    const QRect& r = option.rect;
    int centreX = (r.left() + r.right()) / 2;
    int centreY = (r.top() + r.bottom()) / 2;
    // The square holds two digits; more digits widen it, and a badge that
    // would leave its tab moves left over the icon's corner.
    int width = std::max(kBadgeSide, fontMetrics().horizontalAdvance(option.text) + 2 * kBadgePadding);
    QRect badge(centreX + option.iconSize.width() / 2 + 4, centreY - kBadgeSide / 2, width, kBadgeSide);
    if (badge.right() > r.right())
        badge.moveRight(r.right());
    if (badge.left() < r.left())
        badge.moveLeft(r.left());
    return badge;
}

void SidebarTab::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyle* s = style();
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        painter.save();
        s->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, this);
        QPixmap icon = option.icon.pixmap(option.iconSize, QIcon::Normal, QIcon::Off);
        s->drawItemPixmap(&painter, option.rect, Qt::AlignCenter, icon);
        if (!option.text.isEmpty()) {
            QRect badge = badgeRect(i);
            painter.fillRect(badge, option.palette.brush(QPalette::Text));
            s->drawItemText(&painter, badge, Qt::AlignCenter, option.palette, true, option.text, QPalette::Base);
        }
        painter.restore();
    }
}

SidebarTabWidget::SidebarTabWidget(QWidget* parent) : QTabWidget(parent), mpTabBar(new SidebarTab())
{
    mpTabBar->setObjectName(QStringLiteral("sidebarTab"));
    setTabBar(mpTabBar);
    mpTabBar->setExpanding(true);
}
