#include "dialogs/MyProfileDialog.h"

#include "client/TivenClient.h"
#include "shell/Modal.h"
#include "stores/Profile.h"

#include <QQuickItem>
#include <QQuickWidget>

MyProfileDialog::MyProfileDialog(QWidget* parent) : DialogWindow(parent)
{
}

bool MyProfileDialog::prepare(TivenClient* pClient)
{
    mpClient = pClient;
    if (!init(tr("My Profile"), QStringLiteral("qrc:/dialogs/MyProfileDialog.qml")))
        return false;
    QQuickItem* page = mPages.first();
    Profile& profile = pClient->profile();
    ContactData card = profile.getContactData();
    page->setProperty("address", QString::fromStdString(profile.getAddress()));
    page->setProperty("name", QString::fromStdString(card.getName().getText()));
    page->setProperty("sendUpdate", true);
    if (!card.getPicture().empty()) {
        QImage image;
        if (decodeImageBounded(card.getPicture(), "JPG", image, kCardPicture))
            setPhoto(image);
    }
    connect(rootObject(), SIGNAL(signalDialogButton(int)), this, SLOT(onDialogButton(int)));
    connect(page, SIGNAL(signalPickPhoto()), this, SLOT(onPickPhoto()));
    return true;
}

bool MyProfileDialog::showProfile(TivenClient* pClient)
{
    if (!prepare(pClient))
        return false;
    Modal::exec(*this);
    return true;
}

void MyProfileDialog::setPhoto(const QImage& image)
{
    if (QQuickItem* photo = findItem(mPages.value(0), QStringLiteral("photo")))
        photo->setProperty("source", imageToDataUrl(image));
}

void MyProfileDialog::onDialogButton(int iButton)
{
    if (iButton == 0 && mpClient) {
        QQuickItem* page = mPages.first();
        bool sendUpdate = page->property("sendUpdate").toBool();
        std::string newName = page->property("name").toString().toStdString();
        Profile& profile = mpClient->profile();
        ContactData card = profile.getContactData();
        bool changed = false;
        if (card.getName().getText() != newName) {
            card.getName().setText(newName);
            changed = true;
        }
        if (!mPickedPicture.empty()) {
            card.setPicture(mPickedPicture);
            changed = true;
        }
        if (changed) {
            profile.setContactData(card);
            mpClient->updateProfile(sendUpdate);
        }
    }
    close();
}

void MyProfileDialog::onPickPhoto()
{
    pickPicture(tr("Select Profile Photo"), tr("Image Files (*.png *.jpg *.bmp)"));
}
