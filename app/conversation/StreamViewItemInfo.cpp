#include "conversation/StreamViewItemInfo.h"

#include "ui_StreamItemInfo.h"

StreamViewItemInfo::StreamViewItemInfo(const QString& text, const QString& iconPath, QWidget* parent)
    : StreamViewItem(parent), mText(text), mIconPath(iconPath)
{
}

StreamViewItemInfo::~StreamViewItemInfo() = default;

void StreamViewItemInfo::update(Message* pMessage)
{
    StreamViewItem::update(pMessage);
    setupFrame();
}

void StreamViewItemInfo::setupContent(QWidget* pContent)
{
    mpUi = std::make_unique<Ui::StreamItemInfo>();
    mpUi->setupUi(pContent);
    mpUi->text->setText(mText);
    mpUi->icon->setPixmap(QPixmap(mIconPath));
}
