#include "conversation/StreamViewItemError.h"

#include "ui_StreamItemError.h"

StreamViewItemError::StreamViewItemError(QWidget* parent) : StreamViewItem(parent)
{
}

StreamViewItemError::~StreamViewItemError() = default;

void StreamViewItemError::update(Message* pMessage)
{
    StreamViewItem::update(pMessage);
    setupFrame();
}

void StreamViewItemError::setupContent(QWidget* pContent)
{
    mpUi = std::make_unique<Ui::StreamItemError>();
    mpUi->setupUi(pContent);
}
