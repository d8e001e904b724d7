#include "conversation/StreamViewFrame.h"

#include "log/LogPrint.h"

StreamViewFrame::StreamViewFrame(QWidget* parent) : QScrollArea(parent) {}

void StreamViewFrame::openConversation(MessageStore*, Group* pGroup, Contact* pContact, Device* pDevice, bool)
{
    mpGroup = pGroup;
    mpContact = pContact;
    mpDevice = pDevice;
    LogPrint::log("StreamViewFrame: openConversation: items not built yet");
}

void StreamViewFrame::addMessage(Message*)
{
    LogPrint::log("StreamViewFrame: addMessage: items not built yet");
}

void StreamViewFrame::updateItem(Message*)
{
    LogPrint::log("StreamViewFrame: updateItem: items not built yet");
}

void StreamViewFrame::removeMessage(Message*)
{
    LogPrint::log("StreamViewFrame: removeMessage: items not built yet");
}

void StreamViewFrame::updateProgress(TransferItem*, float, int) {}
