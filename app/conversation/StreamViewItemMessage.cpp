#include "conversation/StreamViewItemMessage.h"

#include "messages/Message.h"

#include "ui_StreamItemMessage.h"

#include <QLabel>

StreamViewItemMessage::StreamViewItemMessage(QWidget* parent) : StreamViewItem(parent)
{
}

StreamViewItemMessage::~StreamViewItemMessage() = default;

void StreamViewItemMessage::setupContent(QWidget* pContent)
{
    mpUi = std::make_unique<Ui::StreamItemMessage>();
    mpUi->setupUi(pContent);
}

void StreamViewItemMessage::forgetShown()
{
    StreamViewItem::forgetShown();
    mTextShown = false;
    mShownText.clear();
    if (mpUi) {
        // The form's width, from which the text's own width is worked out.
        mpUi->text->setMinimumWidth(mpUi->text->maximumWidth());
    }
}

QLabel* StreamViewItemMessage::textLabel() const
{
    return mpUi ? mpUi->text : nullptr;
}

void StreamViewItemMessage::update(Message* pMessage)
{
    StreamViewItem::update(pMessage);
    setupFrame();
    if (!mpUi || !pMessage)
        return;
    const QString text = QString::fromStdString(pMessage->getText());
    // A state change only changes the state icon: the text is rendered again
    // only when it differs from what the label shows.
    if (mTextShown && text == mShownText)
        return;
    mTextShown = true;
    mShownText = text;
    showMessageText(mpUi->text, text);
    fitLabelWidth(mpUi->text, shownText(text));
}

QString StreamViewItemMessage::text()
{
    if (mpUi && !mpUi->text->selectedText().isEmpty()) {
        // Without the break points shown in long words, unless the sender
        // wrote such characters.
        QString selected = mpUi->text->selectedText();
        if (!mShownText.contains(QChar(0x200b)))
            selected.remove(QChar(0x200b));
        return selected;
    }
    return StreamViewItem::text();
}
