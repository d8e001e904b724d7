#include "platform/WindowFront.h"

#include <QWidget>

void WindowFront::bringToFront(QWidget* window)
{
    if (!window)
        return;
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void WindowFront::toggle(QWidget* window)
{
    if (!window)
        return;
    if (window->isVisible())
        window->hide();
    else
        bringToFront(window);
}
