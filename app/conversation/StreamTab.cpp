#include "conversation/StreamTab.h"

#include "conversation/StreamViewItemFile.h"
#include "conversation/StreamViewItemImage.h"
#include "window/MainWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

StreamTab::StreamTab(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
}

void StreamTab::setContext(MainWindow* pWindow, PageMain* pPage)
{
    mpWindow = pWindow;
    mpPage = pPage;
}

bool StreamTab::hasConversation() const
{
    return mpPage && mpWindow && mpWindow->hasConversation();
}

void StreamTab::dragEnterEvent(QDragEnterEvent* pEvent)
{
    if (hasConversation() && pEvent->mimeData()->hasUrls())
        pEvent->acceptProposedAction();
}

void StreamTab::dropEvent(QDropEvent* pEvent)
{
    // A file dragged out of the conversation itself.
    if (qobject_cast<StreamViewItemFile*>(pEvent->source()) || qobject_cast<StreamViewItemImage*>(pEvent->source()))
        return;
    if (pEvent->mimeData()->hasUrls() && attachDropped(pEvent->mimeData()))
        pEvent->acceptProposedAction();
}

bool StreamTab::attachDropped(const QMimeData* pData)
{
    // The main window attaches only names of files it can read.
    if (!mpPage || !mpWindow || !pData)
        return false;
    return mpWindow->attachMimeData(pData);
}
