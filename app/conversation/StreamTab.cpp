#include "conversation/StreamTab.h"

StreamTab::StreamTab(QWidget* parent) : QWidget(parent) {}

void StreamTab::setContext(MainWindow* pWindow, PageMain* pPage)
{
    mpWindow = pWindow;
    mpPage = pPage;
}
