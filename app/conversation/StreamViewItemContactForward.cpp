#include "conversation/StreamViewItemContactForward.h"

#include "log/LogPrint.h"
#include "media/MediaUtil.h"
#include "messages/Message.h"
#include "stores/Contact.h"
#include "stores/ContactData.h"
#include "stores/ContactStore.h"

#include "ui_StreamItemContactForward.h"

StreamViewItemContactForward::StreamViewItemContactForward(QWidget* parent) : StreamViewItem(parent)
{
}

StreamViewItemContactForward::~StreamViewItemContactForward() = default;

void StreamViewItemContactForward::setupContent(QWidget* pContent)
{
    mpUi = std::make_unique<Ui::StreamItemContactForward>();
    mpUi->setupUi(pContent);
    connect(mpUi->buttonAddContact, &QToolButton::clicked, this, &StreamViewItemContactForward::slotAddContact);
}

void StreamViewItemContactForward::slotAddContact()
{
    // Adding the contact may ask the user in a modal box.
    LoopGuard guard(this);
    if (mpMessage)
        Q_EMIT messageAction(mpMessage);
}

void StreamViewItemContactForward::update(Message* pMessage)
{
    StreamViewItem::update(pMessage);
    setupFrame();
    if (!mpUi || !pMessage)
        return;
    ContactData card;
    pMessage->getContactData(card);
    const std::string& address = card.getFirstText();
    const std::string& name = card.getName().getText();
    // The card comes from a peer: its texts are shown as plain text, never as
    // markup a label could act on.
    const QString shownName = QString::fromStdString(name.empty() ? address : name);
    showWrappedName(mpUi->contactName, shownName);
    fitLabelWidth(mpUi->contactName, shownName);
    // A long address is cut with an ellipsis; the whole one shows on hover.
    mpUi->contactOrv->setText(QString::fromStdString(address));
    mpUi->contactOrv->setToolTip(QString::fromStdString(address));

    // The card never changes: its photo is decoded once, not on every state change.
    if (!mPhotoShown) {
        mPhotoShown = true;
        QImage photo;
        if (decodeImageBounded(card.getPicture(), "JPG", photo))
            mpUi->photo->setPixmap(
                QPixmap::fromImage(photo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        else
            LogPrint::log("StreamViewItemContactForward: could not load image data!");
    }

    if (Contact* contact = address.empty() ? nullptr : findContactByAddress(address)) {
        if (!pMessage->isInbound()) {
            mpUi->buttonAddContact->hide();
        } else if (contact->getTrustLevel() >= 50) {
            mpUi->buttonAddContact->setAutoRaise(true);
            mpUi->buttonAddContact->setEnabled(false);
            mpUi->buttonAddContact->setText(tr("Contact\nAdded"));
        }
    }
    const std::string text = pMessage->getText();
    if (!text.empty())
        mpUi->text->setText(messageHtml(QString::fromStdString(text)));
    else
        mpUi->text->hide();
}
