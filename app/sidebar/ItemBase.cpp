#include "sidebar/ItemBase.h"

#include "app/OrvApp.h"
#include "messages/Message.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItem.h"

ItemBase::ItemBase(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
}

QString ItemBase::fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

MessageStoreDB* ItemBase::messageStore(OrvApp* app)
{
    return app ? &app->client().messageStore() : nullptr;
}

ItemBase::Latest ItemBase::latestOf(Message* pMessage)
{
    Latest latest;
    if (!pMessage)
        return latest;
    latest.present = true;
    latest.createTime = pMessage->getCreateTime();
    latest.userId = pMessage->getUserId();
    latest.line = messageLine(pMessage);
    return latest;
}

QString ItemBase::messageLine(Message* pMessage)
{
    if (!pMessage)
        return QString();
    uint32_t type = pMessage->getType();
    if (type == MessageType::IMAGE || type == MessageType::FILE) {
        TransferItem* item = pMessage->getTransferItem();
        return item ? fromUtf8(item->getFileName()) : QString();
    }
    QString text = fromUtf8(pMessage->getText());
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}
