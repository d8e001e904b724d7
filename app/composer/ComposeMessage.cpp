#include "composer/ComposeMessage.h"

#include "log/LogPrint.h"

#include <QMouseEvent>

ComposeMessage::ComposeMessage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ComposeMessage"));
}

void ComposeMessage::setMainWindow(MainWindow* pWindow)
{
    mpWindow = pWindow;
    mSendEnabled = false;
}

void ComposeMessage::setSendEnabled(bool enabled)
{
    mSendEnabled = enabled;
}

void ComposeMessage::setText(const QString& text)
{
    mText = text;
}

void ComposeMessage::attachFile(const QString&)
{
    LogPrint::log("ComposeMessage: attachFile: attachments not built yet");
}

void ComposeMessage::attachContact(Contact*)
{
    LogPrint::log("ComposeMessage: attachContact: attachments not built yet");
}

void ComposeMessage::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT signalTouched();
    QWidget::mousePressEvent(event);
}
